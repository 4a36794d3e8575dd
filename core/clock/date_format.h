#pragma once

#include "core/clock/clock.h"

#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace norvail {

// ISO 8601 in UTC with whole seconds (truncated toward the past) and "Z":
// "2026-03-14T09:30:00Z". Nothing for a date that is not finite or lies more than about thirty
// million years away, which no calendar text can hold.
[[nodiscard]] std::optional<std::string> iso8601(Date date);

// Reads "yyyy-MM-ddTHH:mm:ssZ" (optionally with fractional seconds); nothing when malformed.
[[nodiscard]] std::optional<Date> parseISO8601(std::string_view text);

// The broken-down time of `date` in the local time zone of the process. Throws
// `std::invalid_argument` for a date no calendar text can hold.
[[nodiscard]] std::tm localTime(Date date);

// Gregorian day key "yyyy-MM-dd" of `date` in the local time zone of the process.
[[nodiscard]] std::string dayKey(Date date);

} // namespace norvail
