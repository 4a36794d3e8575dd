#pragma once

#include <cstddef>
#include <string_view>

// How much of the expertise profile being typed would be sent, for the editor's measure row.
namespace norvail {

struct ProfileMeasure {
    std::size_t sentCharacters = 0;
    std::size_t sentBytes = 0;
    // The cleaned text (line endings and control characters as they are sent) is over one of
    // the two limits, so only a part of it is sent.
    bool tooLong = false;

    friend bool operator==(const ProfileMeasure&, const ProfileMeasure&) = default;
};

// Measures `text` as it is sent: counts of the sanitized profile, and whether the text before
// the cut exceeds the character or byte limit. Carriage returns and dropped control characters
// never count against the limits.
[[nodiscard]] ProfileMeasure measureProfile(std::string_view text);

} // namespace norvail
