/*
 * Coroutines that turn coaching actions into commands sent through AppModel, most of them by way
 * of sendThenRefresh, which sends one command and then asks for a fresh cue. The refresh is
 * skipped when the model was destroyed or its workspace generation changed during the send, and,
 * under CueRefresh::whenApplied, when the command was not applied. correctSource and actOnCue
 * first check that what the user saw is still current, and askNow picks resume, refresh or begin
 * from the phase.
 */
#include "app/model/coaching_commands.h"

#include "app/model/app_model.h"
#include "core/presentation/coach_rules.h"

#include <QPointer>
#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>

namespace norvail {

QCoro::Task<bool> CoachingCommands::sendThenRefresh(
    AppModel& model, Command command, CueRefresh refresh)
{
    const QPointer<AppModel> owner(&model);
    // The generation is captured before the send; if it changes meanwhile, a refresh would act on
    // a different workspace.
    const std::uint64_t opening = model.workspaceGeneration();
    auto sending = model.send(std::move(command));
    const bool applied = co_await sending;
    // The QPointer becomes null if the model is destroyed during the await, and then the model
    // reference must not be touched again.
    if (!owner || owner->workspaceGeneration() != opening)
        co_return applied;
    if (!applied && refresh == CueRefresh::whenApplied)
        co_return false;
    auto refreshing = model.refreshCue(std::nullopt, CueRequest::automatic);
    co_await refreshing;
    co_return applied;
}

QCoro::Task<CoachingCommands::SourceCorrection> CoachingCommands::correctSource(
    AppModel& model, std::string opportunityID, Source shown, std::string text)
{
    const std::vector<Source>& latest = model.derived().latestSources();
    const auto current = std::find_if(latest.begin(), latest.end(),
        [&](const Source& candidate) { return candidate.id == shown.id; });
    // Three checks: the same opportunity is open, the source is still listed, and its revision is
    // unchanged; a source shown at revision 3 that is now at revision 4 is stale.
    if (model.state()->id != opportunityID || current == latest.end()
        || current->revision != shown.revision) {
        model.setError(std::string(sourceChangedText));
        co_return SourceCorrection::stale;
    }
    auto sending = sendThenRefresh(model,
        commands::CorrectSourceAtRevision { shown.id, shown.revision, std::move(text) },
        CueRefresh::whenApplied);
    // Refused means the send itself returned false after the checks passed.
    co_return co_await sending ? SourceCorrection::applied : SourceCorrection::refused;
}

QCoro::Task<> CoachingCommands::actOnCue(AppModel& model, std::string cueID, CueLifecycle target)
{
    if (!coach::cueStillCurrent(*model.state(), cueID))
        co_return;
    // Targets that need no refresh send a single command and stop there.
    if (!coach::refreshesAfter(target)) {
        auto sending = model.send(commands::CueAction { std::move(cueID), target });
        co_await sending;
        co_return;
    }
    auto acting = sendThenRefresh(
        model, commands::CueAction { std::move(cueID), target }, CueRefresh::whenApplied);
    co_await acting;
}

QCoro::Task<> CoachingCommands::askNow(AppModel& model)
{
    switch (coach::askNowAction(model.state()->phase)) {
    case coach::AskNow::resume: {
        auto resuming = model.resume();
        co_await resuming;
        co_return;
    }
    case coach::AskNow::refresh: {
        // This refresh is marked as asked for, unlike the automatic refreshes after commands.
        auto refreshing = model.refreshCue(std::nullopt, CueRequest::asked);
        co_await refreshing;
        co_return;
    }
    case coach::AskNow::begin: {
        auto beginning = model.begin();
        co_await beginning;
        co_return;
    }
    }
}

QCoro::Task<> CoachingCommands::toggleQuiet(AppModel& model)
{
    // The new value is the opposite of the quiet state read when the call is made.
    auto sending = model.send(commands::Quiet { !model.state()->quietCoaching });
    co_await sending;
}

QCoro::Task<bool> CoachingCommands::acceptGroup(AppModel& model, std::vector<Proposal> proposals)
{
    auto accepting = sendThenRefresh(model,
        commands::AcceptGroup { ReviewGroup { std::move(proposals) } }, CueRefresh::whenApplied);
    co_return co_await accepting;
}

QCoro::Task<bool> CoachingCommands::decideProposal(AppModel& model, Command decision)
{
    // A decision refreshes the cue even when it was not applied.
    auto deciding = sendThenRefresh(model, std::move(decision), CueRefresh::always);
    co_return co_await deciding;
}

QCoro::Task<bool> CoachingCommands::resolveConflict(
    AppModel& model, commands::ResolveConflict resolution)
{
    auto resolving = sendThenRefresh(model, std::move(resolution), CueRefresh::whenApplied);
    co_return co_await resolving;
}

QCoro::Task<> CoachingCommands::changeLanguage(AppModel& model, Language language)
{
    auto changing = sendThenRefresh(model, commands::Language { language }, CueRefresh::always);
    co_await changing;
}

} // namespace norvail
