/*
 * Gives each ConsentError kind two texts: a stable case name, returned by what(), and a sentence
 * for the consultant, returned by message(). Both come from switches over Kind with no default, so
 * every new kind needs a case in name and in description.
 */
#include "core/consent/consent_error.h"

#include <utility>

namespace norvail {

const char* ConsentError::what() const noexcept
{
    // Every name is a literal, so the view is null-terminated.
    return name(m_kind).data();
}

std::string_view ConsentError::message() const noexcept
{
    return description(m_kind);
}

std::string_view name(ConsentError::Kind kind) noexcept
{
    using enum ConsentError::Kind;
    // kind must be one of the listed enumerators; any other value falls through to
    // std::unreachable, which is undefined behavior.
    switch (kind) {
    case invalidNotice:
        return "invalidNotice";
    case invalidPerson:
        return "invalidPerson";
    case duplicateName:
        return "duplicateName";
    case unknownPerson:
        return "unknownPerson";
    case unknownVersion:
        return "unknownVersion";
    case signalsNotInNotice:
        return "signalsNotInNotice";
    case invalidRecord:
        return "invalidRecord";
    case duplicateID:
        return "duplicateID";
    case invalidMinimumVersion:
        return "invalidMinimumVersion";
    case unsupportedSchema:
        return "unsupportedSchema";
    case damagedBook:
        return "damagedBook";
    }
    std::unreachable();
}

std::string_view description(ConsentError::Kind kind) noexcept
{
    using enum ConsentError::Kind;
    switch (kind) {
    // The limits in this sentence repeat maxNoticeNameCharacters, maxShortCharacters,
    // maxDetailsCharacters and maxLabelCharacters in consent_notice.cpp and must change with them.
    case invalidNotice:
        return "Give the notice a name (up to 60 characters), a short text (up to 400), details "
               "(up "
               "to 4,000), both button labels (up to 30) and at least one signal.";
    case invalidPerson:
        return "Give the person a name (up to 120 characters). Contact details are optional, up to "
               "200.";
    case duplicateName:
        return "Someone in the consent list already has that name. Add a detail, such as a company "
               "or initial, to tell them apart.";
    case unknownPerson:
        return "That person is not in the consent list.";
    case unknownVersion:
        return "That notice version does not exist.";
    case signalsNotInNotice:
        return "Choose at least one signal, and only signals that notice version covers.";
    case invalidRecord:
        return "A note, opportunity or call reference can be up to 200 characters, and the date "
               "cannot be in the future.";
    case duplicateID:
        return "That record already exists.";
    case invalidMinimumVersion:
        return "The minimum accepted version can only rise, up to the current notice version.";
    case unsupportedSchema:
        return "This consent file uses an unsupported format.";
    // ConsentBook::decode reports every refusal found while replaying a file with this kind,
    // whatever check failed.
    case damagedBook:
        return "The consent file is internally inconsistent.";
    }
    std::unreachable();
}

} // namespace norvail
