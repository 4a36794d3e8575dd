#pragma once

#include "core/clock/clock.h"
#include "core/record/cue.h"
#include "core/record/insights.h"
#include "core/record/opportunity_state.h"
#include "core/record/source.h"
#include "core/review/current_record.h"

#include <optional>
#include <string>
#include <string_view>

// What the local coaching rules and the engine share about local cues: their key prefixes, the
// call and the line a rule rests on, and the three tests that keep local cues honest against
// newer speech and the cloud's answers. The engine asks those when a cue is offered, when it
// re-checks the shown cue after a command, and when an analysis brings a question that a
// follow-up already put. The rules themselves live with the coaching library.
namespace norvail::LocalRules {

// Key prefixes other modules match on: every local rule cue, and the two follow-ups.
inline constexpr std::string_view ruleKeyPrefix = "local-rule-";
inline constexpr std::string_view handoffKeyPrefix = "local-rule-human-handoff-";
inline constexpr std::string_view durationEstimateKeyPrefix = "local-rule-duration-estimate-";
// Keys of cues built from a model question.
inline constexpr std::string_view modelKeyPrefix = "model-";

// Seconds a local cue stays up unless the engine replaces or retires it.
inline constexpr double cueLifetime = 90;
// A duration estimate is followed up only this many seconds after its line was made.
inline constexpr double durationEstimateWindow = 12;

// The key begins with either follow-up prefix.
[[nodiscard]] bool isFollowUpKey(std::string_view key) noexcept;

// The id of the last call session while it has no end; nothing otherwise (also without calls).
[[nodiscard]] std::optional<std::string> activeCallID(const OpportunityState& state);

// The newest transcript line of call `callID`: among the latest sources of this opportunity
// that belong to the call, are finalized, not flagged echo and on the microphone or meeting
// channel (leaving out the consultant's own lines unless `includingConsultant`), the one with
// the greatest capture end (a missing end counts as minus infinity; on a tie the later source
// wins). Nothing when none qualifies.
[[nodiscard]] std::optional<Source> latestCallEvidence(
    const OpportunityState& state, std::string_view callID, bool includingConsultant);
[[nodiscard]] std::optional<Source> latestCallEvidence(
    const CurrentRecord& record, std::string_view callID, bool includingConsultant);

// In cloud mode: the cloud analysed this revision of `source`, or the current quick pick
// names it as its newest speech. Always false outside cloud mode.
[[nodiscard]] bool cloudHandled(const Source& source, const OpportunityState& state);
[[nodiscard]] bool cloudHandled(const Source& source, const CurrentRecord& record);

// Some speech line of the call (any speaker) says how the time was measured (a timer, logs,
// "based on"), in the state's language.
[[nodiscard]] bool hasTimeMeasurementEvidence(
    const OpportunityState& state, std::string_view callID);
[[nodiscard]] bool hasTimeMeasurementEvidence(const CurrentRecord& record, std::string_view callID);

// True when a displayed local-rule cue (not manual, not an opening cue) no longer answers the
// newest speech evidence of the active call, or when the cloud has taken over its follow-up.
// False for every other cue and without an active call. `publishingAt` is the time the cue is
// being offered; the engine's re-check passes none.
[[nodiscard]] bool isSuperseded(
    const Cue& cue, const OpportunityState& state, std::optional<Date> publishingAt);
[[nodiscard]] bool isSuperseded(
    const Cue& cue, const CurrentRecord& record, std::optional<Date> publishingAt);

// Whether `offered` may replace the cue shown now (`shown`), at `now`. Only follow-ups are
// restricted: over a shown, unexpired cue they may displace nothing but a live model cue whose
// input ended strictly before theirs. A pinned cue is protected elsewhere, not here.
[[nodiscard]] bool permitsFollowUpReplacement(
    const Cue& offered, const std::optional<Cue>& shown, Date now);

// Whether a model question only repeats the follow-up cue the consultant already has (shown
// and unexpired with the same citations, or already asked, dismissed or answered with the
// question resting on that cue's one line); the engine then retires the question.
[[nodiscard]] bool repeatsDeliveredFollowUp(
    const ModelQuestion& question, const OpportunityState& state, Date now);

} // namespace norvail::LocalRules
