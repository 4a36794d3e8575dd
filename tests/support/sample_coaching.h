#pragma once

#include "core/record/enumerations.h"
#include "core/record/opportunity_state.h"

#include <optional>
#include <string>

// Builders for the coaching tests, on top of the record builders of sample_record.h.
namespace norvail::test {

// The wall-clock time the coaching tests run at.
inline constexpr Date coachingNow = 10'000.0;

// Short names of the two languages, for tables of cases.
inline constexpr Language en = Language::english;
inline constexpr Language es = Language::spanish;

// Makes the draft record's coverage of `checkpoint` what is asked: a grounded note and an
// accepted claim on it (sufficient and reported by the customer for `sufficient`, plain for
// `partial`), plus a current contest of that claim for `disputed`; nothing for `missing`. The
// note goes before every other source, so it never counts among the newest lines.
void setCoverage(OpportunityState& state, Checkpoint checkpoint, Coverage coverage);

// Stores a call plan of the state's generation with one move "M1" (pain, no citations, the
// given text and reason) and a quick pick choosing that move, made for the newest speech
// `newestSourceKey` ("id@revision"). Current while the phase is active and that key stays the
// newest speech.
void addQuickPick(OpportunityState& state, std::string newestSourceKey, std::string question,
    std::optional<std::string> why = std::nullopt);

// A current proposal adding a plain claim of `checkpoint`, grounded on a new note placed first.
void addPendingProposal(OpportunityState& state, std::string id, Checkpoint checkpoint);

} // namespace norvail::test
