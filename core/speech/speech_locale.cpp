/*
 * Validates and routes speech locale tags using ASCII-only character tests, so no letter outside
 * A–Z and a–z counts. `isSpeechModelLocale` splits a tag on dashes and requires a language, then
 * an optional script and region, in that order. `speechLanguage` lower-cases the leading subtag,
 * and `routedSpeechLocale` uses it to send English to the built-in model and Spanish to an
 * installed or default pack.
 */
#include "core/speech/speech_locale.h"

#include <algorithm>
#include <cstddef>

namespace norvail {

namespace {

bool isLower(char c)
{
    return c >= 'a' && c <= 'z';
}
bool isUpper(char c)
{
    return c >= 'A' && c <= 'Z';
}
bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool isLanguage(std::string_view part)
{
    return (part.size() == 2 || part.size() == 3) && std::ranges::all_of(part, isLower);
}

bool isScript(std::string_view part)
{
    return part.size() == 4 && isUpper(part[0])
        && std::all_of(part.begin() + 1, part.end(), isLower);
}

bool isRegion(std::string_view part)
{
    return (part.size() == 2 && std::ranges::all_of(part, isUpper))
        || (part.size() == 3 && std::ranges::all_of(part, isDigit));
}

std::vector<std::string_view> split(std::string_view tag)
{
    // Always yields at least one part. An empty tag gives one empty part, and "en-" gives "en"
    // plus an empty part, which no test accepts.
    std::vector<std::string_view> parts;
    std::size_t begin = 0;
    while (true) {
        const std::size_t dash = tag.find('-', begin);
        parts.push_back(
            tag.substr(begin, dash == std::string_view::npos ? tag.npos : dash - begin));
        if (dash == std::string_view::npos) {
            return parts;
        }
        begin = dash + 1;
    }
}

} // namespace

bool isSpeechModelLocale(std::string_view tag)
{
    const std::vector<std::string_view> parts = split(tag);
    // parts[0] always exists, because `split` never returns an empty list.
    if (parts.size() > 3 || !isLanguage(parts[0])) {
        return false;
    }
    std::size_t next = 1;
    // The script is tried before the region, so "zh-Hant-TW" passes while "zh-TW-Hant" fails with
    // "Hant" left over after the region.
    if (next < parts.size() && isScript(parts[next])) {
        ++next;
    }
    if (next < parts.size() && isRegion(parts[next])) {
        ++next;
    }
    return next == parts.size();
}

std::string speechLanguage(std::string_view identifier)
{
    std::string language;
    for (const char c : identifier) {
        // Either separator ends the language, so "es_MX" and "es-MX" both yield "es". A digit or
        // any other character before the separator empties the result.
        if (c == '-' || c == '_') {
            break;
        }
        if (!isLower(c) && !isUpper(c)) {
            return {};
        }
        language.push_back(isUpper(c) ? static_cast<char>(c - 'A' + 'a') : c);
    }
    // Also rejects an empty identifier and one that starts with a separator.
    if (language.size() < 2 || language.size() > 3) {
        return {};
    }
    return language;
}

std::optional<std::string> routedSpeechLocale(
    std::string_view requested, const std::vector<std::string>& installedPacks)
{
    const std::string language = speechLanguage(requested);
    if (language == "en") {
        return std::string(builtInSpeechLocale);
    }
    if (language != "es") {
        return std::nullopt;
    }
    // Compares with installed pack names in dash form, so a request for "es_MX" finds a pack named
    // "es-MX".
    std::string tag(requested);
    std::ranges::replace(tag, '_', '-');
    if (std::ranges::find(installedPacks, tag) != installedPacks.end()) {
        return tag;
    }
    // Falls back to the first Spanish pack in `installedPacks` order, whatever its region.
    for (const std::string& pack : installedPacks) {
        if (speechLanguage(pack) == "es") {
            return pack;
        }
    }
    return std::string(defaultSpanishSpeechLocale);
}

} // namespace norvail
