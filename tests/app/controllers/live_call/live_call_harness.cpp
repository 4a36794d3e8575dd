/*
 * Implements the recording fakes and the harness that runs the real model with the real capture
 * live call controller over the fixture's clocks, scheduler, settings and ids. Each factory make
 * method creates one controller, keeps a raw pointer to it for the tests and returns ownership to
 * its caller, so the constructor reads `factory.analysis` only after `fixture.load()`.
 * RecordingAnalysis writes each call into an optional journal and can park `finalize` coroutines
 * until `releaseFinalize` or `cancel` resumes them. RecordingDrafts builds a scope from the
 * analysis's allowed ids, and RecordingDiagnostics forwards every call to a real diagnostics
 * controller while keeping counts and copies.
 */
#include "tests/app/controllers/live_call/live_call_harness.h"

#include "core/review/latest_sources.h"
#include "platform/settings/settings_keys.h"
#include "platform/storage/storage_folder.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace norvail::test {

void RecordingAnalysis::authorize(AppModelServices&, std::set<std::string> ids,
    std::string sessionID, std::optional<CoachingMode> mode)
{
    note("authorize");
    // Copied before `ids` is moved into the record below; each authorization replaces the allowed
    // set rather than adding to it.
    m_allowed = ids;
    authorizations.push_back({ std::move(ids), std::move(sessionID), mode });
}

void RecordingAnalysis::enqueue(const std::string& sourceID)
{
    note("enqueue");
    // A queued line joins what the call's requests may carry.
    m_allowed.insert(sourceID);
    enqueued.push_back(sourceID);
}

QCoro::Task<> RecordingAnalysis::finalize(double timeoutSeconds)
{
    note("finalize");
    finalizations.push_back(timeoutSeconds);
    // The call is noted and recorded before the hold, so tests see it even while the coroutine
    // stays suspended.
    if (holdFinalize) {
        // `await_ready` always answers false, so the coroutine always suspends and its handle
        // waits in `m_heldFinalizations`.
        struct Parked {
            std::vector<std::coroutine_handle<>>& parked;
            bool await_ready() const noexcept { return false; }
            void await_suspend(std::coroutine_handle<> handle) { parked.push_back(handle); }
            void await_resume() const noexcept { }
        };
        Parked parked { m_heldFinalizations };
        co_await parked;
    }
}

void RecordingAnalysis::releaseFinalize()
{
    // Cleared first, so any later `finalize` returns at once instead of parking.
    holdFinalize = false;
    // `std::exchange` empties the list before any handle is resumed, so each parked handle is
    // resumed once.
    for (std::coroutine_handle<> handle : std::exchange(m_heldFinalizations, {}))
        resumeLater(handle);
}

void RecordingAnalysis::cancel()
{
    note("cancel");
    // Unlike `releaseFinalize`, this leaves `holdFinalize` set, so a `finalize` after a cancel
    // parks again.
    ++cancels;
    // A cancelled final pass returns.
    for (std::coroutine_handle<> handle : std::exchange(m_heldFinalizations, {}))
        resumeLater(handle);
}

std::optional<DraftScope> RecordingDrafts::scope(
    AppModelServices& model, AnalysisController& ai, std::optional<std::string> sessionID) const
{
    scopeRequests.push_back(sessionID);
    // The request is recorded even when no scope comes back: without a call id, or with nothing
    // allowed, the answer is empty.
    if (!sessionID || ai.allowedIDs().empty())
        return std::nullopt;
    DraftScope scope;
    scope.opportunityID = model.state()->id;
    scope.sessionID = *sessionID;
    scope.allowedIDs = ai.allowedIDs();
    scope.provider = model.provider();
    scope.model = model.providerModel();
    return scope;
}

RecordingDiagnostics::RecordingDiagnostics(DiagnosticsEnvironment environment)
    : real(std::move(environment))
{
    // Re-emits the real controller's `changed` signal as this object's own, so listeners connected
    // to the wrapper hear it.
    connect(&real, &DiagnosticsController::changed, this, &DiagnosticsController::changed);
}

std::vector<double> RecordingDiagnostics::named(std::string_view metric) const
{
    std::vector<double> values;
    for (const TimingSample& sample : real.samples())
        if (sample.metric == metric)
            values.push_back(sample.seconds);
    return values;
}

std::unique_ptr<AnalysisController> LiveCallFactory::makeAnalysis()
{
    auto made = std::make_unique<RecordingAnalysis>();
    analysis = made.get();
    return made;
}

std::unique_ptr<LiveCallController> LiveCallFactory::makeLiveCall()
{
    LiveCallEnvironment environment;
    environment.preferences = &fixture->settings();
    environment.scheduler = &fixture->scheduler();
    environment.wallClock = &fixture->wallClock();
    environment.captureClock = &fixture->captureClock();
    environment.ids = &fixture->ids();
    // Counts each adapter request; a test-supplied `makeAdapter` takes precedence over the
    // fixture's scripted adapter.
    environment.makeAdapter = [this]() -> std::shared_ptr<CaptureAdapter> {
        ++adaptersMade;
        if (makeAdapter)
            return makeAdapter();
        return fixture->captureAdapter();
    };
    auto made = std::make_unique<CaptureLiveCallController>(std::move(environment));
    live = made.get();
    return made;
}

std::unique_ptr<DiagnosticsController> LiveCallFactory::makeDiagnostics()
{
    auto made = std::make_unique<RecordingDiagnostics>(
        DiagnosticsEnvironment { .wallClock = &fixture->wallClock(),
            .captureClock = &fixture->captureClock(),
            .storageFolder = [] { return storageFolder(); } });
    diagnostics = made.get();
    return made;
}

std::unique_ptr<DraftController> LiveCallFactory::makeDrafts()
{
    auto made = std::make_unique<RecordingDrafts>();
    drafts = made.get();
    return made;
}

LiveCallHarness::LiveCallHarness()
    : LiveCallHarness(Options {})
{
}

LiveCallHarness::LiveCallHarness(Options options)
{
    factory.fixture = &fixture;
    // The key and provider setting are written before `fixture.load()`, so they are in place when
    // the model loads; with `keySaved` false only the provider is chosen.
    if (options.cloudReady) {
        if (options.keySaved)
            fixture.keys().store(AIProvider::anthropic);
        fixture.settings().setText(SettingsKeys::aiProvider, "anthropic");
    }
    fixture.load();
    factory.analysis->journal = &journal;
    // In demo mode no opportunity is created, so the state stays on the demo.
    if (!options.demo)
        fixture.run(model().createOpportunity("Acme", "Intake", options.language));
    if (options.cloudReady) {
        UsagePolicy policy;
        policy.inputPerMillion = 1;
        policy.outputPerMillion = 5;
        policy.ratesConfirmed = true;
        policy.confirmedModelID
            = options.ratesModel.empty() ? model().providerModel() : options.ratesModel;
        policy.confirmedProviderID = "anthropic";
        policy.rateValidUntil
            = fixture.wallClock().now() + (options.ratesExpired ? -60.0 : 86'400.0 * 30);
        ai().setPolicy(policy);
    }
}

void LiveCallHarness::start(bool cloud, bool meeting, bool microphone)
{
    // Starts from the current configuration so fields other than the two channels keep their
    // values.
    CaptureConfiguration configuration = live().configuration();
    configuration.meeting = meeting;
    configuration.microphone = microphone;
    live().setConfiguration(configuration);
    live().setCloudEnabled(cloud);
    live().setNoticeConfirmed(true);
    fixture.run(live().start(model()));
}

void LiveCallHarness::launchHeld(QCoro::Task<> task)
{
    launch(std::move(task));
    spin();
}

void LiveCallHarness::spin()
{
    fixture.settle([](const ManualExecutor&) { return false; });
}

std::vector<Source> LiveCallHarness::lines(Channel channel)
{
    std::vector<Source> found;
    for (const Source& source : latestSources(*state()))
        if (source.channel == channel)
            found.push_back(source);
    return found;
}

Source LiveCallHarness::line(const std::string& text)
{
    for (const Source& source : latestSources(*state()))
        if (source.text == text)
            return source;
    // The first latest source whose text matches exactly is returned; with no match the test fails
    // through this exception.
    throw std::logic_error("no line " + text);
}

std::vector<CallSession> LiveCallHarness::sessions()
{
    // An opportunity without a sessions list reads as no sessions.
    return state()->sessions.value_or(std::vector<CallSession> {});
}

CaptureEvent transcript(std::string text, Channel channel, double startUptime, double endUptime)
{
    return CaptureEvent { CaptureEvent::Transcript {
        std::move(text), channel, startUptime, endUptime } };
}

CaptureEvent partial(std::string text, Channel channel)
{
    return CaptureEvent { CaptureEvent::Partial { std::move(text), channel } };
}

} // namespace norvail::test
