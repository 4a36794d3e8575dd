// Arbitrary bytes as "consent.json": the reader must refuse them with its own errors or return a
// book that survives everything the application does with a loaded log.
#include "core/consent/consent_book.h"
#include "core/consent/consent_csv.h"
#include "core/consent/consent_error.h"
#include "core/consent/consent_messages.h"
#include "core/consent/consent_readiness.h"
#include "core/json/json_coding.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

using namespace norvail;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    ConsentBook book;
    try {
        book = ConsentBook::decode(bytes);
    } catch (const JSONError&) {
        return 0;
    } catch (const ConsentError& error) {
        if (error.kind() != ConsentError::Kind::unsupportedSchema
            && error.kind() != ConsentError::Kind::damagedBook)
            std::abort();
        return 0;
    }

    // What the reader accepts, the writer writes, and reading that gives the same book.
    if (!(ConsentBook::decode(encoded(book)) == book))
        std::abort();

    std::vector<std::string> everyone;
    for (const ConsentPerson& person : book.people)
        everyone.push_back(person.id);
    (void)ConsentGate::check(
        book, everyone, book.consultantID, { ConsentSignal::face, ConsentSignal::voice });
    (void)csv(book, std::nullopt);
    if (const auto consultantPerson = consultant(book))
        (void)messages(book, consultantPerson->name);
    else
        (void)messages(book, "");

    // The operations keep a valid book valid.
    ConsentBook changed = book;
    if (!book.people.empty()) {
        try {
            int counter = 0;
            (void)withdraw(changed, book.people.front().id, ConsentChannel::email, 0, "",
                [&counter] { return "fuzz-" + std::to_string(++counter); });
        } catch (const ConsentError&) {
            changed = book;
        }
    }
    if (!(ConsentBook::decode(encoded(changed)) == changed))
        std::abort();
    return 0;
}
