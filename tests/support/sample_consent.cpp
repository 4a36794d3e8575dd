/*
 * Helpers for the consent tests: a notice draft, a starter book filled with people, text of a
 * counted length, and a check that a refused change leaves the book exactly as it was.
 */
#include "tests/support/sample_consent.h"

#include <fmt/format.h>

namespace norvail::test {

ConsentNotice sampleNotice(std::vector<ConsentSignal> signals)
{
    return ConsentNotice {
        .version = 1,
        .name = "Call notice",
        .shortText = "Short text for {consultant}.",
        .details = "Details.",
        .acceptLabel = "Yes",
        .declineLabel = "No",
        .signals = std::move(signals),
        .createdAt = 0,
    };
}

ConsentBook bookWithPeople(const std::vector<std::string>& names, Date at)
{
    ConsentBook book = ConsentBook::starter(at);
    for (std::size_t index = 0; index < names.size(); ++index)
        (void)addPerson(book, names[index], std::nullopt, fmt::format("p{}", index + 1));
    return book;
}

std::string textOfCharacters(std::size_t count, bool accented)
{
    std::string out;
    for (std::size_t index = 0; index < count; ++index)
        out += accented ? "q\u0301" : "a";
    return out;
}

void expectConsentRefused(
    ConsentBook& book, const std::function<void(ConsentBook&)>& change, ConsentError::Kind kind)
{
    // A copy taken before the change, compared after it.
    const ConsentBook before = book;
    try {
        change(book);
        // Reached only when `change` returns normally; exceptions other than ConsentError are not
        // caught and skip the final check.
        ADD_FAILURE() << "expected the consent log to refuse with " << name(kind);
    } catch (const ConsentError& error) {
        // Compares the names of the kinds, so a mismatch prints both.
        EXPECT_EQ(name(error.kind()), name(kind));
    }
    EXPECT_TRUE(book == before) << "a refused change altered the book";
}

} // namespace norvail::test
