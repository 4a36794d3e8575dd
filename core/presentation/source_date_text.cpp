/*
 * Formats dates for display through ICU. A format is built once per locale from a skeleton, and
 * its cloned calendar is reused for each date. A per-thread cache keyed by locale name serves
 * dateTimeText.
 */
#include "core/presentation/source_date_text.h"

#include <unicode/calendar.h>
#include <unicode/dtptngen.h>
#include <unicode/fieldpos.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/unistr.h>

#include <functional>
#include <map>

namespace norvail {

SourceDateFormat::SourceDateFormat(std::string_view localeName)
{
    const icu::Locale locale(std::string(localeName).c_str());
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::DateTimePatternGenerator> generator(
        icu::DateTimePatternGenerator::createInstance(locale, status));
    // Any ICU failure returns early with m_format left null, and text then yields an empty string.
    if (U_FAILURE(status))
        return;
    // The skeleton asks for year, abbreviated month, day, the locale's preferred hour cycle (j)
    // and minutes. The generator orders these fields and adds the locale's separators.
    const icu::UnicodeString pattern
        = generator->getBestPattern(icu::UnicodeString::fromUTF8("yMMMdjmm"), status);
    if (U_FAILURE(status))
        return;
    auto format = std::make_unique<icu::SimpleDateFormat>(pattern, locale, status);
    if (U_FAILURE(status))
        return;
    m_calendar.reset(format->getCalendar()->clone());
    if (!m_calendar)
        return;
    // Set last, so a non-null m_format always comes with a calendar, which text relies on when it
    // checks only m_format.
    m_format = std::move(format);
}

SourceDateFormat::SourceDateFormat(SourceDateFormat&&) noexcept = default;
SourceDateFormat& SourceDateFormat::operator=(SourceDateFormat&&) noexcept = default;
SourceDateFormat::~SourceDateFormat() = default;

std::string SourceDateFormat::text(Date date) const
{
    if (!m_format)
        return {};
    UErrorCode status = U_ZERO_ERROR;
    // ICU takes milliseconds since the Unix epoch, so the shifted date is read as seconds and
    // scaled by 1000.
    m_calendar->setTime((date + unixEpochOffset) * 1000.0, status);
    if (U_FAILURE(status))
        return {};
    icu::UnicodeString text;
    icu::FieldPosition position;
    m_format->format(*m_calendar, text, position);
    std::string result;
    text.toUTF8String(result);
    return result;
}

const SourceDateFormat& SourceDateFormat::ofDefaultLocale()
{
    thread_local std::map<std::string, SourceDateFormat, std::less<>> formats;
    const char* name = icu::Locale::getDefault().getName();
    auto found = formats.find(std::string_view(name));
    if (found == formats.end())
        found = formats.emplace(name, SourceDateFormat(name)).first;
    return found->second;
}

std::string dateTimeText(Date date)
{
    return SourceDateFormat::ofDefaultLocale().text(date);
}

} // namespace norvail
