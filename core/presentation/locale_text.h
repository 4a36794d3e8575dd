#pragma once

#include "core/clock/clock.h"

#include <string>
#include <string_view>
#include <vector>

// Texts formatted by the rules of the process's default ICU locale.
namespace norvail::LocaleText {

// The date in the medium date style and the short time style ("Dec 14, 2026, 4:10 PM" in
// English), in the default time zone.
[[nodiscard]] std::string mediumDateShortTime(Date date);

// The items joined as a conjunction list of standard width ("face and voice" in English).
[[nodiscard]] std::string conjunction(const std::vector<std::string_view>& items);

} // namespace norvail::LocaleText
