#pragma once

#include "core/clock/clock.h"
#include "core/engine/command.h"
#include "core/engine/opportunity_engine.h"
#include "core/record/claim.h"
#include "core/record/enumerations.h"
#include "core/record/opportunity_state.h"
#include "core/record/source.h"

#include <cstdint>
#include <string_view>
#include <vector>

// The fictional demo opportunity: a scripted discovery call of eight meeting-side lines, in
// English or Spanish, replayed one step at a time as transcript lines and model proposals so the
// consultant can try the review logic without capturing audio. It lives in "demo.store" and is
// never listed among the real opportunities.
namespace norvail::DemoReplay {

// Steps are numbered 0 to 7.
inline constexpr int count = 8;
inline constexpr std::string_view opportunityID = "demo-intake";

// The demo's first state: id "demo-intake", company "Larkspur Atelier", title "A clearer path
// for incoming requests", the demo flag, mode manual, phase stopped, everything else empty or
// absent, and a new generation from `ids`.
[[nodiscard]] OpportunityState initial(Language language, IdentifierSource& ids);

// How many script lines the state already holds: its latest sources whose id begins "demo-"
// (a corrected line counts once), at most 8.
[[nodiscard]] int nextStep(const OpportunityState& state);

// The commands of `step`, in the order they must be submitted: the step's line as a meeting
// source and one proposal per checkpoint; step 4 first corrects line 3 ("demo-3"), then adds
// its own line and the proposal of the corrected figure. Each command is tried on a working
// copy of the engine over `state` (which stays unchanged) before it is listed, so a proposal's
// base revisions are those after the step's earlier commands. An empty list for a step outside
// 0 to 7. Throws `EngineError::unauthorized` for a state that is not the demo in demo mode, and
// the engine's refusal of any command (then no command is returned).
[[nodiscard]] std::vector<Command> commands(
    int step, const OpportunityState& state, EngineEnvironment environment);

// The script line of `step` (0 to 7) in the state's language column: Spanish for Spanish,
// English otherwise.
[[nodiscard]] std::string_view line(int step, Language language);
// The correction that step 4 makes to line 3.
[[nodiscard]] std::string_view correctedLine(Language language);
// The checkpoints that `step` proposes, in order; step 4 proposes the corrected workflow.
[[nodiscard]] std::vector<Checkpoint> checkpoints(int step);

// The transcript line of `step` as a new source: id "demo-" and the step, revision 1, meeting
// channel, finalized, created `now`, every optional field absent.
[[nodiscard]] Source source(int step, const OpportunityState& state, Date now);

// The proposal that adds the claim `step` makes for `checkpoint`, made against the given
// revisions of the state as it will be when the proposal is applied. Step 4's proposal is
// "demo-proposal-4" and cites revision 2 of "demo-3", the corrected line; every other is
// "demo-proposal-<step>-<checkpoint>" citing the step's whole line.
[[nodiscard]] Proposal proposal(int step, Checkpoint checkpoint, const OpportunityState& state,
    std::int64_t baseAcceptedRevision, std::int64_t baseWorkingRevision);

} // namespace norvail::DemoReplay
