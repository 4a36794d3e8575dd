#pragma once

#include "core/record/source.h"

#include <string>
#include <string_view>
#include <vector>

namespace norvail {

// `lead` followed by the non-empty quotes of `refs` in order, each in curly quotes and joined
// with " · " ("Based on: “a” · “b”"); empty when no quote has text.
[[nodiscard]] std::string quotedHelp(const std::vector<SourceRef>& refs, std::string_view lead);

} // namespace norvail
