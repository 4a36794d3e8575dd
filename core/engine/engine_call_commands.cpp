/*
 * Applies the life-cycle and settings commands to the frame's working copy, making every check
 * before writing. Start, Pause, Resume and Stop set the phase and draw a new generation, and all
 * but Resume drop the shown cue; EndCall moves to finalizing and keeps the generation. BeginCall
 * sends Start and then Session through the full frame, so a refusal of either discards both.
 * Delete rebuilds the record, while ForgetTranscript empties what the calls produced and keeps the
 * opportunity and its stage decisions.
 */
#include "core/engine/engine_commands_detail.h"
#include "core/engine/opportunity_name_limits.h"
#include "core/text/text.h"

#include <algorithm>
#include <cstddef>
#include <string_view>

namespace norvail::detail {

// Written over the reason of every stage decision once ForgetTranscript has cleared the claims it
// cited.
static constexpr std::string_view forgottenDecisionReason = "Source data removed";

Outcome apply(Context& context, const commands::Start& command)
{
    OpportunityState& state = context.state;
    // The demo replays a fictional call and must never be coached as a real one, nor the reverse.
    if (state.isDemo != (command.mode == ProcessingMode::demo))
        refuse(EngineError::Kind::unauthorized);
    state.mode = command.mode;
    state.phase = ProcessingPhase::active;
    // A new generation makes results tagged with the old one fail later generation checks;
    // Analysis, for one, refuses a result whose generation differs.
    state.generation = context.newIdentifier();
    state.cue.reset();
    return Outcome::applied;
}

Outcome apply(Context& context, const commands::BeginCall& command)
{
    const OpportunityState& state = context.state;
    const CallSession& session = command.session;
    const bool sessionKnown = state.sessions
        && std::ranges::any_of(
            *state.sessions, [&](const CallSession& known) { return known.id == session.id; });
    // A live call needs a non-demo record and mode, a confirmed notice, a cloud flag that is on in
    // cloud mode and off otherwise, a session not ended, cut off or already known, and no call
    // still finalizing.
    const bool allowed = !state.isDemo && command.mode != ProcessingMode::demo
        && session.noticeConfirmed
        && session.cloudEnabled == (command.mode == ProcessingMode::cloud) && !session.endedAt
        && !session.cutoffUptime && state.phase != ProcessingPhase::finalizing && !sessionKnown;
    if (!allowed)
        refuse(EngineError::Kind::unauthorized);
    context.send(commands::Start { command.mode });
    context.send(commands::Session { session });
    return Outcome::applied;
}

Outcome apply(Context& context, const commands::Pause&)
{
    OpportunityState& state = context.state;
    // Pause is accepted from any phase; its new generation turns away analysis results still in
    // flight for the active one.
    state.phase = ProcessingPhase::paused;
    state.generation = context.newIdentifier();
    state.cue.reset();
    return Outcome::applied;
}

Outcome apply(Context& context, const commands::Resume&)
{
    OpportunityState& state = context.state;
    // Only a paused call resumes, and it gets a generation different from the one the pause drew.
    if (state.phase != ProcessingPhase::paused)
        refuse(EngineError::Kind::unauthorized);
    state.phase = ProcessingPhase::active;
    state.generation = context.newIdentifier();
    return Outcome::applied;
}

Outcome apply(Context& context, const commands::EndCall&)
{
    // The generation stays: the recap of the call's remaining text is still to be applied.
    context.state.phase = ProcessingPhase::finalizing;
    context.state.cue.reset();
    return Outcome::applied;
}

Outcome apply(Context& context, const commands::Stop&)
{
    OpportunityState& state = context.state;
    state.phase = ProcessingPhase::stopped;
    state.generation = context.newIdentifier();
    state.cue.reset();
    return Outcome::applied;
}

Outcome apply(Context& context, const commands::Session& command)
{
    OpportunityState& state = context.state;
    if (state.isDemo || !command.session.noticeConfirmed)
        refuse(EngineError::Kind::unauthorized);
    // Creates the list when absent; emplacing a copy of the current list keeps the sessions
    // already there.
    std::vector<CallSession>& sessions
        = state.sessions.emplace(state.sessions.value_or(std::vector<CallSession> {}));
    const auto known = std::ranges::find(sessions, command.session.id, &CallSession::id);
    if (known == sessions.end()) {
        sessions.push_back(command.session);
        return Outcome::applied;
    }
    // A session sent again at the end of a call must not lose gaps counted meanwhile.
    const std::int64_t gaps = std::max(known->gapCount, command.session.gapCount);
    *known = command.session;
    // Example: stored gap count 3 and the session is resent with 1, so the record keeps 3; resent
    // with 5, it takes 5.
    known->gapCount = gaps;
    return Outcome::applied;
}

Outcome apply(Context& context, const commands::Gap& command)
{
    OpportunityState& state = context.state;
    // A gap for an unknown session, or before any session exists, changes nothing yet still counts
    // as applied.
    if (!state.sessions)
        return Outcome::applied;
    const auto session = std::ranges::find(*state.sessions, command.sessionID, &CallSession::id);
    if (session != state.sessions->end())
        ++session->gapCount;
    return Outcome::applied;
}

Outcome apply(Context& context, const commands::Activity& command)
{
    context.state.activity = command.activity;
    return Outcome::applied;
}

Outcome apply(Context& context, const commands::Quiet& command)
{
    context.state.quietCoaching = command.on;
    return Outcome::applied;
}

Outcome apply(Context& context, const commands::Language& command)
{
    // Cue, plan and pick are worded in the old language.
    OpportunityState& state = context.state;
    state.language = command.language;
    state.cue.reset();
    state.callPlan.reset();
    state.quickPick.reset();
    return Outcome::applied;
}

Outcome apply(Context& context, const commands::Rename& command)
{
    // The checks run on the normalized text, so the limits count graphemes after normalization.
    std::string company = normalizedText(command.company);
    std::string title = normalizedText(command.title);
    const bool acceptable = !isBlank(company) && !isBlank(title)
        && graphemeCount(company) <= maxCompanyCharacters
        && graphemeCount(title) <= maxTitleCharacters;
    if (!acceptable)
        refuse(EngineError::Kind::invalidImport);
    OpportunityState& state = context.state;
    state.company = std::move(company);
    state.title = std::move(title);
    // Raising the working revision makes an analysis built on the old name fail its revision check
    // as stale.
    ++state.workingRevision;
    return Outcome::applied;
}

Outcome apply(Context& context, const commands::Delete&)
{
    OpportunityState& state = context.state;
    IdentifierSource& ids = *context.environment().ids;
    // Only the id and the demo flag carry over; the company becomes "Deleted", the title empty and
    // the language English.
    state = makeOpportunityState(state.id, "Deleted", "", Language::english, state.isDemo, ids);
    state.deleted = true;
    return Outcome::applied;
}

Outcome apply(Context& context, const commands::ForgetTranscript&)
{
    OpportunityState& state = context.state;
    state.sources = {};
    state.accepted.clear();
    state.proposals.clear();
    state.importedBriefs.clear();
    state.profile.clear();
    state.supersededClaimIDs.clear();
    state.rejectedProposalIDs.clear();
    state.acceptedProposalIDs.clear();
    state.retiredCueKeys.clear();
    // Emplace leaves these present but empty, unlike reset, which leaves them absent.
    state.questionHistory.emplace();
    state.analyzedKeys.emplace();
    state.withdrawnPremiseRefs.emplace();
    state.callNotes.emplace();
    state.insights.reset();
    state.discovery.reset();
    state.cue.reset();
    state.recordDraft.reset();
    state.prepareBrief.reset();
    state.validation = ValidationRecord {};
    // The decisions themselves stay on record; only what they rested on is gone.
    for (StageDecision& decision : state.decisions) {
        decision.claimIDs.clear();
        decision.reason = forgottenDecisionReason;
    }
    // The new generation and both raised revisions make an analysis prepared before the wipe fail
    // its generation and revision checks.
    state.generation = context.newIdentifier();
    state.phase = ProcessingPhase::stopped;
    ++state.workingRevision;
    ++state.acceptedRevision;
    return Outcome::applied;
}

} // namespace norvail::detail
