#pragma once

#include <string>
#include <string_view>
#include <vector>

// Texts formatted by the rules of the process's default ICU locale.
namespace norvail::LocaleText {

// The items joined as a conjunction list of standard width ("face and voice" in English).
[[nodiscard]] std::string conjunction(const std::vector<std::string_view>& items);

} // namespace norvail::LocaleText
