#pragma once

#include "core/brief/brief_content.h"
#include "core/record/opportunity_state.h"

#include <string>

namespace norvail::BriefFormat {

// The JSON brief of `state`: the same reviewed content as the Markdown brief, as one
// pretty-printed object with snake_case keys sorted at every level, dates as ISO 8601 text in
// UTC, and each cited source reduced to its cited quotes. Throws `JSONError` when a value
// cannot be written (a time that is not a finite number); nothing is returned then.
[[nodiscard]] std::string json(const OpportunityState& state, BriefAudience audience);

// The same document written from content already chosen.
[[nodiscard]] std::string json(const BriefContent& content);

} // namespace norvail::BriefFormat
