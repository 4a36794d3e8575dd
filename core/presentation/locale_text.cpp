/*
 * Joins items into a locale-aware "and" list with an ICU list formatter made for the process's
 * default locale. Each UTF-8 view is converted to an ICU string, and the formatted result is
 * converted back to UTF-8. When the formatter cannot be created, the items are joined with ", "
 * instead.
 */
#include "core/presentation/locale_text.h"

#include <memory>
#include <unicode/listformatter.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace norvail::LocaleText {

namespace {

std::string toUTF8(const icu::UnicodeString& text)
{
    std::string out;
    text.toUTF8String(out);
    return out;
}

} // namespace

std::string conjunction(const std::vector<std::string_view>& items)
{
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<icu::ListFormatter> format(icu::ListFormatter::createInstance(
        icu::Locale::getDefault(), ULISTFMT_TYPE_AND, ULISTFMT_WIDTH_WIDE, status));
    std::vector<icu::UnicodeString> parts;
    parts.reserve(items.size());
    for (std::string_view item : items)
        parts.push_back(icu::UnicodeString::fromUTF8(
            icu::StringPiece(item.data(), static_cast<std::int32_t>(item.size()))));
    // If the formatter cannot be opened, a plain comma join is used, so {"a","b"} gives "a, b" and
    // an empty list gives an empty string.
    if (U_FAILURE(status) || !format) {
        std::string joined;
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (i > 0)
                joined += ", ";
            joined += items[i];
        }
        return joined;
    }
    icu::UnicodeString out;
    format->format(parts.data(), static_cast<std::int32_t>(parts.size()), out, status);
    // A failure during formatting itself yields an empty string, not the comma join.
    return U_SUCCESS(status) ? toUTF8(out) : std::string();
}

} // namespace norvail::LocaleText
