#pragma once

#include "core/clock/clock.h"

#include <unicode/uversion.h>

#include <memory>
#include <string>
#include <string_view>

U_NAMESPACE_BEGIN
class Calendar;
class SimpleDateFormat;
U_NAMESPACE_END

// Dates and times shown to the consultant: beside transcript lines, in the consent log and its
// notice history. One format serves them all, so a locale writes every time the same way.
namespace norvail {

// Year, abbreviated month, day, hour (with the locale's AM/PM marker where it uses one) and
// minute, in one ICU locale ("en_US", "de_DE") and the process's time zone as it was when the
// format was made. Making the format costs a pattern search of the locale's data, some hundred
// times what formatting one date does, so a list keeps one for all its rows. An instance is for
// one thread at a time: ICU formats through a calendar it changes.
class SourceDateFormat {
public:
    explicit SourceDateFormat(std::string_view localeName);
    SourceDateFormat(SourceDateFormat&&) noexcept;
    SourceDateFormat& operator=(SourceDateFormat&&) noexcept;
    ~SourceDateFormat();

    // The date's text; empty when the locale's data gave no usable pattern.
    [[nodiscard]] std::string text(Date date) const;

    // The format of ICU's default locale as it is now (under LANG=C that is "en_US_POSIX"), made
    // once per thread and locale and kept for the thread's life.
    [[nodiscard]] static const SourceDateFormat& ofDefaultLocale();

private:
    std::unique_ptr<icu::SimpleDateFormat> m_format;
    // The format's calendar, set to each date in turn: formatting a bare date would copy it.
    std::unique_ptr<icu::Calendar> m_calendar;
};

// The date's text in ICU's default locale, by `SourceDateFormat::ofDefaultLocale()`.
[[nodiscard]] std::string dateTimeText(Date date);

} // namespace norvail
