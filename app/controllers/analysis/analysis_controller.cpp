/*
 * Schedules and cancels the requests to the AI provider across a main lane and a pick lane, and
 * turns provider failures into status lines. The main lane runs update and deep passes, and in
 * two-model mode also thinker plans. Each lane keeps a ticket (m_token, m_pickToken). Timers and
 * tasks copy the ticket when they start and do nothing once cancel, abandonDeep or schedulePick
 * has replaced it. Sources arrive through enqueue, which widens the allowed IDs and then arms the
 * debounce, lull or thinker requests the lane mode calls for; policy, ledger and sending are left
 * to AnalysisSpending.
 */
#include "app/controllers/analysis/analysis_controller.h"

#include "app/controllers/analysis/analysis_requests.h"
#include "app/controllers/app_model_services.h"
#include "app/controllers/provider/request_lane.h"
#include "core/clock/date_format.h"
#include "core/coaching_request/provider_request.h"
#include "core/coaching_request/request_limits.h"
#include "core/engine/opportunity_engine.h"
#include "core/json/json_coding.h"
#include "core/provider/gemini_error.h"
#include "core/provider/provider_error.h"
#include "core/provider/provider_error_reason.h"
#include "core/provider/provider_http_error.h"
#include "core/provider/provider_usage.h"
#include "core/provider/usage_policy_json.h"
#include "core/record/engine_error.h"
#include "core/review/call_plan_currency.h"
#include "core/review/insights_currency.h"
#include "core/review/latest_sources.h"
#include "core/review/speech_sources.h"
#include "core/text/text.h"
#include "platform/provider/usage_ledger_store.h"
#include "platform/secrets/provider_key_store.h"
#include "platform/settings/settings_keys.h"
#include "platform/settings/settings_store.h"

#include <algorithm>
#include <deque>
#include <fmt/format.h>
#include <functional>
#include <limits>
#include <utility>

namespace norvail {

using namespace std::chrono_literals;

namespace {

// Shared by update passes (schedule) and the pick lane (schedulePick): while one is pending,
// further calls start nothing, so a burst of sources within 350 ms leads to one request.
constexpr std::chrono::milliseconds debounceDelay(350);

// Counts grapheme clusters rather than bytes: n boundaries delimit n-1 clusters, so boundaries {0,
// 1, 4} count 2, and an empty list counts 0.
std::int64_t characters(std::string_view text)
{
    const std::vector<std::size_t> bounds = graphemeBoundaries(text);
    return bounds.empty() ? 0 : static_cast<std::int64_t>(bounds.size() - 1);
}

std::string httpFailureText(const ProviderHTTPError& error)
{
    // Gives e.g. "The provider returned HTTP 429 (type). reason", with a generic hint when the
    // error has no reason text and the provider's detail quoted last.
    std::string text = fmt::format("The provider returned HTTP {}", error.status);
    if (error.providerType)
        text += fmt::format(" ({})", *error.providerType);
    text += ". ";
    text += error.reasonText().value_or("Check account access and model settings.");
    if (error.detail)
        text += fmt::format(" Provider says: \u201C{}\u201D", *error.detail);
    return text;
}

std::string geminiFailureText(const GeminiError& error)
{
    using Kind = GeminiError::Kind;
    // Each kind except http returns fixed text; http falls through to the status-based text below.
    switch (error.kind()) {
    case Kind::notAuthorized:
        return "The request is not authorized. Check the saved credential and processing scope.";
    case Kind::invalidModel:
        return "Check the exact model ID and provider settings.";
    case Kind::budgetExceeded:
        return "Budget, rates or usage-storage limit reached.";
    case Kind::contextTooLarge:
        return "The request exceeds this model's context or pricing limit. Reduce the selected "
               "text.";
    case Kind::promptBlocked:
    case Kind::responseBlocked:
        return "The provider declined the request.";
    case Kind::outputLimitReached:
        return "The provider reached the output limit. No partial advice was accepted.";
    case Kind::invalidResponse:
    case Kind::missingFinishReason:
    case Kind::unknownFinishReason:
    case Kind::responseStopped:
        return "The provider response failed validation.";
    case Kind::http:
        break;
    }
    // A missing status reads as 0, so the last line says "HTTP 0"; 401 and 403 share the access
    // message.
    const int status = error.status().value_or(0);
    if (status == 401 || status == 403)
        return "The provider rejected access. Check the key, workspace and model permissions.";
    if (status == 429)
        return "The provider rate or account quota limit was reached.";
    return fmt::format(
        "The provider returned HTTP {}. Check account access and model settings.", status);
}

} // namespace

std::string AnalysisController::safeFailure(const std::exception_ptr& error)
{
    // Rethrows the stored exception to dispatch on its type; the first matching catch wins, and
    // anything unrecognized gets a generic line, so no raw exception text reaches the status.
    try {
        std::rethrow_exception(error);
    } catch (const ProviderError& failure) {
        const std::string_view text = failure.message();
        // A ProviderError with an empty message falls back to the validation text.
        return text.empty() ? "The provider response failed validation." : std::string(text);
    } catch (const ProviderHTTPError& failure) {
        return httpFailureText(failure);
    } catch (const GeminiError& failure) {
        return geminiFailureText(failure);
    } catch (const TransportError& failure) {
        if (failure.kind() == TransportError::Kind::timedOut)
            return "The provider request timed out.";
        return "The provider connection could not complete.";
    } catch (const Cancelled&) {
        return "The provider request was cancelled.";
    } catch (const EngineError&) {
        return "The response did not pass the evidence checks.";
    } catch (...) {
        return "The request could not complete safely. Check provider settings and local storage.";
    }
}

// m_env is declared before m_spending, so it is already built when its pointers are copied here.
CloudAnalysisController::CloudAnalysisController(AnalysisEnvironment environment, QObject* parent)
    : AnalysisController(parent)
    , m_env(std::move(environment))
    , m_spending(AnalysisSpending::Environment { .settings = m_env.settings,
                     .keys = m_env.keys,
                     .secretsExecutor = m_env.secretsExecutor,
                     .ledgerExecutor = m_env.ledgerExecutor,
                     .wallClock = m_env.wallClock,
                     .transport = m_env.transport,
                     .sessions = m_env.sessions },
          this)
{
    // Spending changes surface as this controller's changed signal.
    connect(&m_spending, &AnalysisSpending::changed, this, &AnalysisController::changed);
    // Both tickets come from one counter, so the two lanes never hold the same value.
    m_pickToken = newTicket();
    m_token = newTicket();
}

CloudAnalysisController::~CloudAnalysisController()
{
    // Signals cancellation to both in-flight tasks; the timers stop with their handles.
    if (m_task)
        m_task->cancel();
    if (m_pickTask)
        m_pickTask->cancel();
}

void CloudAnalysisController::setStatus(std::string text)
{
    set(m_status, std::move(text));
}

void CloudAnalysisController::setAnalysisStatus(std::string text, StatusKind kind)
{
    // In two-model mode with the pick lane blocked by its own failure, that failure stays in
    // front. A failure status is appended after it, as "<pick failure> <text>", and a progress
    // status is dropped.
    if (m_laneMode == CoachingMode::fastAndThinker && m_pickBlocked && m_pickFailure) {
        setStatus(kind == StatusKind::failure ? *m_pickFailure + " " + text : *m_pickFailure);
        return;
    }
    setStatus(std::move(text));
}

AppModelServices* CloudAnalysisController::model() const
{
    // m_model is raw; the QPointer to the same object becomes null when that object is destroyed,
    // so this returns null rather than a dangling pointer. Services that aren't a QObject never
    // yield a model.
    return m_modelObject ? m_model : nullptr;
}

Date CloudAnalysisController::now() const
{
    return m_env.wallClock->now();
}

// --- Settings and usage files ---

QCoro::Task<> CloudAnalysisController::load(std::filesystem::path root)
{
    m_spending.loadPolicy();
    set(m_coachingMode,
        coachingModeFromStored(m_env.settings->text(SettingsKeys::coachingMode).value_or("")));
    auto loading = m_spending.loadLedger(std::move(root));
    // An unreadable ledger leaves this status line; the policy was loaded before the ledger.
    if (!co_await loading)
        setStatus(std::string(ledgerUnreadableText));
}

void CloudAnalysisController::setPolicy(UsagePolicy policy)
{
    m_spending.setPolicy(std::move(policy));
}

void CloudAnalysisController::savePolicy()
{
    // A successful save lifts both blocks through setBlocked(false); a failed save keeps any block
    // and reports it.
    if (!m_spending.savePolicy()) {
        setStatus(std::string(policyNotSavedText));
        return;
    }
    setBlocked(false);
}

void CloudAnalysisController::setCoachingMode(CoachingMode mode)
{
    set(m_coachingMode, mode);
}

void CloudAnalysisController::setConsultantProfile(std::string text)
{
    set(m_consultantProfile, std::move(text));
}

std::string CloudAnalysisController::today() const
{
    return m_spending.today();
}

double CloudAnalysisController::dailyCost() const
{
    return m_spending.dailyCost();
}

double CloudAnalysisController::sessionCost() const
{
    return m_spending.sessionCost(m_sessionID);
}

void CloudAnalysisController::setBlocked(bool blocked)
{
    set(m_analysisBlocked, blocked);
    // Unblocking also clears the pick block; blocking leaves the pick block as it was.
    if (!blocked)
        set(m_pickBlocked, false);
}

bool CloudAnalysisController::coaching() const
{
    if (!m_enabled)
        return false;
    // Single mode coaches whenever analysis isn't blocked. In two-model mode a blocked pick lane
    // stops coaching outright, while a blocked analysis lane still coaches if the current call
    // plan has moves.
    if (m_laneMode == CoachingMode::single)
        return !m_analysisBlocked;
    if (m_pickBlocked)
        return false;
    if (!m_analysisBlocked)
        return true;
    const AppModelServices* services = model();
    if (!services)
        return false;
    const auto plan = currentCallPlan(*services->state());
    return plan && !plan->moves.empty();
}

bool CloudAnalysisController::caughtUp(const OpportunityState& state) const
{
    // Caught up when no analysis window remains among the allowed sources within the character
    // limit.
    return !AnalysisWindow::next(state, m_allowedIDs, analysisWindowCharacters);
}

// --- Sending ---

QCoro::Task<std::string> CloudAnalysisController::transmit(ReasoningInput input, std::string key,
    AIProvider provider, std::string model, std::string workspaceID, UsagePolicy pricing,
    std::string chargeID, std::string sessionID, ErrorDetail detail, CancelToken cancel)
{
    return m_spending.transmit(std::move(input), std::move(key),
        ProviderCall { provider, std::move(model), std::move(workspaceID), std::move(pricing),
            std::move(chargeID), std::move(sessionID) },
        detail, std::move(cancel));
}

// --- Lanes ---

void CloudAnalysisController::authorize(AppModelServices& services, std::set<std::string> ids,
    std::string sessionID, std::optional<CoachingMode> mode)
{
    // cancel() disables and empties the allowed IDs, so the new scope starts clean; enabled and
    // IDs are set again below.
    cancel();
    m_model = &services;
    m_modelObject = dynamic_cast<QObject*>(&services);
    set(m_allowedIDs, std::move(ids));
    set(m_laneMode,
        mode.value_or(services.live().engaged() ? m_coachingMode : CoachingMode::single));
    // Shown cues and the deep counter carry over only when the same session is authorized again.
    if (sessionID != m_sessionID) {
        set(m_shown, {});
        set(m_analyzedSinceDeep, 0);
    }
    set(m_sessionID, std::move(sessionID));
    set(m_generation, services.state()->generation);
    set(m_enabled, true);
    setBlocked(false);
    setStatus(std::string(authorizedText));
}

void CloudAnalysisController::cancel()
{
    // A fresh ticket makes pending debounce and deep callbacks, and the running flow, end
    // silently.
    m_token = newTicket();
    if (m_task)
        m_task->cancel();
    m_task.reset();
    stopLanes();
    set(m_lastPlanKey, std::optional<std::string>());
    set(m_pickFailure, std::optional<std::string>());
    set(m_planRefreshFailed, false);
    set(m_busy, false);
    set(m_activeProfile, std::optional<ReasoningProfile>());
    set(m_enabled, false);
    set(m_allowedIDs, {});
    setStatus(std::string(stoppedText));
}

void CloudAnalysisController::cancelPickLane()
{
    // Only the pick ticket changes, so main-lane flows are unaffected.
    m_pickToken = newTicket();
    if (m_pickTask)
        m_pickTask->cancel();
    m_pickTask.reset();
    m_pickDebounce = TimerHandle();
    set(m_pickBusy, false);
    set(m_pickAgain, false);
    set(m_deferredPickKey, std::optional<std::string>());
}

void CloudAnalysisController::stopLanes()
{
    m_debounce = TimerHandle();
    m_deepTimer = TimerHandle();
    cancelPickLane();
    m_lullTimer = TimerHandle();
    set(m_thinkerQueued, false);
    set(m_rebuildWanted, false);
}

void CloudAnalysisController::enqueue(const std::string& sourceID)
{
    if (!m_enabled)
        return;
    const AppModelServices* services = model();
    const auto state = services ? services->state() : nullptr;
    // In two-model mode during an active phase, the pick lane restarts when the source was already
    // allowed, when adding it moved the newest speech key, or when a deferred pick's key is now
    // both the newest allowed key and the newest key overall.
    if (m_laneMode == CoachingMode::fastAndThinker && state
        && state->phase == ProcessingPhase::active) {
        const auto before = newestSpeechKey(*state, m_allowedIDs);
        const bool inserted = m_allowedIDs.insert(sourceID).second;
        if (inserted)
            Q_EMIT changed();
        const auto after = newestSpeechKey(*state, m_allowedIDs);
        const bool ready = m_deferredPickKey && m_deferredPickKey == after
            && after == newestSpeechKey(*state, std::nullopt);
        enqueueLanes(!inserted || before != after || ready);
        return;
    }
    // In single mode or outside an active phase, a blocked controller still records the source but
    // sends nothing; otherwise a pending deep pass gives way to a debounced update.
    if (m_allowedIDs.insert(sourceID).second)
        Q_EMIT changed();
    if (m_analysisBlocked)
        return;
    m_deepTimer = TimerHandle();
    abandonDeep();
    schedule();
}

void CloudAnalysisController::enqueueLanes(bool restartPick)
{
    // Fresh speech cancels any deep timer or running deep pass.
    m_deepTimer = TimerHandle();
    abandonDeep();
    if (restartPick)
        schedulePick();
    if (m_analysisBlocked)
        return;
    // Rearmed on each source, so the lull is counted from the latest one.
    armLull();
    const AppModelServices* services = model();
    // Once unplanned speech reaches m_thinkerSpeechSeconds (20 by default), the thinker is asked
    // and queued behind any request in flight.
    if (services && unplannedSpeech(*services->state()) >= m_thinkerSpeechSeconds)
        requestThinker(ThinkerRequest::queueWhenBusy);
}

void CloudAnalysisController::clearMainTask()
{
    m_task.reset();
    set(m_busy, false);
    set(m_activeProfile, std::optional<ReasoningProfile>());
}

void CloudAnalysisController::abandonDeep()
{
    // Only a running deep pass is abandoned; an update pass keeps running. The counter reset means
    // three more analyses must pass before scheduleDeep arms again.
    if (!m_busy || m_activeProfile != ReasoningProfile::deep)
        return;
    m_token = newTicket();
    if (m_task)
        m_task->cancel();
    clearMainTask();
    set(m_analyzedSinceDeep, 0);
}

void CloudAnalysisController::schedule()
{
    // A pending debounce or a busy lane means no new timer, so a burst ends in one update pass.
    if (!m_enabled || m_analysisBlocked || m_debounce.active() || m_busy)
        return;
    const std::uint64_t ticket = m_token;
    m_debounce = m_env.scheduler->start(debounceDelay, this, [this, ticket] {
        m_debounce = TimerHandle();
        if (m_token == ticket)
            run(Pass::update);
    });
}

void CloudAnalysisController::scheduleDeep()
{
    // A deep pass waits for at least three analyses since the last one, for m_deepDelay (6 s by
    // default), and for nothing else being busy.
    if (!m_enabled || m_analysisBlocked || m_busy || m_deepTimer.active()
        || m_analyzedSinceDeep < 3)
        return;
    const std::uint64_t ticket = m_token;
    m_deepTimer = m_env.scheduler->start(m_deepDelay, this, [this, ticket] { deepFired(ticket); });
}

void CloudAnalysisController::deepFired(std::uint64_t ticket)
{
    m_deepTimer = TimerHandle();
    if (m_token != ticket)
        return;
    const AppModelServices* services = model();
    if (!services)
        return;
    const auto state = services->state();
    // A deep pass runs only when nothing remains to analyse and the call is active and quiet;
    // otherwise the timer is simply dropped.
    if (AnalysisWindow::next(*state, m_allowedIDs, analysisWindowCharacters))
        return;
    if (state->phase == ProcessingPhase::active && state->activity == Activity::quiet)
        run(Pass::deep);
}

void CloudAnalysisController::noteShown(const std::string& question)
{
    // Consecutive duplicates are skipped; the list keeps only the last shownCueLimit questions and
    // erases the oldest first.
    if (!m_enabled || (!m_shown.empty() && m_shown.back() == question))
        return;
    m_shown.push_back(question);
    if (m_shown.size() > shownCueLimit)
        m_shown.erase(m_shown.begin(), m_shown.end() - static_cast<std::ptrdiff_t>(shownCueLimit));
    Q_EMIT changed();
}

void CloudAnalysisController::pickAfterPlan()
{
    if (!m_enabled || m_laneMode != CoachingMode::fastAndThinker || m_pickBlocked
        || m_pickDebounce.active())
        return;
    // A running pick isn't cancelled; m_pickAgain records the request instead. A pending pick
    // debounce already covers it, so that case returns above.
    if (m_pickBusy)
        set(m_pickAgain, true);
    else
        runPick(PickOccasion::afterPlan);
}

double CloudAnalysisController::unplannedSpeech(const OpportunityState& state) const
{
    double total = 0;
    const LatestSourceIndex latest(state);
    // Sums the capture seconds of finalized, non-echo, allowed sources of this opportunity that
    // still have an unanalysed piece. A source without both uptimes, or whose start isn't before
    // its end, adds nothing; one captured from 12.0 to 19.5 adds 7.5.
    for (const Source* source : latest.ordered()) {
        if (!source->finalized || source->probableEcho == true || source->opportunityID != state.id
            || !m_allowedIDs.contains(source->id))
            continue;
        if (!source->captureStartUptime || !source->captureEndUptime
            || *source->captureStartUptime >= *source->captureEndUptime)
            continue;
        if (AnalysisWindow::hasUnanalysedPiece(state, *source))
            total += *source->captureEndUptime - *source->captureStartUptime;
    }
    return total;
}

void CloudAnalysisController::requestThinker(ThinkerRequest request)
{
    const bool rebuild = request == ThinkerRequest::rebuildPlan;
    if (!m_enabled || m_laneMode != CoachingMode::fastAndThinker || m_analysisBlocked)
        return;
    const AppModelServices* services = model();
    if (!services)
        return;
    const auto state = services->state();
    if (state->phase != ProcessingPhase::active)
        return;
    // A rebuild needs speech newer than the last plan's key; otherwise the request is ignored.
    if (rebuild) {
        const auto key = newestSpeechKey(*state, m_allowedIDs);
        if (!key || m_lastPlanKey == key)
            return;
        set(m_rebuildWanted, true);
    }
    abandonDeep();
    // An idle controller runs an update now. When busy or debouncing, only queueWhenBusy is
    // remembered; a rebuild keeps just its m_rebuildWanted flag.
    if (!m_busy && !m_debounce.active())
        run(Pass::update);
    else if (request == ThinkerRequest::queueWhenBusy)
        set(m_thinkerQueued, true);
}

void CloudAnalysisController::schedulePick()
{
    if (!m_enabled || m_laneMode != CoachingMode::fastAndThinker || m_pickBlocked)
        return;
    // Unlike the main lane, new speech cancels a running pick and starts a fresh debounced one;
    // the new ticket makes the cancelled pick end silently.
    if (m_pickBusy) {
        m_pickToken = newTicket();
        if (m_pickTask)
            m_pickTask->cancel();
        m_pickTask.reset();
        set(m_pickBusy, false);
        set(m_pickAgain, false);
    }
    if (m_pickDebounce.active())
        return;
    const std::uint64_t ticket = m_pickToken;
    m_pickDebounce = m_env.scheduler->start(debounceDelay, this, [this, ticket] {
        m_pickDebounce = TimerHandle();
        if (m_pickToken == ticket)
            runPick(PickOccasion::onItsOwn);
    });
}

void CloudAnalysisController::armLull()
{
    // Reassigning the handle replaces any pending lull timer.
    m_lullTimer = m_env.scheduler->start(m_lullDelay, this, [this] { lullFired(); });
}

void CloudAnalysisController::lullFired()
{
    m_lullTimer = TimerHandle();
    const AppModelServices* services = model();
    if (!m_enabled || !services)
        return;
    const auto state = services->state();
    if (state->phase != ProcessingPhase::active
        || !AnalysisWindow::next(*state, m_allowedIDs, analysisWindowCharacters))
        return;
    // While speech continues the lull is rearmed; once quiet with analysis pending, the thinker is
    // asked.
    if (state->activity != Activity::quiet) {
        armLull();
        return;
    }
    requestThinker(ThinkerRequest::queueWhenBusy);
}

std::optional<AnalysisWindow> CloudAnalysisController::recentWindow(
    const std::vector<Source>& sources) const
{
    std::deque<Source> taken;
    std::int64_t used = 0;
    // Walks sources and their pieces newest first, taking each piece that still fits in
    // analysisWindowCharacters. A piece too long is skipped, but shorter older ones may still fit:
    // with a limit of 100 and pieces of 60, 50 and 30 newest first, 60 and 30 are taken.
    for (auto source = sources.rbegin(); source != sources.rend(); ++source) {
        if (source->probableEcho == true)
            continue;
        const auto pieces = AnalysisWindow::pieces(*source);
        for (auto piece = pieces.rbegin(); piece != pieces.rend(); ++piece) {
            const std::int64_t length = characters(piece->source.text);
            if (used + length > analysisWindowCharacters)
                continue;
            used += length;
            // push_front restores oldest-first order in the window.
            taken.push_front(piece->source);
        }
    }
    if (taken.empty())
        return std::nullopt;
    AnalysisWindow window;
    window.sources.assign(taken.begin(), taken.end());
    return window;
}

} // namespace norvail

#include "moc_analysis_controller.cpp"
