#pragma once

#include "core/record/enumerations.h"
#include "core/record/opportunity_state.h"
#include "core/review/current_record.h"

// How well the record covers each discovery checkpoint, which stages it supports, and whether
// the current stage decision still stands. Computed from the review queries on every call.
namespace norvail {

// Disputed when a current contest, or two current proposals targeting one claim, touch the
// checkpoint; otherwise sufficient, partial or missing from the confirmed claims
// (`acceptedOnly`) or from the record with the current proposals accepted.
[[nodiscard]] Coverage coverage(
    const OpportunityState& state, Checkpoint checkpoint, bool acceptedOnly);
[[nodiscard]] Coverage coverage(
    const CurrentRecord& record, Checkpoint checkpoint, bool acceptedOnly);

// The record supports `stage`, judging the checkpoints as `coverage` with the same flag does.
[[nodiscard]] bool eligible(const OpportunityState& state, Stage stage, bool acceptedOnly);
[[nodiscard]] bool eligible(const CurrentRecord& record, Stage stage, bool acceptedOnly);

// The stage of the last decision; lead without one.
[[nodiscard]] Stage stage(const OpportunityState& state);
// The highest stage the record would support with the current proposals accepted.
[[nodiscard]] Stage draftStage(const OpportunityState& state);
[[nodiscard]] Stage draftStage(const CurrentRecord& record);
// The current stage is no longer supported, or a claim its decision cited left the record.
[[nodiscard]] bool stageNeedsReview(const OpportunityState& state);
[[nodiscard]] bool stageNeedsReview(const CurrentRecord& record);

} // namespace norvail
