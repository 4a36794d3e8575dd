#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Locale names of on-device speech: BCP 47 tags such as "en-US" or "es-ES".
namespace norvail {

// The locale of the built-in English model.
inline constexpr std::string_view builtInSpeechLocale = "en-US";
// The locale offered for Spanish when no Spanish model pack is installed.
inline constexpr std::string_view defaultSpanishSpeechLocale = "es-ES";

// True for a tag a model-pack folder may be named: a language of 2 or 3 lower-case letters,
// then optionally a script (4 letters, the first upper-case) and a region (2 upper-case letters
// or 3 digits), joined by "-". Anything else, such as "..", "en_us" or "EN", is refused.
[[nodiscard]] bool isSpeechModelLocale(std::string_view tag);

// The language subtag of a locale identifier, lower-cased ("es" for "es-MX" or "ES_mx");
// empty when the identifier does not start with 2 or 3 ASCII letters.
[[nodiscard]] std::string speechLanguage(std::string_view identifier);

// The locale that serves `requested`: English goes to "en-US"; Spanish to the first installed
// Spanish model pack (the one for `requested` itself when installed), else "es-ES"; any other
// language to nothing.
[[nodiscard]] std::optional<std::string> routedSpeechLocale(
    std::string_view requested, const std::vector<std::string>& installedPacks);

} // namespace norvail
