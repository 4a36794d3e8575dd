#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace norvail {

// The longest name a person may have, in characters.
inline constexpr std::size_t maxPersonNameCharacters = 120;

// A person of the consent list. The contact is never shown in the log nor exported.
struct ConsentPerson {
    std::string id; // non-empty, chosen by the caller, never trimmed
    std::string name; // 1 to 120 characters
    std::optional<std::string> contact; // at most 200 characters; absent rather than empty

    friend bool operator==(const ConsentPerson&, const ConsentPerson&) = default;
};

// The person with name and contact trimmed and an empty contact made absent; throws
// `ConsentError` `invalidPerson` for an empty id, a name that is empty or over 120 characters,
// or a contact over 200 characters.
[[nodiscard]] ConsentPerson normalized(const ConsentPerson& person);

} // namespace norvail
