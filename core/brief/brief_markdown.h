#pragma once

#include "core/brief/brief_content.h"
#include "core/record/opportunity_state.h"

#include <string>

namespace norvail::BriefFormat {

// The Markdown brief of `state`: front matter with the brief's identity and rubric, the
// accepted stage, the profile, the six checkpoint sections, the reviewed discovery and
// validation records and the cited quotes; the internal variant adds the stage rationale, the
// internal fields and a review note. Lines end with a line feed, the last one too. Never fails.
[[nodiscard]] std::string markdown(const OpportunityState& state, BriefAudience audience);

// The same layout written from content already chosen.
[[nodiscard]] std::string markdown(const BriefContent& content);

} // namespace norvail::BriefFormat
