/*
 * Replays a scenario through a private engine. The constructor begins the call. `add` turns each
 * scripted turn into an activity, one finalized source and quiet. The pending-input methods build
 * coaching request inputs from the engine's state. Decoded answers go back as engine commands
 * through `apply`, `applyPick` and `applyDraft`. `refreshCue` runs the cue selector and records
 * visible model cues in `m_shown`, and `end` closes the session. Only the scripted clock, the
 * shown-cue list and the call session belong to this class; everything else is read from the
 * engine.
 */
#include "core/evaluation/evaluation_session.h"

#include "core/coaching/cue_selector.h"
#include "core/coaching_request/coaching_answer.h"
#include "core/coaching_request/coaching_contract.h"
#include "core/coaching_request/draft_answer.h"
#include "core/coaching_request/draft_window.h"
#include "core/coaching_request/evaluation_inputs.h"
#include "core/coaching_request/request_limits.h"
#include "core/grounding/analysis_window.h"
#include "core/json/json_coding.h"
#include "core/review/current_record.h"
#include "core/text/text.h"

#include <utility>

namespace norvail {

// The opportunity id is "evaluation-" plus the scenario id, so scenario "s1" becomes
// "evaluation-s1". The demo flag is always off.
static OpportunityState evaluationState(
    const EvaluationScenario& scenario, const EngineEnvironment& environment)
{
    return makeOpportunityState("evaluation-" + scenario.id, scenario.company, scenario.theme,
        scenario.coachingLanguage(), /*isDemo=*/false, *environment.ids);
}

// `m_engine` is built from `scenario` before `m_scenario` moves it. This only works because
// `m_engine` is declared before `m_scenario`, since members are initialised in declaration order.
EvaluationSession::EvaluationSession(
    EvaluationScenario scenario, bool cloud, EngineEnvironment environment)
    : m_engine(evaluationState(scenario, environment), environment)
    , m_scenario(std::move(scenario))
{
    m_session = CallSession::make("evaluation-call-" + m_scenario.id, "Fictional evaluation", cloud,
        /*noticeConfirmed=*/true, *environment.wallClock);
    // Only an explicit true marks speakers. `add` reads this flag later to tag each source with
    // its side.
    if (m_scenario.declaresSpeakers())
        m_session.speakersDeclared = true;
    // `cloud` selects `ProcessingMode::cloud`; otherwise the call runs in manual mode.
    m_engine.send(commands::BeginCall {
        .mode = cloud ? ProcessingMode::cloud : ProcessingMode::manual, .session = m_session });
}

std::set<std::string> EvaluationSession::allowedIDs() const
{
    std::set<std::string> ids;
    // Every source is included whatever its finality, echo status or revision. Revisions that
    // share an id appear once.
    for (const Source& source : state().sources)
        ids.insert(source.id);
    return ids;
}

std::optional<Cue> EvaluationSession::visibleCue() const
{
    const std::optional<Cue>& cue = state().cue;
    // A cue in any other lifecycle counts as not on screen.
    if (cue
        && (cue->lifecycle == CueLifecycle::displayed || cue->lifecycle == CueLifecycle::pinned))
        return cue;
    return std::nullopt;
}

void EvaluationSession::add(const EvaluationScenario::Turn& turn)
{
    const bool consultant = turn.isConsultant();
    m_engine.send(
        commands::Activity { consultant ? Activity::localSpeech : Activity::remoteSpeech });
    // The clock advances before the source is stamped. The first turn spans 1 to 4 seconds (4 − 3
    // to 4), and the second spans 5 to 8.
    m_clock += turnSeconds;

    // Each turn is one finalized source at revision 1. Its id joins the scenario and turn ids, so
    // scenario "s1" with turn "t3" gives "s1-t3".
    Source source = makeSource(state().id, 1, turn.text,
        consultant ? Channel::microphone : Channel::meeting, SourceFinality::finalized,
        m_engine.environment().wallClock->now(), m_scenario.id + "-" + turn.id);
    source.captureStartUptime = m_clock - turnDuration;
    source.captureEndUptime = m_clock;
    source.sessionID = m_session.id;
    // Without declared speakers, the speaker is left as `makeSource` set it.
    if (m_session.speakersDeclared.value_or(false))
        source.speaker = consultant ? Speaker::consultant : Speaker::leadSide;
    // The state's current generation is read at the moment of sending and travels with the
    // capture.
    m_engine.send(
        commands::CaptureSource { .source = std::move(source), .generation = state().generation });
    m_engine.send(commands::Activity { Activity::quiet });
}

std::optional<ReasoningInput> EvaluationSession::deepInput() const
{
    // Example with a 12,000-character budget and sources of 5,000, 8,000 and 6,000 characters from
    // newest to oldest: the 5,000 is taken, the 8,000 is skipped (13,000 would exceed the budget),
    // and the 6,000 is taken for a total of 11,000.
    const std::vector<Source> latest = latestSources(state());
    std::vector<Source> newestFirst;
    std::size_t total = 0;
    for (auto source = latest.rbegin(); source != latest.rend(); ++source) {
        if (source->isProbableEcho())
            continue;
        const std::size_t length = graphemeCount(source->text);
        // A source that does not fit is skipped; older, shorter ones may still fit.
        if (total + length > static_cast<std::size_t>(analysisWindowCharacters))
            continue;
        newestFirst.push_back(*source);
        total += length;
    }
    if (newestFirst.empty())
        return std::nullopt;
    // The reverse iterators restore oldest-first order. `keys` stays empty, unlike a window built
    // by `AnalysisWindow::next`.
    AnalysisWindow window { .sources = { newestFirst.rbegin(), newestFirst.rend() }, .keys = {} };
    // Deep inputs never carry the consultant profile.
    return ReasoningInput(state(), std::move(window), allowedIDs(), /*isRecap=*/false,
        ReasoningProfile::deep, m_shown, std::nullopt, std::nullopt);
}

std::optional<ReasoningInput> EvaluationSession::pendingInput(ReasoningProfile profile) const
{
    if (profile == ReasoningProfile::deep)
        return deepInput();
    std::set<std::string> allowed = allowedIDs();
    // Returns nothing once every allowed, finalized, non-echo piece is analysed or none fits.
    std::optional<AnalysisWindow> window
        = AnalysisWindow::next(state(), allowed, analysisWindowCharacters);
    if (!window)
        return std::nullopt;
    // Only the full and plan profiles carry `consultantProfile`; every other non-deep profile
    // sends none.
    const bool withProfile = profile == ReasoningProfile::full || profile == ReasoningProfile::plan;
    return ReasoningInput(state(), std::move(*window), std::move(allowed), /*isRecap=*/false,
        profile, m_shown, withProfile ? consultantProfile : std::nullopt, std::nullopt);
}

std::optional<ReasoningInput> EvaluationSession::pendingPlanInput(bool refresh) const
{
    return EvaluationInputs::pendingPlanInput(
        state(), allowedIDs(), m_shown, consultantProfile, refresh);
}

std::optional<ReasoningInput> EvaluationSession::pendingPickInput() const
{
    return EvaluationInputs::pendingPickInput(state(), allowedIDs(), m_shown);
}

void EvaluationSession::apply(const AnalysisResult& result)
{
    m_engine.send(commands::Analysis { result });
}

void EvaluationSession::applyPick(const QuickPick& pick)
{
    m_engine.send(commands::QuickPick { pick });
}

std::optional<Cue> EvaluationSession::refreshCue(bool cloudActive)
{
    // The second selector argument is false only when cloud is active and an analysis window is
    // still waiting.
    const bool pending
        = AnalysisWindow::next(state(), allowedIDs(), analysisWindowCharacters).has_value();
    const EngineEnvironment& environment = m_engine.environment();
    std::optional<CueOffer> offer = CueSelector::next(state(), !(cloudActive && pending),
        cloudActive, std::nullopt, /*force=*/false, environment.wallClock->now(), *environment.ids);
    if (offer) {
        m_engine.send(commands::Cue { offer->cue });
        const std::optional<Cue>& current = state().cue;
        // A model cue is recorded only if the engine made it current. A non-model offer, or one
        // the engine did not take, leaves `m_shown` unchanged.
        if (offer->fromModel && current && current->id == offer->cue.id)
            noteShown(m_shown, offer->cue.text);
    }
    return visibleCue();
}

void EvaluationSession::noteShown(std::vector<std::string>& shown, const std::string& text)
{
    // Only the last entry is compared, so the sequence A, B, A records three entries.
    if (!shown.empty() && shown.back() == text)
        return;
    shown.push_back(text);
    // With a limit of twelve, adding a thirteenth entry drops the oldest one, which keeps the list
    // at twelve.
    if (shown.size() > shownCueLimit)
        shown.erase(shown.begin(),
            shown.begin() + static_cast<std::ptrdiff_t>(shown.size() - shownCueLimit));
}

void EvaluationSession::end()
{
    // The call ends now, never before it started.
    m_session.endedAt = m_engine.environment().wallClock->now();
    // The cutoff is the scripted clock, for example 12 after three turns.
    m_session.cutoffUptime = m_clock;
    // The updated session is sent before `endCall`, so the engine holds the end time and cutoff
    // when the call ends.
    m_engine.send(commands::Session { m_session });
    m_engine.send(commands::EndCall {});
    m_engine.send(commands::Stop {});
}

std::optional<ReasoningInput> EvaluationSession::pendingDraftInput() const
{
    return draftInput(
        state(), m_session.id, allowedIDs(), consultantProfile, draftRequestByteLimit);
}

RecordDraft EvaluationSession::decodeCompletedDraft(
    std::string_view answer, const ReasoningInput& input) const
{
    const EngineEnvironment& environment = m_engine.environment();
    // Unlike `decodeJSON`, the draft decoder also receives the capture clock.
    return CoachRequest::decodeDraft(
        answer, input, *environment.wallClock, *environment.captureClock, *environment.ids);
}

void EvaluationSession::applyDraft(const RecordDraft& draft)
{
    m_engine.send(commands::RecordDraft { draft });
}

AnalysisResult EvaluationSession::decodeCompleted(
    std::string_view answer, const ReasoningInput& input) const
{
    const EngineEnvironment& environment = m_engine.environment();
    return CoachRequest::decodeJSON(answer, input, *environment.wallClock, *environment.ids);
}

EvaluationSession::ContractTexts EvaluationSession::contract(const ReasoningInput& input)
{
    CoachContract made = CoachRequest::contract(input);
    // The instructions and context are moved out of `made`, and the schema is serialised with
    // `writeJSON`.
    return { .instructions = std::move(made.instructions),
        .context = std::move(made.context),
        .schema = writeJSON(made.schema) };
}

} // namespace norvail
