/*
 * Tests the live call controller through LiveCallHarness, whose capture, analysis, draft and
 * diagnostics objects record what the controller asks of them and let a test feed capture events
 * by hand. Each test builds a harness and starts a call, either with harness.start or with
 * live.start. It then pushes transcripts, partials, meters, gaps or failures. It settles the
 * fixture so pending coroutines finish, and then asserts on status text, saved sessions and lines,
 * and the recorders' counters. Refusals are checked by comparing an Observed snapshot taken before
 * and after. Anything that depends on time is driven by advancing the fixture's scheduler or
 * capture clock explicitly, so hold and echo windows are exact.
 */
#include "app/values/workspace_page.h"
#include "platform/settings/settings_keys.h"
#include "tests/app/controllers/live_call/live_call_harness.h"
#include "tests/support/qt/qt_test_registry.h"
#include "tests/support/sample_preparation.h"

#include <QSignalSpy>
#include <QTest>
#include <algorithm>

namespace norvail {

using test::LiveCallHarness;
using test::partial;
using test::transcript;

namespace {

// Expected status for two separate refusals: an unconfirmed participant notice and a configuration
// with neither meeting nor microphone selected.
constexpr const char* noticeText = "Confirm participant notice and select at least one source.";
// Expected status when a cloud start lacks a saved key, has rates saved for a different model, or
// has expired rates.
constexpr const char* claudeText = "Save a Claude key and confirm this provider and model’s budget "
                                   "rates in Settings, or choose local-only coaching.";
// Status after a successful start with cloud coaching off. Several tests compare against it to
// confirm that capture is listening.
constexpr const char* localListening = "Listening · local speech and coaching only";
// Long enough for the echo test: it judges lines of four words or more.

// What a refused start must leave exactly as it was.
struct Observed {
    // Status text is part of the snapshot, so a refusal that only rewrote the message would still
    // fail the comparison.
    std::string status;
    // The controller's state flags, read back from the controller's accessors.
    bool engaged, running, paused, preparing, startupPending, ending;
    // Counts of saved sessions, capture starts and cloud authorizations. A refused start that got
    // partway would raise at least one of these.
    std::size_t sessions, captureStarts, authorizations;
    int diagnosticsResets;
    // Defaulted memberwise equality, so one comparison checks every field at once.
    bool operator==(const Observed&) const = default;
};

// Reads every observable effect of a start, taken from the controller and from the harness
// recorders, into one comparable value.
Observed observe(LiveCallHarness& harness)
{
    auto& live = harness.live();
    return { live.status(), live.engaged(), live.running(), live.paused(), live.preparing(),
        live.startupPending(), live.ending(), harness.sessions().size(),
        harness.capture().starts().size(), harness.ai().authorizations.size(),
        harness.diagnostics().resets };
}

// The model's services through an object that is not a QObject, as an embedding may give them.
// While `unsaved` holds a reason, every command fails as a save that failed for it, as on a full
// disk, and nothing reaches the model.
class PlainServices final : public AppModelServices {
public:
    // Keeps only a reference, so the wrapped model must outlive this object. Tests build it on the
    // stack next to the harness.
    explicit PlainServices(AppModelServices& model)
        : m_model(model)
    {
    }
    std::shared_ptr<const OpportunityState> state() const override { return m_model.state(); }
    bool ready() const override { return m_model.ready(); }
    // Routes through submit so the unsaved failure also applies to callers that use the
    // bool-returning send.
    QCoro::Task<bool> send(Command command) override
    {
        const SendResult result = co_await submit(std::move(command));
        co_return result.applied;
    }
    // With unsaved set, returns a failed result carrying that reason and never calls the model. So
    // the model's state stays where it was before the failure.
    QCoro::Task<SendResult> submit(Command command) override
    {
        if (unsaved)
            co_return SendResult { false, unsaved };
        const bool applied = co_await m_model.send(std::move(command));
        co_return SendResult { applied, std::nullopt };
    }
    // Passes the model's task straight through without awaiting it here.
    QCoro::Task<> refreshCue(std::optional<Checkpoint> focus, CueRequest request) override
    {
        return m_model.refreshCue(focus, request);
    }
    AIProvider provider() const override { return m_model.provider(); }
    std::string providerModel() const override { return m_model.providerModel(); }
    std::string providerWorkspaceID() const override { return m_model.providerWorkspaceID(); }
    bool hasAPIKey() const override { return m_model.hasAPIKey(); }
    AnalysisController& ai() const override { return m_model.ai(); }
    LiveCallController& live() const override { return m_model.live(); }
    DraftController& drafts() const override { return m_model.drafts(); }
    PrepareController& prepare() const override { return m_model.prepare(); }
    DiagnosticsController& diagnostics() const override { return m_model.diagnostics(); }
    EvaluationController& evaluation() const override { return m_model.evaluation(); }
    ConsentStore& consent() const override { return m_model.consent(); }
    void cancelAnalysis() override { m_model.cancelAnalysis(); }
    bool cloudStarting() const override { return m_model.cloudStarting(); }
    WorkspacePage page() const override { return m_model.page(); }
    void setPage(WorkspacePage page) override { m_model.setPage(page); }
    const std::optional<std::string>& error() const override { return m_model.error(); }
    void setError(std::optional<std::string> text) override { m_model.setError(std::move(text)); }
    QCoro::Task<> begin() override { return m_model.begin(); }

    // Public so a test can switch save failures on and off mid-call. Resetting it lets later
    // commands reach the model again.
    std::optional<std::string> unsaved;

private:
    // Every override except send and submit forwards to this model unchanged.
    AppModelServices& m_model;
};

} // namespace

// Qt test object. Each private slot is one test, and each slot with a _data partner runs once per
// row that its partner adds.
class LiveCallControllerTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void silentRefusalsChangeNothing_data();
    void silentRefusalsChangeNothing();
    void refusalsWithAStatus_data();
    void refusalsWithAStatus();
    void aLocalStartSavesTheSessionAndOpensCapture_data();
    void aLocalStartSavesTheSessionAndOpensCapture();
    void aCloudStartAuthorizesTheCallScope();
    void aStartThroughServicesThatAreNoQObjectRuns();
    void theOpeningQuestionIsShownAndNotedWhenTheModelMaySeeIt_data();
    void theOpeningQuestionIsShownAndNotedWhenTheModelMaySeeIt();
    void aRefusedStartSaveLeavesNothingBehind();
    void endDuringTheStartSaveKeepsCaptureClosed();
    void microphoneSelection();
    void stopOrEndWhileCaptureStartsStartsNoConsumer_data();
    void stopOrEndWhileCaptureStartsStartsNoConsumer();
    void aCaptureThatCannotStartEndsTheCallOnTheLivePage();
    void microphoneLinesAreHandedOverByCallKind_data();
    void microphoneLinesAreHandedOverByCallKind();
    void anEchoLineIsSavedFlaggedAndNeverCoached_data();
    void anEchoLineIsSavedFlaggedAndNeverCoached();
    void partialTextAndLatencySamples();
    void gapsFailuresAndTheStreamEnd();
    void anotherOpportunityOpenedDuringASaveEndsTheConsumer();
    void aLineThatCannotBeSavedTakesTheCallOffTheRecord();
    void aHeldLineIsReleasedByItsHoldOrByAMeetingLine();
    void aMeetingLineMarksRecentRepeats_data();
    void aMeetingLineMarksRecentRepeats();
};

// Seven states in which a second start must be ignored without a status change. Demo is the only
// one that needs no prior action.
void LiveCallControllerTest::silentRefusalsChangeNothing_data()
{
    QTest::addColumn<QString>("situation");
    for (const char* situation :
        { "engaged", "paused", "preparing", "saving", "pausing", "ending", "demo" })
        QTest::newRow(situation) << QString(situation);
}

// Puts the controller into the named state, snapshots it, launches a second start, and requires
// the snapshot to be unchanged.
void LiveCallControllerTest::silentRefusalsChangeNothing()
{
    QFETCH(QString, situation);
    LiveCallHarness harness(LiveCallHarness::Options { .demo = situation == "demo" });
    auto& live = harness.live();
    // The notice is confirmed so the refusal comes from the busy state and not from the
    // missing-notice check.
    live.setNoticeConfirmed(true);
    // These four states need a running call first: engaged and paused directly, pausing and ending
    // because they interrupt one.
    if (situation == "engaged" || situation == "paused" || situation == "pausing"
        || situation == "ending")
        harness.start();
    if (situation == "paused")
        harness.fixture.run(live.pause());
    // Pausing and ending are launched through launchHeld so the second start arrives while the
    // pause or end is still in progress.
    if (situation == "pausing")
        harness.launchHeld(live.pause());
    if (situation == "ending")
        harness.launchHeld(live.end(RunEnding::finalize));
    // Saving: the first start stays in flight during its save, and the second one must not add a
    // session.
    if (situation == "saving")
        harness.launchHeld(live.start(harness.model()));
    // Holding the capture start keeps the controller in preparing after settle. The QVERIFY
    // confirms the state was reached before the snapshot.
    if (situation == "preparing") {
        harness.capture().holdStart();
        launch(live.start(harness.model()));
        harness.fixture.settle();
        QVERIFY(live.preparing());
    }

    const Observed before = observe(harness);
    harness.launchHeld(live.start(harness.model()));
    QVERIFY(observe(harness) == before);
    // Releasing the held capture and settling lets any pending work finish, so a late second
    // session would be counted below.
    harness.capture().releaseStart();
    harness.fixture.settle();
    // Only the first start ever saved a session.
    QVERIFY(harness.sessions().size() <= 1);
}

// Each row breaks exactly one condition for a cloud start. The first two expect the notice status,
// the last three the key-and-rates status.
void LiveCallControllerTest::refusalsWithAStatus_data()
{
    QTest::addColumn<bool>("notice");
    QTest::addColumn<bool>("sources");
    QTest::addColumn<bool>("keySaved");
    QTest::addColumn<QString>("ratesModel");
    QTest::addColumn<bool>("expired");
    QTest::addColumn<QString>("status");

    QTest::newRow("notice not confirmed") << false << true << true << "" << false << noticeText;
    QTest::newRow("no source") << true << false << true << "" << false << noticeText;
    QTest::newRow("no key") << true << true << false << "" << false << claudeText;
    QTest::newRow("rates of another model")
        << true << true << true << "claude-other" << false << claudeText;
    QTest::newRow("expired rates") << true << true << true << "" << true << claudeText;
}

// Each refused start must set the expected status and save no session. It must also leave capture
// unopened and the controller not engaged.
void LiveCallControllerTest::refusalsWithAStatus()
{
    QFETCH(bool, notice);
    QFETCH(bool, sources);
    QFETCH(bool, keySaved);
    QFETCH(QString, ratesModel);
    QFETCH(bool, expired);
    QFETCH(QString, status);
    // cloudReady is set so the only faults are the ones the row introduces. An empty ratesModel
    // appears to mean the rates match the chosen model.
    LiveCallHarness harness(LiveCallHarness::Options { .cloudReady = true,
        .keySaved = keySaved,
        .ratesModel = ratesModel.toStdString(),
        .ratesExpired = expired });
    auto& live = harness.live();
    CaptureConfiguration configuration = live.configuration();
    // Meeting and microphone are set together, so the no-source row turns off both inputs at once.
    configuration.meeting = sources;
    configuration.microphone = sources;
    live.setConfiguration(configuration);
    live.setCloudEnabled(true);
    live.setNoticeConfirmed(notice);
    harness.fixture.run(live.start(harness.model()));
    QCOMPARE(QString::fromStdString(live.status()), status);
    QVERIFY(!live.engaged());
    QVERIFY(harness.sessions().empty());
    QVERIFY(harness.capture().starts().empty());
}

// The description column is the expected sourceDescription of the saved session. With the meeting
// input off, the process name is left out and only the microphone suffix remains.
void LiveCallControllerTest::aLocalStartSavesTheSessionAndOpensCapture_data()
{
    QTest::addColumn<bool>("meeting");
    QTest::addColumn<bool>("microphone");
    QTest::addColumn<bool>("labelSpeakers");
    QTest::addColumn<bool>("spanish");
    QTest::addColumn<QString>("description");

    QTest::newRow("meeting and microphone")
        << true << true << true << false << "Confera + microphone";
    QTest::newRow("meeting only, speakers unlabelled")
        << true << false << false << false << "Confera";
    QTest::newRow("microphone only, Spanish") << false << true << true << true << " + microphone";
}

// Checks everything a local-only start does: it saves one session, switches the record to manual
// and active, and cancels the analysis and draft work already running. It also resets diagnostics
// once and opens capture with the language's locale.
void LiveCallControllerTest::aLocalStartSavesTheSessionAndOpensCapture()
{
    QFETCH(bool, meeting);
    QFETCH(bool, microphone);
    QFETCH(bool, labelSpeakers);
    QFETCH(bool, spanish);
    QFETCH(QString, description);
    LiveCallHarness harness(
        LiveCallHarness::Options { .language = spanish ? Language::spanish : Language::english });
    auto& live = harness.live();
    // Baselines are read before the start because the harness may already have cancelled work
    // during setup. Only the increment of one is asserted.
    const int analysisCancels = harness.ai().cancels;
    const int draftCancels = harness.drafts().cancels;
    // The process name is what the session's source description is built from in the rows that
    // capture the meeting.
    live.setSelectedProcessName("Confera");
    live.setLabelSpeakers(labelSpeakers);
    // The spy is attached before the start so every changed signal emitted during startup is
    // counted.
    QSignalSpy changes(&live, &LiveCallController::changed);
    harness.start(/*cloud=*/false, meeting, microphone);

    QVERIFY(changes.count() > 0);
    QVERIFY(live.engaged());
    QVERIFY(live.running());
    QVERIFY(!live.preparing());
    QCOMPARE(live.status(), std::string(localListening));
    const std::vector<CallSession> sessions = harness.sessions();
    QCOMPARE(sessions.size(), std::size_t { 1 });
    QCOMPARE(QString::fromStdString(sessions[0].sourceDescription), description);
    QCOMPARE(sessions[0].speakersDeclared, std::optional<bool>(labelSpeakers));
    QVERIFY(sessions[0].noticeConfirmed);
    QVERIFY(!sessions[0].cloudEnabled);
    QCOMPARE(live.activeSessionID(), std::optional<std::string>(sessions[0].id));
    QCOMPARE(harness.state()->mode, ProcessingMode::manual);
    QCOMPARE(harness.state()->phase, ProcessingPhase::active);
    // Local-only: nothing is authorized; the other controllers' work was cancelled first.
    QVERIFY(harness.ai().authorizations.empty());
    QVERIFY(harness.ai().shown.empty());
    QCOMPARE(harness.ai().cancels, analysisCancels + 1);
    QCOMPARE(harness.drafts().cancels, draftCancels + 1);
    QCOMPARE(harness.diagnostics().resets, 1);
    // No brief was prepared, so no opening question was shown.
    QVERIFY(!harness.state()->cue || harness.state()->cue->origin != CueOrigin::opening);
    QCOMPARE(harness.capture().starts().size(), std::size_t { 1 });
    // The locale is asserted both for the capture start request and for the stored configuration,
    // so they cannot drift apart.
    const std::string locale = spanish ? "es-MX" : "en-US";
    QCOMPARE(harness.capture().starts()[0].localeIdentifier, locale);
    QCOMPARE(live.configuration().localeIdentifier, locale);
    // One speech adapter per start. The refused-save test expects zero.
    QCOMPARE(harness.factory.adaptersMade, 1);
}

// Runs a start through PlainServices, which is not a QObject, and checks that the echo rule still
// works for lines saved through it.
void LiveCallControllerTest::aStartThroughServicesThatAreNoQObjectRuns()
{
    LiveCallHarness harness;
    auto& live = harness.live();
    live.setNoticeConfirmed(true);
    PlainServices services(harness.model());
    harness.fixture.run(live.start(services));

    QVERIFY(live.engaged());
    QVERIFY(live.running());
    QCOMPARE(live.status(), std::string(localListening));
    QCOMPARE(harness.sessions().size(), std::size_t { 1 });
    QCOMPARE(harness.capture().starts().size(), std::size_t { 1 });

    // Lines are saved through those services, and an echo is still recognised.
    harness.capture().push(transcript(test::leadWords, Channel::meeting, 990, 993));
    harness.fixture.settle();
    // The microphone copy starts 0.2 s and ends 0.4 s after the meeting line with the same words,
    // so it is flagged as a probable echo.
    harness.capture().push(transcript(test::leadWords, Channel::microphone, 990.2, 993.4));
    harness.fixture.settle();
    QCOMPARE(harness.lines(Channel::meeting).size(), std::size_t { 1 });
    QCOMPARE(harness.lines(Channel::microphone).at(0).probableEcho, std::optional<bool>(true));
    QCOMPARE(live.echoLines(), std::int64_t { 1 });
}

// Runs twice, without and with existing notes, because the authorization's id set is the only
// thing that changes.
void LiveCallControllerTest::aCloudStartAuthorizesTheCallScope()
{
    for (const bool includeNotes : { false, true }) {
        LiveCallHarness harness(LiveCallHarness::Options { .cloudReady = true });
        auto& model = harness.model();
        // A call is started, a note is added and the call is stopped, so the opportunity holds one
        // finalized note before the live call begins.
        QVERIFY(harness.fixture.run(model.send(commands::Start { ProcessingMode::manual })));
        Source note = makeSource(harness.state()->id, 1, "Intake runs on paper forms.",
            Channel::note, SourceFinality::finalized, harness.fixture.wallClock().now(), "NOTE-1");
        QVERIFY(harness.fixture.run(model.send(commands::Source { note })));
        QVERIFY(harness.fixture.run(model.send(commands::Stop {})));

        harness.live().setIncludeExistingNotes(includeNotes);
        harness.start(/*cloud=*/true);
        QCOMPARE(harness.state()->mode, ProcessingMode::cloud);
        QCOMPARE(harness.ai().authorizations.size(), std::size_t { 1 });
        const auto& authorization = harness.ai().authorizations[0];
        // The authorization is tied to the newly saved session.
        QCOMPARE(authorization.sessionID, *harness.live().activeSessionID());
        // The authorization carries no mode.
        QVERIFY(!authorization.mode);
        // Note ids are authorized only when the user chose to include existing notes. Otherwise
        // the set is empty.
        QCOMPARE(authorization.ids,
            includeNotes ? std::set<std::string> { "NOTE-1" } : std::set<std::string> {});
        QCOMPARE(harness.live().status(),
            std::string("Listening · local speech → Claude text analysis"));
        QVERIFY(harness.sessions().back().cloudEnabled);
    }
}

// The opening question is always shown, but it is recorded as seen by the model only on a cloud
// call that includes the notes.
void LiveCallControllerTest::theOpeningQuestionIsShownAndNotedWhenTheModelMaySeeIt_data()
{
    QTest::addColumn<bool>("cloud");
    QTest::addColumn<bool>("includeNotes");
    QTest::addColumn<bool>("noted");
    QTest::newRow("local-only") << false << false << false;
    QTest::newRow("cloud without the notes") << true << false << false;
    QTest::newRow("cloud with the notes") << true << true << true;
}

// A brief with opening questions is prepared from two notes before the call. That brief is the
// source of the opening cue.
void LiveCallControllerTest::theOpeningQuestionIsShownAndNotedWhenTheModelMaySeeIt()
{
    QFETCH(bool, cloud);
    QFETCH(bool, includeNotes);
    QFETCH(bool, noted);
    LiveCallHarness harness(LiveCallHarness::Options { .cloudReady = true });
    auto& model = harness.model();
    QVERIFY(harness.fixture.run(model.send(commands::Start { ProcessingMode::manual })));
    const Date now = harness.fixture.wallClock().now();
    for (const auto& [id, text] : { std::pair { "NOTE-1", test::preparationNoteText },
             std::pair { "NOTE-2", test::ownerNoteText } })
        QVERIFY(harness.fixture.run(model.send(commands::Source { makeSource(
            harness.state()->id, 1, text, Channel::note, SourceFinality::finalized, now, id) })));
    const PrepareBrief brief = test::briefFor(*harness.state(), test::sampleOpeningQuestions());
    QVERIFY(harness.fixture.run(model.send(commands::PrepareQuestions { brief })));
    QVERIFY(harness.fixture.run(model.send(commands::Stop {})));

    harness.live().setIncludeExistingNotes(includeNotes);
    harness.start(cloud);
    const std::optional<Cue>& cue = harness.state()->cue;
    QVERIFY(cue.has_value());
    QCOMPARE(cue->origin, std::optional<CueOrigin>(CueOrigin::opening));
    // shown lists what the analysis side was told the model saw. Local-only calls and cloud calls
    // without notes must leave it empty.
    QCOMPARE(harness.ai().shown,
        noted ? std::vector<std::string> { cue->text } : std::vector<std::string> {});
    QVERIFY(harness.live().running());
}

// Provokes a failed save of the start and checks that nothing is left behind: no session, no
// capture, no adapter and no pending startup.
void LiveCallControllerTest::aRefusedStartSaveLeavesNothingBehind()
{
    LiveCallHarness harness;
    // A record still finalizing an earlier call refuses a new one.
    QVERIFY(harness.fixture.run(harness.model().send(commands::EndCall {})));
    harness.start();
    auto& live = harness.live();
    QCOMPARE(live.status(),
        std::string("Could not save call startup. Capture did not begin; start again explicitly."));
    QVERIFY(!live.engaged() && !live.preparing() && !live.running() && !live.paused());
    QVERIFY(!live.startupPending());
    QVERIFY(!live.activeSessionID());
    QVERIFY(harness.capture().starts().empty());
    QCOMPARE(harness.factory.adaptersMade, 0);
    QVERIFY(harness.sessions().empty());
}

// An end that arrives while the start is still saving wins. Capture never opens, the record ends
// stopped without a final analysis pass, and the page moves to afterCall.
void LiveCallControllerTest::endDuringTheStartSaveKeepsCaptureClosed()
{
    LiveCallHarness harness;
    auto& live = harness.live();
    live.setNoticeConfirmed(true);
    harness.launchHeld(live.start(harness.model()));
    QVERIFY(live.startupPending());
    harness.launchHeld(live.end(RunEnding::finalize));
    harness.fixture.settle();
    QVERIFY(harness.capture().starts().empty());
    QVERIFY(!live.engaged());
    QCOMPARE(harness.state()->phase, ProcessingPhase::stopped);
    QVERIFY(harness.ai().finalizations.empty());
    QCOMPARE(harness.model().page(), WorkspacePage::afterCall);
    QCOMPARE(live.status(), std::string("Call ended · review observations and recap"));
}

// Walks microphone selection through a stored setting, a repeated value, clearing, refusal while
// running, and refusal with the microphone off. It then checks that a rebuilt controller restores
// the selection.
void LiveCallControllerTest::microphoneSelection()
{
    LiveCallHarness harness;
    auto& live = harness.live();
    auto& settings = harness.fixture.settings();
    QSignalSpy changes(&live, &LiveCallController::changed);

    live.selectMicrophone("USB-1");
    QCOMPARE(live.microphoneSelection(), std::optional<std::string>("USB-1"));
    QCOMPARE(settings.text(SettingsKeys::microphoneDeviceUID), std::optional<std::string>("USB-1"));
    // One changed signal for the first selection. The repeated selection below must not add
    // another.
    QCOMPARE(changes.count(), 1);

    // The same device again stores nothing.
    settings.setText(SettingsKeys::microphoneDeviceUID, "written elsewhere");
    live.selectMicrophone("USB-1");
    QCOMPARE(settings.text(SettingsKeys::microphoneDeviceUID),
        std::optional<std::string>("written elsewhere"));
    QCOMPARE(changes.count(), 1);

    // None goes back to the default input and removes the stored value.
    live.selectMicrophone(std::nullopt);
    QVERIFY(!live.microphoneSelection());
    QVERIFY(!settings.text(SettingsKeys::microphoneDeviceUID));

    // Refused while capture runs, allowed again while paused.
    harness.start();
    live.selectMicrophone("USB-2");
    QVERIFY(!live.microphoneSelection());
    harness.fixture.run(live.pause());
    live.selectMicrophone("USB-2");
    QCOMPARE(live.microphoneSelection(), std::optional<std::string>("USB-2"));

    // Refused with the microphone off.
    CaptureConfiguration configuration = live.configuration();
    configuration.microphone = false;
    live.setConfiguration(configuration);
    live.selectMicrophone("USB-3");
    QCOMPARE(live.microphoneSelection(), std::optional<std::string>("USB-2"));
    QCOMPARE(settings.text(SettingsKeys::microphoneDeviceUID), std::optional<std::string>("USB-2"));

    // A new controller starts with the remembered device.
    harness.fixture.restart();
    (void)harness.fixture.model();
    QCOMPARE(harness.live().microphoneSelection(), std::optional<std::string>("USB-2"));
}

// A pause and an end both abandon a capture that is still starting. The row decides which one is
// used and whether the call stays engaged.
void LiveCallControllerTest::stopOrEndWhileCaptureStartsStartsNoConsumer_data()
{
    QTest::addColumn<bool>("ending");
    QTest::newRow("pause") << false;
    QTest::newRow("end") << true;
}

void LiveCallControllerTest::stopOrEndWhileCaptureStartsStartsNoConsumer()
{
    QFETCH(bool, ending);
    LiveCallHarness harness;
    auto& live = harness.live();
    // Holding the start keeps capture in its startup, so the pause or end lands while the
    // controller is preparing.
    harness.capture().holdStart();
    live.setNoticeConfirmed(true);
    launch(live.start(harness.model()));
    harness.fixture.settle();
    QVERIFY(live.preparing());
    if (ending)
        harness.fixture.run(live.end(RunEnding::finalize));
    else
        harness.fixture.run(live.pause());
    const std::size_t stopsBefore = harness.capture().stops().size();
    const int invalidationsBefore = harness.capture().invalidations();

    // The late stream is abandoned: nothing it carries is saved.
    harness.capture().push(transcript("late words from the stream", Channel::meeting, 990, 991));
    harness.capture().releaseStart();
    harness.fixture.settle();
    // The late stream is invalidated once and stopped once more. The stop flag is false, as it is
    // for every stop these tests inspect.
    QCOMPARE(harness.capture().invalidations(), invalidationsBefore + 1);
    QCOMPARE(harness.capture().stops().size(), stopsBefore + 1);
    QVERIFY(!harness.capture().stops().back());
    QVERIFY(harness.lines(Channel::meeting).empty());
    QVERIFY(!live.running());
    // A pause leaves the call engaged, while an end leaves it disengaged. Neither one runs a final
    // analysis.
    QCOMPARE(live.engaged(), !ending);
    QVERIFY(harness.ai().finalizations.empty());
}

// A capture that fails to start ends the call and switches to the live page. Its status joins the
// failure with the capture warning.
void LiveCallControllerTest::aCaptureThatCannotStartEndsTheCallOnTheLivePage()
{
    LiveCallHarness harness;
    harness.model().setPage(WorkspacePage::prepare);
    harness.model().setError(std::string("Earlier problem"));
    // Failure text and warning are set before the start. The expected status places the warning
    // after the failure text.
    harness.capture().failStart("No input device is available.");
    harness.capture().setWarning("The microphone was kept.");
    harness.start();
    auto& live = harness.live();
    QCOMPARE(live.status(),
        std::string("Could not start capture: No input device is available. The microphone was "
                    "kept."));
    QVERIFY(!live.engaged());
    QCOMPARE(harness.model().page(), WorkspacePage::live);
    QCOMPARE(harness.state()->phase, ProcessingPhase::stopped);
    // The session had already been saved before capture failed. So it exists and receives an end
    // time rather than being discarded.
    QVERIFY(harness.sessions().back().endedAt.has_value());
    QVERIFY(harness.ai().finalizations.empty());
}

// held means a microphone line waits before coaching. That only happens on a cloud call that also
// captures the meeting, where an echo may still appear.
void LiveCallControllerTest::microphoneLinesAreHandedOverByCallKind_data()
{
    QTest::addColumn<bool>("cloud");
    QTest::addColumn<bool>("meeting");
    QTest::addColumn<bool>("held");
    QTest::newRow("local-only") << false << true << false;
    QTest::newRow("cloud without meeting capture") << true << false << false;
    QTest::newRow("cloud with meeting capture") << true << true << true;
}

// A cloud call sends the microphone line to coaching either at once or after its hold, depending
// on meeting capture. A local-only call never sends it.
void LiveCallControllerTest::microphoneLinesAreHandedOverByCallKind()
{
    QFETCH(bool, cloud);
    QFETCH(bool, meeting);
    QFETCH(bool, held);
    LiveCallHarness harness(LiveCallHarness::Options { .cloudReady = true });
    harness.start(cloud, meeting);
    harness.capture().push(
        transcript("Our intake takes three days now", Channel::microphone, 995, 997));
    harness.fixture.settle();

    const std::vector<Source> saved = harness.lines(Channel::microphone);
    QCOMPARE(saved.size(), std::size_t { 1 });
    QCOMPARE(saved[0].speaker, std::optional<Speaker>(Speaker::consultant));
    QCOMPARE(saved[0].sessionID, harness.live().activeSessionID());
    // The capture end time is kept on the line, which gives echo matching a timestamp.
    QCOMPARE(saved[0].captureEndUptime, std::optional<double>(997));
    QVERIFY(!saved[0].probableEcho);
    const std::vector<std::string> atOnce
        = cloud && !held ? std::vector<std::string> { saved[0].id } : std::vector<std::string> {};
    QCOMPARE(harness.ai().enqueued, atOnce);

    // 1.2 s of scheduler time covers the hold. Per the held-line test, the line is queued between
    // 1.1 and 1.2 s after it is saved.
    harness.fixture.scheduler().advance(1.2);
    harness.fixture.settle();
    const std::vector<std::string> later
        = cloud ? std::vector<std::string> { saved[0].id } : std::vector<std::string> {};
    QCOMPARE(harness.ai().enqueued, later);
}

void LiveCallControllerTest::anEchoLineIsSavedFlaggedAndNeverCoached_data()
{
    QTest::addColumn<bool>("labelSpeakers");
    QTest::newRow("speakers declared") << true;
    QTest::newRow("speakers not declared") << false;
}

// An echo is saved with the echo flag but is never queued for coaching, either at once or after
// any hold. With speakers declared it gets the unknown speaker, otherwise no speaker.
void LiveCallControllerTest::anEchoLineIsSavedFlaggedAndNeverCoached()
{
    QFETCH(bool, labelSpeakers);
    LiveCallHarness harness(LiveCallHarness::Options { .cloudReady = true });
    harness.live().setLabelSpeakers(labelSpeakers);
    harness.start(/*cloud=*/true);
    harness.capture().push(transcript(test::leadWords, Channel::meeting, 990, 993));
    harness.fixture.settle();
    // Coaching queue size after the meeting line. The echo must not add to it now or after 2 s.
    const std::size_t queued = harness.ai().enqueued.size();
    // The spy is attached only around the echo, so it shows that the echo line emits no partial
    // change.
    QSignalSpy partials(&harness.live(), &LiveCallController::partialChanged);
    harness.capture().push(transcript(test::leadWords, Channel::microphone, 990.2, 993.4));
    harness.fixture.settle();

    const Source echo = harness.lines(Channel::microphone).at(0);
    QCOMPARE(echo.probableEcho, std::optional<bool>(true));
    QCOMPARE(echo.speaker,
        labelSpeakers ? std::optional<Speaker>(Speaker::unknown) : std::optional<Speaker>());
    QCOMPARE(harness.live().echoLines(), std::int64_t { 1 });
    QCOMPARE(harness.ai().enqueued.size(), queued);
    harness.fixture.scheduler().advance(2);
    harness.fixture.settle();
    QCOMPARE(harness.ai().enqueued.size(), queued);
    QCOMPARE(partials.count(), 0);
}

// Checks partial text handling and the two latency samples, using explicit clock steps. Worked
// numbers: with t = now, the partial "So" at t + 0.5 and a line spanning t - 0.25 to t + 1 give
// first provisional text 0.75 s after speech start. The final text at t + 1.5 arrives 0.5 s after
// speech end.
void LiveCallControllerTest::partialTextAndLatencySamples()
{
    LiveCallHarness harness;
    harness.start();
    auto& live = harness.live();
    auto& capture = harness.capture();
    auto& clock = harness.fixture.captureClock();
    const double now = clock.now();
    QSignalSpy partials(&live, &LiveCallController::partialChanged);
    QSignalSpy changes(&live, &LiveCallController::changed);

    // Punctuation alone replaces the text but starts no clock.
    capture.push(partial("…", Channel::meeting));
    harness.fixture.settle();
    QCOMPARE(live.partial(), std::string("…"));
    clock.advance(0.5);
    capture.push(partial("So", Channel::meeting));
    harness.fixture.settle();
    clock.advance(1);
    capture.push(transcript("So where does it stall", Channel::meeting, now - 0.25, now + 1));
    harness.fixture.settle();
    QVERIFY(live.partial().empty());
    // Three partial changes: the ellipsis, "So", and the clearing when the final line arrives.
    QCOMPARE(partials.count(), 3);
    QCOMPARE(harness.diagnostics().named("Speech start → first provisional text"),
        std::vector<double> { 0.75 });
    QCOMPARE(harness.diagnostics().named("Speech end → final text"), std::vector<double> { 0.5 });

    // A first partial before the line's start only gives the final-text sample.
    const double firstPartialAt = clock.now();
    capture.push(partial("Right", Channel::meeting));
    harness.fixture.settle();
    clock.advance(2);
    capture.push(transcript(
        "Right after that", Channel::meeting, firstPartialAt + 0.5, firstPartialAt + 1.5));
    harness.fixture.settle();
    QCOMPARE(harness.diagnostics().named("Speech start → first provisional text").size(),
        std::size_t { 1 });
    QCOMPARE(harness.diagnostics().named("Speech end → final text").size(), std::size_t { 2 });

    // Three hundred characters keep the last 240; levels notify only their own signal.
    std::string longText;
    for (int i = 0; i < 300; ++i)
        longText += i < 60 ? "é" : "a";
    QSignalSpy levels(&live, &LiveCallController::levelsChanged);
    const int changesBefore = changes.count();
    capture.push(partial(longText, Channel::microphone));
    // Two identical meter readings produce a single levelsChanged. The general changed count must
    // not move.
    capture.push(CaptureEvent { CaptureEvent::Meters { 0.4, 0.7 } });
    capture.push(CaptureEvent { CaptureEvent::Meters { 0.4, 0.7 } });
    harness.fixture.settle();
    QCOMPARE(live.partial(), std::string(240, 'a'));
    QCOMPARE(live.microphoneLevel(), 0.4);
    QCOMPARE(live.meetingLevel(), 0.7);
    QCOMPARE(levels.count(), 1);
    QCOMPARE(changes.count(), changesBefore);
}

// A gap is logged and counted while capture keeps running. A failure also counts, pauses the call,
// and drops anything that comes after it. When the stream simply ends, nothing happens.
void LiveCallControllerTest::gapsFailuresAndTheStreamEnd()
{
    LiveCallHarness harness;
    harness.start();
    auto& live = harness.live();
    auto& capture = harness.capture();

    capture.push(CaptureEvent { CaptureEvent::Gap { "Meeting audio dropped for 2 s" } });
    harness.fixture.settle();
    QCOMPARE(live.status(), std::string("Capture gap: Meeting audio dropped for 2 s"));
    QCOMPARE(harness.sessions().back().gapCount, std::int64_t { 1 });
    QVERIFY(live.running());

    // The status event is followed by a failure, and the failure's text is what the status must
    // show afterwards.
    capture.push(CaptureEvent { CaptureEvent::Status { "Speech model loaded" } });
    capture.push(CaptureEvent { CaptureEvent::Failure { "The sound server went away" } });
    capture.push(transcript("never consumed after the failure", Channel::meeting, 995, 996));
    harness.fixture.settle();
    QCOMPARE(live.status(), std::string("Capture stopped: The sound server went away"));
    // The failure raises the session's gap count from 1 to 2, the same as the earlier gap did.
    QCOMPARE(harness.sessions().back().gapCount, std::int64_t { 2 });
    QVERIFY(live.paused() && !live.running() && live.engaged());
    QCOMPARE(harness.state()->phase, ProcessingPhase::paused);
    QVERIFY(harness.lines(Channel::meeting).empty());

    // A stream that simply ends changes nothing.
    harness.fixture.run(live.resume());
    QVERIFY(live.running());
    const std::string listening = live.status();
    // Finishing the stream after a resume must keep the call running and leave the listening
    // status as it was.
    capture.finish();
    harness.fixture.settle();
    QVERIFY(live.running());
    QCOMPARE(live.status(), listening);
}

// A line that cannot be saved takes the call off the record: capture stops, the partial clears and
// later lines are dropped. Resume stays refused until saving works again.
void LiveCallControllerTest::aLineThatCannotBeSavedTakesTheCallOffTheRecord()
{
    LiveCallHarness harness;
    auto& live = harness.live();
    auto& capture = harness.capture();
    live.setNoticeConfirmed(true);
    PlainServices services(harness.model());
    harness.fixture.run(live.start(services));
    capture.push(transcript("Saved before the disk filled", Channel::meeting, 990, 991));
    harness.fixture.settle();
    QCOMPARE(harness.lines(Channel::meeting).size(), std::size_t { 1 });

    const std::string full = "The disk is full, so nothing more can be saved.";
    // From here on, every command through PlainServices fails with this reason, including the
    // pause that follows the lost line.
    services.unsaved = full;
    capture.push(partial("We lose about ten", Channel::meeting));
    capture.push(transcript("We lose about ten leads a week", Channel::meeting, 992, 994));
    capture.push(transcript("Never heard while off the record", Channel::meeting, 995, 996));
    harness.fixture.settle();
    // The status joins the save failure reason with a sentence saying the line just heard was
    // lost.
    const std::string stopped = "Capture stopped: " + full + " The line just heard was not saved.";
    QCOMPARE(live.status(), stopped);
    QVERIFY(live.paused() && !live.running() && live.engaged());
    QCOMPARE(live.partial(), std::string());
    // One stop, with a false flag, from taking the call off the record.
    QCOMPARE(capture.stops(), std::vector<bool> { false });
    QCOMPARE(harness.lines(Channel::meeting).size(), std::size_t { 1 });
    // Not even the pause could be saved: the record still says the call runs.
    QCOMPARE(harness.state()->phase, ProcessingPhase::active);

    // While the disk stays full, Resume changes nothing.
    harness.fixture.run(live.resume());
    QVERIFY(live.paused() && !live.running());
    QCOMPARE(capture.starts().size(), std::size_t { 1 });

    // With room again, Resume saves the pause it owes before the resume, and capture reopens.
    services.unsaved.reset();
    // Now that saves work again, the pause is saved before the resume. The phase ends up active
    // and a second capture start is recorded.
    harness.fixture.run(live.resume());
    QVERIFY(live.running() && !live.paused());
    QCOMPARE(capture.starts().size(), std::size_t { 2 });
    QCOMPARE(harness.state()->phase, ProcessingPhase::active);
    capture.push(transcript("Saved once there was room", Channel::meeting, 1000, 1001));
    harness.fixture.settle();
    QCOMPARE(harness.lines(Channel::meeting).size(), std::size_t { 2 });
    QVERIFY(live.running());
}

// Opening another opportunity while a line is being saved ends the call without its final pass.
// Lines arriving afterwards land nowhere.
void LiveCallControllerTest::anotherOpportunityOpenedDuringASaveEndsTheConsumer()
{
    LiveCallHarness harness;
    harness.start();
    const std::string first = harness.state()->id;
    harness.capture().push(transcript("The first line is being saved", Channel::meeting, 990, 992));
    // spin is used instead of settle so that the save of the first line is still underway when the
    // new opportunity is created.
    harness.spin();
    // Selecting another opportunity ends the call without its final pass.
    harness.fixture.run(harness.model().createOpportunity("Beta", "Second", Language::english));
    QVERIFY(harness.state()->id != first);
    QVERIFY(!harness.live().engaged());
    QVERIFY(harness.ai().finalizations.empty());
    QCOMPARE(harness.capture().stops(), std::vector<bool> { false });
    // Pushed after the switch; lines() must stay empty.
    harness.capture().push(transcript("Nothing lands in the new one", Channel::meeting, 993, 994));
    harness.fixture.settle();
    QVERIFY(harness.lines(Channel::meeting).empty());
}

// A held microphone line is released when its hold runs out, or earlier by a meeting line. Either
// way it is queued for coaching only once.
void LiveCallControllerTest::aHeldLineIsReleasedByItsHoldOrByAMeetingLine()
{
    LiveCallHarness harness(LiveCallHarness::Options { .cloudReady = true });
    harness.start(/*cloud=*/true);
    auto& capture = harness.capture();
    auto& scheduler = harness.fixture.scheduler();
    auto& ai = harness.ai();

    // A clean line goes to coaching once, when its hold runs out.
    capture.push(transcript("Our intake takes three days now", Channel::microphone, 990, 992));
    harness.fixture.settle();
    const std::string clean = harness.lines(Channel::microphone).at(0).id;
    // At 1.1 s the hold is still running. The next 0.1 s releases it, so the hold ends between 1.1
    // and 1.2 s.
    scheduler.advance(1.1);
    harness.fixture.settle();
    QVERIFY(ai.enqueued.empty());
    scheduler.advance(0.1);
    harness.fixture.settle();
    QCOMPARE(ai.enqueued, std::vector<std::string> { clean });
    // Five more seconds add nothing, so a released line is never queued twice.
    scheduler.advance(5);
    harness.fixture.settle();
    QCOMPARE(ai.enqueued.size(), std::size_t { 1 });

    // Two held lines, one repeating the meeting line that follows 0.5 s later: the meeting line
    // marks the repeat, releases both at once, and only the clean one and the meeting line are
    // queued.
    ai.enqueued.clear();
    // Two microphone lines covering 1000.0–1003.0 and 1003.1–1004, both still held when the
    // meeting line arrives.
    capture.push(transcript(test::leadWords, Channel::microphone, 1000.0, 1003.0));
    capture.push(transcript("I will check the forms myself", Channel::microphone, 1003.1, 1004));
    harness.fixture.settle();
    QVERIFY(ai.enqueued.empty());
    // The meeting line spans 999.8–1003.5 with the same words as the first microphone line. It
    // marks that line as an echo and releases both held lines without waiting for their holds.
    capture.push(transcript(test::leadWords, Channel::meeting, 999.8, 1003.5));
    harness.fixture.settle();
    const Source repeat = harness.line(test::leadWords);
    QVERIFY(repeat.channel == Channel::microphone);
    QCOMPARE(repeat.probableEcho, std::optional<bool>(true));
    QCOMPARE(harness.live().echoLines(), std::int64_t { 1 });
    const std::string second = harness.line("I will check the forms myself").id;
    const std::string meetingID = harness.lines(Channel::meeting).at(0).id;
    // Only the clean microphone line and the meeting line are queued, in that order. The echo is
    // skipped.
    QCOMPARE(ai.enqueued, (std::vector<std::string> { second, meetingID }));
    scheduler.advance(2);
    harness.fixture.settle();
    QCOMPARE(ai.enqueued.size(), std::size_t { 2 });
}

// The repeat window is inclusive at 15 s. A meeting line that ends 16 s after the microphone line
// does not mark it, while one that ends at 15 s or 14 s does.
void LiveCallControllerTest::aMeetingLineMarksRecentRepeats_data()
{
    QTest::addColumn<double>("secondsBefore");
    QTest::addColumn<bool>("marked");
    QTest::newRow("16 s before") << 16.0 << false;
    QTest::newRow("exactly 15 s before") << 15.0 << true;
    QTest::newRow("14 s before") << 14.0 << true;
}

// The microphone line covers 977–980. The meeting line starts at 977 as well and ends at 980 plus
// the row's seconds, so its end alone decides the result.
void LiveCallControllerTest::aMeetingLineMarksRecentRepeats()
{
    QFETCH(double, secondsBefore);
    QFETCH(bool, marked);
    // Local-only, so nothing is held: only the meeting line's marking can flag the repeat.
    LiveCallHarness harness;
    harness.start();
    auto& capture = harness.capture();
    // The microphone line is saved first (no meeting text yet); the meeting line that it
    // repeats is long enough to overlap it and ends `secondsBefore` after it.
    const double micEnd = 980;
    capture.push(transcript(test::leadWords, Channel::microphone, micEnd - 3, micEnd));
    harness.fixture.settle();
    // When it is saved, the microphone line has no meeting text to match, so it starts unflagged.
    QVERIFY(!harness.lines(Channel::microphone).at(0).probableEcho);
    capture.push(transcript(test::leadWords, Channel::meeting, micEnd - 3, micEnd + secondsBefore));
    harness.fixture.settle();
    QCOMPARE(harness.lines(Channel::microphone).at(0).isProbableEcho(), marked);
    QCOMPARE(harness.live().echoLines(), std::int64_t { marked ? 1 : 0 });
}

} // namespace norvail

NORVAIL_QT_TEST(norvail::LiveCallControllerTest);
#include "live_call_controller_test.moc"
