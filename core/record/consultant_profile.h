#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The consultant's expertise profile as it is sent with a request: cleaned and cut to fit. The
// stored file keeps whatever the consultant saved; only the text that leaves is shaped here.
namespace norvail::ConsultantProfile {

// The most user-perceived characters that are sent.
inline constexpr std::size_t maxCharacters = 8'000;
// The most UTF-8 bytes that are sent.
inline constexpr std::size_t maxBytes = 16'384;

// Line endings made line feeds, control characters other than tab and line feed removed, ends
// trimmed, then cut to `maxCharacters` and to whole characters within `maxBytes`, and trimmed
// again. Empty when nothing is left, which means no profile is sent.
[[nodiscard]] std::string sanitized(std::string_view text);

// The first half of `sanitized`: normalized, line endings made line feeds, control characters
// other than tab and line feed removed, ends trimmed; nothing cut yet.
[[nodiscard]] std::string cleaned(std::string_view text);
// The second half: a cleaned text cut to the two limits and trimmed again.
[[nodiscard]] std::string fitted(std::string_view cleanedText);

} // namespace norvail::ConsultantProfile
