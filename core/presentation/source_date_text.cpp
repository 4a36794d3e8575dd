#include "core/presentation/source_date_text.h"

#include <memory>
#include <unicode/datefmt.h>
#include <unicode/dtptngen.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/unistr.h>

namespace norvail {

std::string sourceDateText(Date date, std::string_view localeName)
{
    const icu::Locale locale(std::string(localeName).c_str());
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::DateTimePatternGenerator> generator(
        icu::DateTimePatternGenerator::createInstance(locale, status));
    if (U_FAILURE(status))
        return {};
    const icu::UnicodeString pattern
        = generator->getBestPattern(icu::UnicodeString::fromUTF8("yMMMdjmm"), status);
    if (U_FAILURE(status))
        return {};
    icu::SimpleDateFormat format(pattern, locale, status);
    if (U_FAILURE(status))
        return {};
    icu::UnicodeString text;
    format.format((date + unixEpochOffset) * 1000.0, text);
    std::string result;
    text.toUTF8String(result);
    return result;
}

} // namespace norvail
