/*
 * Converts between Date values and calendar text with integer day arithmetic. The conversion takes
 * no time zone for the UTC forms, and the C library's localtime_r for the local ones. iso8601
 * splits seconds into days and time of day, then maps days to a civil date. parseISO8601 does the
 * reverse and uses the round trip to reject impossible days. iso8601 and localTime refuse the same
 * out-of-range dates; iso8601 answers nothing and localTime throws.
 */
#include "core/clock/date_format.h"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <ctime>
#include <stdexcept>

namespace norvail {

// Howard Hinnant's civil-from-days and days-from-civil, on the proleptic Gregorian calendar.
struct CivilDate {
    std::int64_t year;
    int month;
    int day;
};

// Days counted from 1970-01-01 map to a year, month and day; negative days give dates before 1970.
static CivilDate civilFromDays(std::int64_t days) noexcept
{
    days += 719468;
    // Subtracting before dividing makes the division round toward negative infinity, so negative
    // day counts fall into the era before rather than era zero.
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const std::int64_t dayOfEra = days - era * 146097;
    const std::int64_t yearOfEra
        = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const std::int64_t monthIndex = (5 * dayOfYear + 2) / 153;
    const auto day = static_cast<int>(dayOfYear - (153 * monthIndex + 2) / 5 + 1);
    const auto month = static_cast<int>(monthIndex < 10 ? monthIndex + 3 : monthIndex - 9);
    return { yearOfEra + era * 400 + (month <= 2 ? 1 : 0), month, day };
}

static std::int64_t daysFromCivil(std::int64_t year, int month, int day) noexcept
{
    year -= month <= 2 ? 1 : 0;
    // Same floor-division adjustment as in civilFromDays, applied to years; the year has already
    // been shifted so that January and February count with the previous year.
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const std::int64_t yearOfEra = year - era * 400;
    const std::int64_t dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

// Seconds since 1970 beyond this are no calendar date the formatters can write.
static constexpr double maxUnixSeconds = 1e15;

std::optional<std::string> iso8601(Date date)
{
    // Flooring first makes fractional seconds truncate toward the past. For example, Date 0 gives
    // 978,307,200 Unix seconds, which is 11,323 days with no remainder, so the result is
    // "2001-01-01T00:00:00Z".
    const double unix = std::floor(date + unixEpochOffset);
    if (!std::isfinite(unix) || std::fabs(unix) > maxUnixSeconds)
        return std::nullopt;
    const auto seconds = static_cast<std::int64_t>(unix);
    std::int64_t days = seconds / 86400;
    std::int64_t rest = seconds % 86400;
    // C++ division truncates toward zero, so a negative time needs this correction. For example,
    // Unix second -1 gives days 0 and rest -1, which becomes day -1 at 86,399 s, or
    // "1969-12-31T23:59:59Z".
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    const CivilDate civil = civilFromDays(days);
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", civil.year, civil.month, civil.day,
        rest / 3600, (rest / 60) % 60, rest % 60);
}

static bool readDigits(std::string_view text, std::size_t at, std::size_t count, int& out)
{
    if (at + count > text.size())
        return false;
    // Checking each character first keeps from_chars from accepting a leading minus sign.
    for (std::size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return false;
    }
    const auto result = std::from_chars(text.data() + at, text.data() + at + count, out);
    return result.ec == std::errc {};
}

std::optional<Date> parseISO8601(std::string_view text)
{
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    // The length check guarantees that text[19] below exists; the shortest valid text, without a
    // fraction, is exactly 20 characters.
    if (text.size() < 20 || !readDigits(text, 0, 4, year) || text[4] != '-'
        || !readDigits(text, 5, 2, month) || text[7] != '-' || !readDigits(text, 8, 2, day)
        || text[10] != 'T' || !readDigits(text, 11, 2, hour) || text[13] != ':'
        || !readDigits(text, 14, 2, minute) || text[16] != ':' || !readDigits(text, 17, 2, second))
        return std::nullopt;
    double fraction = 0;
    std::size_t at = 19;
    // A dot must be followed by at least one digit. There is no limit on the number of digits, and
    // each one adds a tenth of the one before it.
    if (text[at] == '.') {
        double scale = 0.1;
        ++at;
        const std::size_t start = at;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
            fraction += (text[at] - '0') * scale;
            scale /= 10;
            ++at;
        }
        if (at == start)
            return std::nullopt;
    }
    // Exactly one trailing 'Z' and nothing after it; offsets such as "+01:00" are rejected.
    if (at + 1 != text.size() || text[at] != 'Z')
        return std::nullopt;
    // February allows 29 here, and the round trip below rejects the 29th in common years. For
    // example, 2023-02-29 becomes the day of 2023-03-01, whose day is 1 and not 29, so the text is
    // rejected.
    static constexpr int monthDays[] = { 31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31 };
    if (month < 1 || month > 12 || day < 1 || day > monthDays[month - 1] || hour > 23 || minute > 59
        || second > 59)
        return std::nullopt;
    const std::int64_t days = daysFromCivil(year, month, day);
    if (civilFromDays(days).day != day)
        return std::nullopt;
    const auto unix = static_cast<double>(days * 86400 + hour * 3600 + minute * 60 + second);
    return unix + fraction - unixEpochOffset;
}

std::tm localTime(Date date)
{
    // Uses the same range rule as iso8601 so that the conversion to time_t below cannot overflow.
    const double unix = std::floor(date + unixEpochOffset);
    if (!std::isfinite(unix) || std::fabs(unix) > maxUnixSeconds)
        throw std::invalid_argument("date out of range");
    const auto seconds = static_cast<std::time_t>(unix);
    std::tm local {};
    if (localtime_r(&seconds, &local) == nullptr)
        throw std::invalid_argument("date out of range");
    return local;
}

std::string dayKey(Date date)
{
    const std::tm local = localTime(date);
    // The tm fields count years from 1900 and months from zero, hence the offsets.
    return fmt::format("{:04}-{:02}-{:02}", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
}

} // namespace norvail
