/*
 * Cleans a consent-list person before it is stored. Name and contact are normalized and trimmed, a
 * contact that trims to nothing becomes absent, and the result must meet the id and length limits
 * or a `ConsentError` is thrown.
 */
#include "core/consent/consent_person.h"

#include "core/consent/consent_error.h"
#include "core/text/text.h"

#include <cstddef>

namespace norvail {

static constexpr std::size_t maxContactCharacters = 200;

ConsentPerson normalized(const ConsentPerson& person)
{
    ConsentPerson out {
        .id = person.id, .name = trimmed(normalizedText(person.name)), .contact = {}
    };
    if (person.contact) {
        std::string contact = trimmed(normalizedText(*person.contact));
        if (!contact.empty())
            out.contact = std::move(contact);
    }
    // Lengths count graphemes after trimming, so a letter with a combining accent counts once and
    // a name of only spaces fails as empty.
    const std::size_t nameCount = graphemeCount(out.name);
    if (out.id.empty() || nameCount < 1 || nameCount > maxPersonNameCharacters
        || (out.contact && graphemeCount(*out.contact) > maxContactCharacters))
        throw ConsentError(ConsentError::Kind::invalidPerson);
    return out;
}

} // namespace norvail
