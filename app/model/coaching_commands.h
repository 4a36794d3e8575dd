#pragma once

#include "core/engine/command.h"
#include "core/record/claim.h"
#include "core/record/source.h"

#include <qcoro/qcorotask.h>
#include <string>
#include <string_view>
#include <vector>

namespace norvail {

class AppModel;

// The record changes the screens make whose result bears on what the coach asks next: each goes
// through the model's one write path and then asks for the cue again, unless another opportunity
// was opened meanwhile.
namespace CoachingCommands {

inline constexpr std::string_view sourceChangedText
    = "This source changed while you were editing. Reopen it before correcting.";

// When the cue is asked for again after a command.
enum class CueRefresh {
    // Only after the command was applied.
    whenApplied,
    // Also after a refusal, which may still have changed what the coach should ask.
    always,
};

// Sends `command`, then refreshes the cue (not forced) as `refresh` says; true when the command
// was applied.
[[nodiscard]] QCoro::Task<bool> sendThenRefresh(
    AppModel& model, Command command, CueRefresh refresh);

// How a source correction ended.
enum class SourceCorrection {
    applied,
    // Refused by the record, whose alert says why.
    refused,
    // The opportunity or the source's newest revision is no longer the one `shown` was read from;
    // nothing was sent.
    stale,
};

// Saves `text` as a new revision of `shown`, as read from the opportunity `opportunityID`. The
// same source id and revision may stand in another opportunity (a restored copy, a fresh demo),
// so a stale correction shows "This source changed while you were editing. …" and sends nothing.
[[nodiscard]] QCoro::Task<SourceCorrection> correctSource(
    AppModel& model, std::string opportunityID, Source shown, std::string text);

// Acts on the cue shown as `cueID`; a cue replaced since it was drawn takes no action (the new
// one is on screen). Lifecycles that end the cue ask for the next one once applied.
[[nodiscard]] QCoro::Task<> actOnCue(AppModel& model, std::string cueID, CueLifecycle target);

// "Ask now": resumes a paused opportunity, asks for a cue at once while it runs, and otherwise
// begins it.
[[nodiscard]] QCoro::Task<> askNow(AppModel& model);

// Switches quiet coaching of the open opportunity.
[[nodiscard]] QCoro::Task<> toggleQuiet(AppModel& model);

// Confirms `proposals` together as one reviewed group; true when applied.
[[nodiscard]] QCoro::Task<bool> acceptGroup(AppModel& model, std::vector<Proposal> proposals);

// Confirms or rejects one proposal (`commands::Accept` or `commands::Reject`); the cue is asked
// for again whatever the result. True when applied.
[[nodiscard]] QCoro::Task<bool> decideProposal(AppModel& model, Command decision);

// Saves a reviewed interpretation of a conflicting proposal; true when applied.
[[nodiscard]] QCoro::Task<bool> resolveConflict(
    AppModel& model, commands::ResolveConflict resolution);

// Sets the opportunity's coaching and speech language; the cue is asked for again whatever the
// result.
[[nodiscard]] QCoro::Task<> changeLanguage(AppModel& model, Language language);

} // namespace CoachingCommands

} // namespace norvail
