#pragma once

#include "core/clock/clock.h"

#include <string>
#include <string_view>

// Dates shown beside transcript lines.
namespace norvail {

// Year, abbreviated month, day, hour (with the locale's AM/PM marker where it uses one) and
// minute, in the ICU locale `localeName` ("en_US", "de_DE") and the process's time zone.
[[nodiscard]] std::string sourceDateText(Date date, std::string_view localeName);

} // namespace norvail
