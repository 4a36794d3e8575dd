#pragma once

#include "core/record/enumerations.h"
#include "core/record/opportunity_state.h"
#include "core/review/current_record.h"

// How well the record covers each discovery checkpoint, which stages it supports, and whether
// the current stage decision still stands. Computed from the review queries on every call.
namespace norvail {

// Which claims a coverage or stage judgement counts: the confirmed claims only, or the record as
// it would stand with every current proposal accepted.
enum class CountedClaims { acceptedOnly, draft };

// Disputed when a current contest, or two current proposals targeting one claim, touch the
// checkpoint; otherwise sufficient, partial or missing from the `counted` claims.
[[nodiscard]] Coverage coverage(
    const OpportunityState& state, Checkpoint checkpoint, CountedClaims counted);
[[nodiscard]] Coverage coverage(
    const CurrentRecord& record, Checkpoint checkpoint, CountedClaims counted);

// The record supports `stage`, judging the checkpoints as `coverage` with the same claims does.
[[nodiscard]] bool eligible(const OpportunityState& state, Stage stage, CountedClaims counted);
[[nodiscard]] bool eligible(const CurrentRecord& record, Stage stage, CountedClaims counted);

// The stage of the last decision; lead without one.
[[nodiscard]] Stage stage(const OpportunityState& state);
// The highest stage the record would support with the current proposals accepted.
[[nodiscard]] Stage draftStage(const OpportunityState& state);
[[nodiscard]] Stage draftStage(const CurrentRecord& record);
// The current stage is no longer supported, or a claim its decision cited left the record.
[[nodiscard]] bool stageNeedsReview(const OpportunityState& state);
[[nodiscard]] bool stageNeedsReview(const CurrentRecord& record);

} // namespace norvail
