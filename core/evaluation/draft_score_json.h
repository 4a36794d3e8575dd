#pragma once

#include "core/evaluation/draft_score.h"

#include <string>

namespace norvail::DraftScoreFormat {

// The score as compact JSON with its keys in declared order ("scenario", "items", "dropped",
// "missingPeople", "outcomeOwner", "successCriteria", "nextStep", "nextStepAgreement",
// "mustNotClaimHits", "namesNotInTranscript", "agreementOverclaimed", "drafted"); absent
// optionals are left out, empty arrays written.
[[nodiscard]] std::string encode(const DraftScore& score);

} // namespace norvail::DraftScoreFormat
