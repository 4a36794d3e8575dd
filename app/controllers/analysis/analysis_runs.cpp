// The requests of the analysis controller: coaching runs of the main lane, quick picks, the
// final pass, the explicit retry and the provider test.
#include "app/controllers/analysis/analysis_controller.h"

#include "app/controllers/analysis/analysis_requests.h"
#include "app/controllers/app_model_services.h"
#include "core/clock/date_format.h"
#include "core/coaching_request/provider_request.h"
#include "core/coaching_request/request_limits.h"
#include "core/engine/opportunity_engine.h"
#include "core/json/json_coding.h"
#include "core/record/engine_error.h"
#include "core/review/call_plan_currency.h"
#include "core/review/insights_currency.h"
#include "core/review/latest_sources.h"
#include "core/review/speech_sources.h"

#include <algorithm>
#include <fmt/format.h>
#include <limits>

namespace norvail {

using namespace std::chrono_literals;

namespace {

// Interval between the polls in `finalize`. Each poll is a sleep of this length on the scheduler,
// taken whether or not the lane has just changed.
constexpr std::chrono::milliseconds finalPoll(100);

// A quick pick overtaken by newer speech, another plan or another opportunity: ends silently.
class StalePick final : public std::exception {
public:
    // Thrown only inside `pickTask` and caught there without a status. The text only identifies
    // the exception.
    const char* what() const noexcept override { return "stalePick"; }
};

// Status shown when the stored key is absent or empty. The main lane, the pick lane and the
// `AIProvider` name all share it, so the text names whichever provider was asked.
std::string addKeyText(AIProvider provider)
{
    return fmt::format(
        "Add a {} key in Settings. Local coaching continues.", displayName(provider));
}

// The main lane runs while the opportunity is active or finalizing. Quick picks are stricter and
// require the active phase alone.
bool coachingPhase(ProcessingPhase phase)
{
    return phase == ProcessingPhase::active || phase == ProcessingPhase::finalizing;
}

// Recap wins over any profile, then deep, then plan; everything else reads as a follow-up. For
// example, recap=false with plan gives "Preparing a source-backed call plan…", and recap=true with
// full gives "Preparing a source-backed recap…".
std::string preparingText(bool recap, ReasoningProfile profile)
{
    std::string_view subject = "a source-backed follow-up";
    if (recap)
        subject = "a source-backed recap";
    else if (profile == ReasoningProfile::deep)
        subject = "recommendations";
    else if (profile == ReasoningProfile::plan)
        subject = "a source-backed call plan";
    return fmt::format("Preparing {}\u2026", subject);
}

} // namespace

// --- Main lane ---

void CloudAnalysisController::run(Pass pass)
{
    const bool recap = pass == Pass::recap;
    const bool deep = pass == Pass::deep;
    // A busy or blocked lane makes this a silent no-op. A block set by a failure stays until
    // `retry` clears it through `setBlocked(false)`.
    if (!m_enabled || m_analysisBlocked || m_busy)
        return;
    AppModelServices* services = model();
    // Null when there are no services, the mode is not cloud, the state is a demo, or it belongs
    // to another generation. Each of these ends the run silently.
    const std::shared_ptr<const OpportunityState> state = authorizedState(services);
    if (!state || !coachingPhase(state->phase))
        return;
    const AIProvider provider = services->provider();
    const std::string modelID = services->providerModel();
    // On unconfirmed rates this sets `m_analysisBlocked` and shows the rates text. The lane then
    // stays shut until an explicit retry.
    if (!ratesConfirmed(provider, modelID, m_analysisBlocked))
        return;

    // The next slice of allowed sources not yet sent, capped at `analysisWindowCharacters`. It is
    // empty when everything has been sent.
    std::optional<AnalysisWindow> window
        = AnalysisWindow::next(*state, m_allowedIDs, analysisWindowCharacters);
    // Recap always uses full. Thinker mode in the active phase uses plan, and anything else uses
    // live. A deep pass with nothing unsent then overrides both, so deep, thinker mode, active and
    // no window ends as deep.
    ReasoningProfile profile = ReasoningProfile::live;
    if (recap)
        profile = ReasoningProfile::full;
    else if (m_laneMode == CoachingMode::fastAndThinker && state->phase == ProcessingPhase::active)
        profile = ReasoningProfile::plan;
    if (!recap && !window && deep)
        profile = ReasoningProfile::deep;
    // Recap and deep must have text even when nothing is unsent, so they fall back to a window of
    // the latest allowed sources.
    if (!window && (recap || deep)) {
        std::vector<Source> sources = latestSources(*state);
        std::erase_if(
            sources, [&](const Source& source) { return !m_allowedIDs.contains(source.id); });
        window = recentWindow(sources);
    }

    // A plan run with nothing unsent only proceeds when a rebuild was asked for. It then uses
    // finalized allowed sources of this opportunity only.
    if (profile == ReasoningProfile::plan) {
        if (!window && m_rebuildWanted) {
            std::vector<Source> sources = latestSources(*state);
            std::erase_if(sources, [&](const Source& source) {
                return !source.finalized || source.opportunityID != state->id
                    || !m_allowedIDs.contains(source.id);
            });
            window = recentWindow(sources);
        }
        set(m_thinkerQueued, false);
        set(m_rebuildWanted, false);
        if (!window)
            return;
        set(m_lastPlanKey, window->newestSpeechKey(*state, m_allowedIDs));
        set(m_planRefreshFailed, false);
    } else if (!window) {
        return;
    }

    // The consultant profile goes only into full and plan inputs. Live, deep and pick inputs are
    // built without it.
    const bool withProfile = profile == ReasoningProfile::full || profile == ReasoningProfile::plan;
    ReasoningInput input(*state, *window, m_allowedIDs, recap, profile, m_shown,
        withProfile ? std::optional<std::string>(m_consultantProfile) : std::nullopt, std::nullopt);
    CancelToken cancel;
    // The ticket is `m_token` at launch. After each await the coroutine compares `m_token` with
    // it, and a mismatch ends the flow without touching the flags of whatever now owns the lane.
    RunSnapshot snapshot { { providerCall(provider, modelID, *services), m_token, cancel, state,
                               std::move(*window), std::move(input) },
        profile, recap };
    set(m_busy, true);
    set(m_activeProfile, std::optional(profile));
    // Kept so the controller can cancel the in-flight exchange through the same token the snapshot
    // carries.
    m_task = cancel;
    launch(coachingTask(std::move(snapshot)));
}

// Only states in cloud mode, not demo, and of the controller's current generation are accepted.
// Everything else is treated as no state.
std::shared_ptr<const OpportunityState> CloudAnalysisController::authorizedState(
    const AppModelServices* services) const
{
    if (!services)
        return nullptr;
    std::shared_ptr<const OpportunityState> state = services->state();
    if (state->mode != ProcessingMode::cloud || state->isDemo || state->generation != m_generation)
        return nullptr;
    return state;
}

// The check is for the exact model, provider and current date. `blocked` is taken by reference so
// the main lane and the pick lane each block only their own flag.
bool CloudAnalysisController::ratesConfirmed(
    AIProvider provider, const std::string& modelID, bool& blocked)
{
    if (isConfirmed(m_spending.policy(), modelID, provider, now()))
        return true;
    set(blocked, true);
    setStatus(std::string(ratesText));
    return false;
}

// Each call draws a fresh charge ID from `m_env.ids`. Reserve and settle in the ledger rely on
// that ID to refer to this call alone.
ProviderCall CloudAnalysisController::providerCall(
    AIProvider provider, std::string modelID, const AppModelServices& services) const
{
    return { provider, std::move(modelID), services.providerWorkspaceID(), m_spending.policy(),
        m_env.ids->next(), m_sessionID };
}

// `lane` is a reference, so after the await it reads the lane's current token while `ticket` is
// the value at launch. A moved-on lane yields nothing without calling `missing`; an absent or
// empty key calls it.
QCoro::Task<std::optional<std::string>> CloudAnalysisController::laneKey(AIProvider provider,
    const std::uint64_t& lane, std::uint64_t ticket, std::function<void()> missing)
{
    auto reading = m_spending.readKey(provider);
    std::optional<std::string> key = co_await reading;
    if (lane != ticket)
        co_return std::nullopt;
    if (!key || key->empty()) {
        missing();
        co_return std::nullopt;
    }
    co_return key;
}

QCoro::Task<> CloudAnalysisController::coachingTask(RunSnapshot snapshot)
{
    const std::uint64_t ticket = snapshot.ticket;
    // The missing-key path frees the main lane, blocks analysis and asks for a key. Local coaching
    // is left running.
    auto reading = laneKey(snapshot.provider, m_token, ticket, [this, &snapshot] {
        clearMainTask();
        set(m_analysisBlocked, true);
        setStatus(addKeyText(snapshot.provider));
    });
    const std::optional<std::string> key = co_await reading;
    if (!key)
        co_return;
    setAnalysisStatus(preparingText(snapshot.recap, snapshot.profile), StatusKind::progress);

    const ReasoningProfile profile = snapshot.profile;
    bool newPlan = false;
    bool ended = false; // the outcome was dropped; the flags are cleared without a follow-up
    try {
        // A controller without a model is treated as cancellation, which ends quietly with no
        // follow-up.
        if (!model())
            throw Cancelled();
        // Start time on the continuous clock, so the recorded duration is unaffected by wall-clock
        // changes.
        const double start = m_env.continuousClock->now();
        // The `current` predicate lets the exchange abort after each of its awaits once this
        // ticket is no longer the lane's token.
        auto sending = m_spending.exchange(Exchange { snapshot, &snapshot.input, *key,
            outputLimit(profile), m_env.sessions.forProfile(profile), ErrorDetail::withheld,
            snapshot.cancel, [this, ticket] { return m_token == ticket; } });
        const HttpResult answer = co_await sending;

        AppModelServices* services = model();
        // If the opportunity changed during the request, the answer is dropped undecoded.
        if (!services || services->state()->id != snapshot.state->id) {
            ended = true;
        } else {
            AnalysisResult result = ProviderRequest::decode(answer.body, snapshot.input,
                snapshot.provider, std::string_view(snapshot.model), *m_env.wallClock, *m_env.ids);
            // Only sources captured in this snapshot's session contribute timing values.
            std::vector<const Source*> timed;
            for (const Source& source : snapshot.window.sources)
                if (source.sessionID == snapshot.sessionID)
                    timed.push_back(&source);
            // Deep copies timing from the insights in the launch state. Otherwise the candidate is
            // ready now and input end/finalized are the maxima over the timed sources; for
            // example, capture ends of 12.0 and 15.5 give an input end of 15.5.
            const auto insights = profile == ReasoningProfile::deep
                ? currentInsights(*snapshot.state)
                : std::optional<InsightBundle>();
            if (insights) {
                result.insights.candidateReadyUptime = insights->candidateReadyUptime;
                result.insights.inputEndUptime = insights->inputEndUptime;
                result.insights.inputFinalizedUptime = insights->inputFinalizedUptime;
            } else {
                result.insights.candidateReadyUptime = m_env.captureClock->now();
                result.insights.inputEndUptime.reset();
                result.insights.inputFinalizedUptime.reset();
                for (const Source* source : timed) {
                    if (source->captureEndUptime)
                        result.insights.inputEndUptime = std::max(
                            result.insights.inputEndUptime.value_or(*source->captureEndUptime),
                            *source->captureEndUptime);
                    if (source->finalizedUptime)
                        result.insights.inputFinalizedUptime = std::max(
                            result.insights.inputFinalizedUptime.value_or(*source->finalizedUptime),
                            *source->finalizedUptime);
                }
            }
            // Read before `result` is moved into the command; it later picks the status text and
            // `newPlan`.
            const bool carriesPlan = result.plan.has_value();
            auto applying = services->send(commands::Analysis { std::move(result) });
            const bool applied = co_await applying;
            // After applying, a stale ticket returns at once. The newer flow owns the lane and its
            // flags.
            if (m_token != ticket)
                co_return;
            services = model();
            // The generation is checked as well as the ID, because a restart of the same
            // opportunity also invalidates the outcome.
            if (!services || services->state()->id != snapshot.state->id
                || services->state()->generation != snapshot.state->generation) {
                ended = true;
            } else if (applied) {
                const double seconds = m_env.continuousClock->now() - start;
                set(m_lastRequestSeconds, std::optional(seconds));
                services->diagnostics().record(
                    fmt::format("Provider request ({})", rawValue(profile)), seconds);
                // Counts analyses since the last deep pass. Live and plan add one, while full and
                // deep reset it; for example, three live runs give 3 and a deep run returns it to
                // 0.
                if (profile == ReasoningProfile::live || profile == ReasoningProfile::plan)
                    set(m_analyzedSinceDeep, m_analyzedSinceDeep + 1);
                else
                    set(m_analyzedSinceDeep, 0);
                if (profile == ReasoningProfile::plan)
                    setAnalysisStatus(carriesPlan
                            ? "Call plan updated \u00B7 grounded in finalized sources"
                            : "Call plan kept \u00B7 observations updated from finalized sources",
                        StatusKind::progress);
                else
                    setAnalysisStatus(
                        "Updated \u00B7 grounded in finalized sources", StatusKind::progress);
                // Records the latency from the earliest finalized timed source to now. Deep is
                // skipped, since its timing comes from older insights.
                if (profile != ReasoningProfile::deep) {
                    std::optional<double> earliest;
                    for (const Source* source : timed)
                        if (source->finalizedUptime)
                            earliest = std::min(earliest.value_or(*source->finalizedUptime),
                                *source->finalizedUptime);
                    if (earliest)
                        services->diagnostics().record(profile == ReasoningProfile::plan
                                ? "Final text \u2192 validated plan"
                                : "Final text \u2192 validated analysis",
                            m_env.captureClock->now() - *earliest);
                }
                // True only for a plan run whose answer carried a plan. `followUp` then starts a
                // quick pick against it.
                newPlan = profile == ReasoningProfile::plan && carriesPlan;
            } else {
                setAnalysisStatus("State changed; source backlog retained for reprocessing.",
                    StatusKind::progress);
            }
        }
    } catch (const Cancelled&) {
        if (m_token != ticket)
            co_return;
        ended = true;
    } catch (...) {
        if (m_token != ticket)
            co_return;
        const std::string failure = safeFailure(std::current_exception());
        // Plan failures block the lane. `m_planRefreshFailed` is set when the window's keys are
        // empty, and `retry` turns that into a rebuild request.
        switch (profile) {
        case ReasoningProfile::plan:
            set(m_analysisBlocked, true);
            set(m_planRefreshFailed, snapshot.window.keys.empty());
            setAnalysisStatus(failure
                    + " The call plan stopped updating; sources remain queued. Retry explicitly.",
                StatusKind::failure);
            break;
        // A failed deep pass does not block the lane; it only resets the counter so live coaching
        // carries on.
        case ReasoningProfile::deep:
            set(m_analyzedSinceDeep, 0);
            setAnalysisStatus("Recommendations were not refreshed. Live coaching continues.",
                StatusKind::progress);
            break;
        // Any other profile blocks the main lane until an explicit retry.
        default:
            set(m_analysisBlocked, true);
            setStatus(failure + " Sources remain queued; retry explicitly.");
            break;
        }
    }

    if (m_token != ticket)
        co_return;
    // Every end with a current ticket frees the lane, so a dropped outcome never leaves it busy.
    clearMainTask();
    AppModelServices* services = model();
    if (ended || !services)
        co_return;
    // The cue is refreshed before choosing the follow-up. The ticket is checked again because this
    // await can overlap a new request.
    auto refreshing = services->refreshCue(std::nullopt, CueRequest::automatic);
    co_await refreshing;
    if (m_token != ticket)
        co_return;
    followUp(profile, snapshot.recap, newPlan);
}

// Chooses what runs next once the lane is free. Outside thinker mode, for a recap, or outside the
// active phase, it schedules the next update, or a deep pass after a live run with nothing unsent.
// In thinker mode it triggers picks and requests the thinker on rebuild, queued work, or unplanned
// speech reaching `m_thinkerSpeechSeconds`.
void CloudAnalysisController::followUp(ReasoningProfile profile, bool recap, bool newPlan)
{
    const AppModelServices* services = model();
    if (!services)
        return;
    const auto state = services->state();
    const bool unsent
        = AnalysisWindow::next(*state, m_allowedIDs, analysisWindowCharacters).has_value();
    if (m_laneMode != CoachingMode::fastAndThinker || recap
        || state->phase != ProcessingPhase::active) {
        if (unsent)
            schedule();
        else if (profile == ReasoningProfile::live)
            scheduleDeep();
        return;
    }
    if (newPlan)
        pickAfterPlan();
    // Nothing unsent means a queued thinker request has nothing left to cover, so it is dropped.
    if (!unsent)
        set(m_thinkerQueued, false);
    if (m_rebuildWanted || m_thinkerQueued || unplannedSpeech(*state) >= m_thinkerSpeechSeconds)
        requestThinker(ThinkerRequest::whenIdle);
    else if (profile == ReasoningProfile::plan && !unsent)
        scheduleDeep();
}

// --- Quick picks ---

void CloudAnalysisController::runPick(PickOccasion occasion)
{
    // Picks exist only in thinker mode during the active phase. They use their own busy, blocked
    // and token fields, separate from the main lane.
    const bool afterPlan = occasion == PickOccasion::afterPlan;
    if (!m_enabled || m_laneMode != CoachingMode::fastAndThinker || m_pickBlocked || m_pickBusy)
        return;
    AppModelServices* services = model();
    const std::shared_ptr<const OpportunityState> state = authorizedState(services);
    if (!state || state->phase != ProcessingPhase::active)
        return;
    set(m_deferredPickKey, std::optional<std::string>());
    const AIProvider provider = services->provider();
    const std::string modelID = services->providerModel();
    if (!ratesConfirmed(provider, modelID, m_pickBlocked))
        return;
    // Without a plan with moves, nothing is picked. A rebuild is requested only when no plan is
    // stored, this is not an after-plan pick, and no plan run is in flight.
    const auto plan = currentCallPlan(*state);
    if (!plan || plan->moves.empty()) {
        if (hasStoredCallPlan(*state) || afterPlan)
            return;
        if (m_busy && m_activeProfile == ReasoningProfile::plan)
            return;
        requestThinker(ThinkerRequest::rebuildPlan);
        return;
    }
    // The pick window is capped at `pickWindowCharacters`.
    const auto window = AnalysisWindow::pick(*state, m_allowedIDs, pickWindowCharacters);
    if (!window)
        return;
    ReasoningInput input(*state, *window, m_allowedIDs, false, ReasoningProfile::pick, m_shown,
        std::nullopt, std::nullopt);
    CancelToken cancel;
    // Uses `m_pickToken`, so a pick and a main-lane run can be in flight at once without ending
    // each other.
    PickSnapshot snapshot { { providerCall(provider, modelID, *services), m_pickToken, cancel,
                                state, *window, std::move(input) },
        afterPlan };
    set(m_pickBusy, true);
    m_pickTask = cancel;
    launch(pickTask(std::move(snapshot)));
}

QCoro::Task<> CloudAnalysisController::pickTask(PickSnapshot snapshot)
{
    const std::uint64_t ticket = snapshot.ticket;
    // A missing key frees the pick lane and blocks picks only.
    auto reading = laneKey(snapshot.provider, m_pickToken, ticket, [this, &snapshot] {
        m_pickTask.reset();
        set(m_pickBusy, false);
        set(m_pickBlocked, true);
        setStatus(addKeyText(snapshot.provider));
    });
    const std::optional<std::string> key = co_await reading;
    if (!key)
        co_return;

    bool thinkerOwed = false;
    try {
        AppModelServices* services = model();
        if (!services)
            throw StalePick();
        const double start = m_env.continuousClock->now();
        {
            const auto current = services->state();
            if (current->id != snapshot.state->id
                || current->generation != snapshot.state->generation)
                throw StalePick();
            const auto asked = newestSpeechKey(*snapshot.state, snapshot.input.allowedIDs);
            if (!asked || newestSpeechKey(*current, m_allowedIDs) != asked)
                throw StalePick();
            const auto currentPlan = currentCallPlan(*current);
            const auto askedPlan = currentCallPlan(*snapshot.state);
            if (currentPlan.has_value() != askedPlan.has_value()
                || (currentPlan && currentPlan->id != askedPlan->id))
                throw StalePick();
            // With `std::nullopt` in place of the allowed IDs, the newest key differs when newer
            // speech is not yet allowed. The asked key is kept in `m_deferredPickKey` for later.
            if (newestSpeechKey(*current, std::nullopt) != asked) {
                set(m_deferredPickKey, asked);
                throw StalePick();
            }
        }
        auto sending = m_spending.exchange(
            Exchange { snapshot, &snapshot.input, *key, outputLimit(ReasoningProfile::pick),
                m_env.sessions.forProfile(ReasoningProfile::pick), ErrorDetail::withheld,
                snapshot.cancel, [this, ticket] { return m_pickToken == ticket; } });
        const HttpResult answer = co_await sending;
        QuickPick pick = ProviderRequest::decodePick(answer.body, snapshot.input, snapshot.provider,
            std::string_view(snapshot.model), *m_env.wallClock);
        pick.candidateReadyUptime = m_env.captureClock->now();
        pick.inputEndUptime.reset();
        pick.inputFinalizedUptime.reset();
        // Timing comes from the last window source, and only when it belongs to this session.
        if (!snapshot.window.sources.empty()
            && snapshot.window.sources.back().sessionID == snapshot.sessionID) {
            pick.inputEndUptime = snapshot.window.sources.back().captureEndUptime;
            pick.inputFinalizedUptime = snapshot.window.sources.back().finalizedUptime;
        }
        services = model();
        if (!services || services->state()->id != snapshot.state->id)
            throw StalePick();
        // Applies the pick to a throwaway engine built from the current state first. Any rejection
        // there counts as stale, not as a failure that would block picks.
        try {
            OpportunityEngine trial(
                *services->state(), *m_env.wallClock, *m_env.captureClock, *m_env.ids);
            trial.send(commands::QuickPick { pick });
        } catch (...) {
            throw StalePick();
        }
        auto applying = services->send(commands::QuickPick { pick });
        // A refused apply is likewise treated as stale.
        if (!co_await applying)
            throw StalePick();
        if (m_pickToken != ticket)
            co_return;
        const double seconds = m_env.continuousClock->now() - start;
        set(m_lastPickSeconds, std::optional(seconds));
        if ((services = model())) {
            services->diagnostics().record("Provider request (pick)", seconds);
            if (pick.inputFinalizedUptime)
                services->diagnostics().record("Final text \u2192 validated pick",
                    m_env.captureClock->now() - *pick.inputFinalizedUptime);
        }
        // Leaves the status alone while the main lane is blocked, so its failure text is not
        // overwritten.
        if (!m_analysisBlocked)
            setStatus(pick.question || pick.moveID
                    ? "Quick question ready \u00B7 grounded in finalized sources"
                    : "Listening \u00B7 quick pick");
        // A pick reporting a stale plan owes a rebuild, except when it already followed a new
        // plan. Those picks never trigger one.
        thinkerOwed = !snapshot.afterPlan && pick.planStale;
    } catch (const Cancelled&) {
        // Cancelled or overtaken: nothing to report.
    } catch (const StalePick&) {
        // Overtaken by newer speech, another plan or opportunity: nothing to report.
    } catch (const EngineError& error) {
        // A stale-proposal engine error ends silently; other engine errors block picks until an
        // explicit retry.
        if (error.kind() != EngineError::Kind::staleProposal && m_pickToken == ticket) {
            set(m_pickBlocked, true);
            set(m_pickFailure,
                std::optional(fmt::format("Quick questions stopped. {} Retry explicitly.",
                    safeFailure(std::current_exception()))));
            setStatus(*m_pickFailure);
        }
    } catch (...) {
        if (m_pickToken == ticket) {
            set(m_pickBlocked, true);
            set(m_pickFailure,
                std::optional(fmt::format("Quick questions stopped. {} Retry explicitly.",
                    safeFailure(std::current_exception()))));
            setStatus(*m_pickFailure);
        }
    }

    // Only the current ticket frees the pick lane; a stale flow leaves the flags to the newer one.
    if (m_pickToken != ticket)
        co_return;
    m_pickTask.reset();
    set(m_pickBusy, false);
    AppModelServices* services = model();
    if (!services)
        co_return;
    auto refreshing = services->refreshCue(std::nullopt, CueRequest::automatic);
    co_await refreshing;
    // A pick requested while this one ran is replayed once, as an after-plan pick.
    if (m_pickAgain) {
        set(m_pickAgain, false);
        runPick(PickOccasion::afterPlan);
    }
    // The rebuild is requested after the lane is free and the cue refreshed.
    if (thinkerOwed)
        requestThinker(ThinkerRequest::rebuildPlan);
}

// --- Final pass and retry ---

QCoro::Task<> CloudAnalysisController::finalize(double timeoutSeconds)
{
    // Stops the lanes and abandons any deep pass, then drives the main lane until nothing is
    // unsent. At that point it runs one recap and waits for the lane to finish. If the lane is
    // still busy at the deadline, the request is cancelled; for example, start 100 and timeout 5
    // give deadline 105.
    if (!m_enabled)
        co_return;
    stopLanes();
    abandonDeep();

    // On the continuous clock, so a change of the wall clock neither cuts nor stretches it.
    const double deadline = m_env.continuousClock->now() + timeoutSeconds;
    // A token that is never cancelled, so cancelling the lane cannot cut a poll short.
    const CancelToken uncancelled;
    // The controller may be destroyed during a sleep. Each wake checks this guard before touching
    // members.
    QPointer<QObject> self(this);
    while (m_enabled && !m_analysisBlocked && m_env.continuousClock->now() < deadline && model()) {
        if (!m_busy) {
            if (!AnalysisWindow::next(*model()->state(), m_allowedIDs, analysisWindowCharacters)) {
                // With nothing unsent, a recap is the last request the loop starts.
                run(Pass::recap);
                break;
            }
            run(Pass::update);
        }
        auto waiting = sleep(*m_env.scheduler, finalPoll, uncancelled);
        co_await waiting;
        if (!self)
            co_return;
    }
    while (m_busy && m_env.continuousClock->now() < deadline) {
        auto waiting = sleep(*m_env.scheduler, finalPoll, uncancelled);
        co_await waiting;
        if (!self)
            co_return;
    }
    // The wait ended at the deadline with the lane still busy.
    if (m_busy) {
        cancel();
        setStatus(std::string(deadlineText));
    }
}

// Clears both blocks and the pick failure. In thinker mode during the active phase, and not for a
// recap, it clears `m_lastPlanKey`, turns a failed plan refresh into a rebuild request, and runs
// an update, which becomes a plan run.
void CloudAnalysisController::retry(Pass pass)
{
    const bool pickWasBlocked = m_pickBlocked;
    setBlocked(false);
    set(m_pickFailure, std::optional<std::string>());
    const AppModelServices* services = model();
    if (m_laneMode == CoachingMode::fastAndThinker && pass != Pass::recap && services
        && services->state()->phase == ProcessingPhase::active) {
        set(m_lastPlanKey, std::optional<std::string>());
        if (m_planRefreshFailed) {
            set(m_rebuildWanted, true);
            set(m_planRefreshFailed, false);
        }
        run(Pass::update);
        // Picks restart only when they had been blocked before this retry.
        if (pickWasBlocked)
            runPick(PickOccasion::onItsOwn);
        return;
    }
    run(pass);
}

// --- Provider test ---

void CloudAnalysisController::testProvider(AppModelServices& services)
{
    // The test takes the main lane, so it refuses to start while the lane is busy, live capture is
    // engaged, or cloud is starting.
    if (m_busy || services.live().engaged() || services.cloudStarting())
        return;
    const AIProvider provider = services.provider();
    const std::string modelID = services.providerModel();
    if (!isConfirmed(m_spending.policy(), modelID, provider, now())) {
        setStatus("Confirm and save rates for this provider and exact model before testing.");
        return;
    }
    // The key is read on the secrets worker; meanwhile the lane is taken so nothing else starts.
    CancelToken cancel;
    set(m_busy, true);
    m_task = cancel;
    // Sends fictional text, so a test never sends the user's sources.
    launch(testTask(m_token, cancel, ProviderRequest::fictionalTestInput(),
        providerCall(provider, modelID, services)));
}

QCoro::Task<> CloudAnalysisController::testTask(
    std::uint64_t ticket, CancelToken, ReasoningInput input, ProviderCall call)
{
    const AIProvider provider = call.provider;
    auto reading = laneKey(provider, m_token, ticket, [this, provider] {
        clearMainTask();
        setStatus(fmt::format("Save a {} key before testing.", displayName(provider)));
    });
    const std::optional<std::string> key = co_await reading;
    if (!key)
        co_return;
    // Ends whatever held the lane before the test takes it. `testTicket` is read after `cancel()`,
    // and the later checks compare against it, not the launch ticket.
    cancel();
    const std::uint64_t testTicket = m_token;
    CancelToken cancelTest;
    set(m_sessionID, "provider-test-" + today());
    set(m_busy, true);
    m_task = cancelTest;
    set(m_lastRequestSeconds, std::optional<double>());
    setStatus(fmt::format("Testing {} with fictional text\u2026", displayName(provider)));

    const double start = m_env.continuousClock->now();
    try {
        // `ErrorDetail::revealed` puts provider error detail in the status, unlike runs, which
        // withhold it. Charges go under the `provider-test-` session ID.
        auto sending = transmit(input, *key, provider, call.model, call.workspaceID, call.pricing,
            call.chargeID, m_sessionID, ErrorDetail::revealed, cancelTest);
        const std::string body = co_await sending;
        // Decoding only validates the answer; the result is discarded.
        [[maybe_unused]] const AnalysisResult checked = ProviderRequest::decode(
            body, input, provider, std::string_view(call.model), *m_env.wallClock, *m_env.ids);
        if (m_token != testTicket)
            co_return;
        const double seconds = m_env.continuousClock->now() - start;
        set(m_lastRequestSeconds, std::optional(seconds));
        setStatus(fmt::format("{} test passed \u00B7 response validated \u00B7 {:.1f} seconds",
            displayName(provider), seconds));
    } catch (...) {
        if (m_token != testTicket)
            co_return;
        setStatus(safeFailure(std::current_exception()) + " Test stopped; no automatic retry.");
    }
    // Only the current test frees the lane.
    if (m_token == testTicket)
        clearMainTask();
}

} // namespace norvail
