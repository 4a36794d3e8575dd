/*
 * Tests AppModel running over fake controllers. It covers the settings lock, the setters, API
 * keys, usage-policy checks, notes, call control, exports, imports, manual analysis, drafts and
 * the demo replay loop. Each test builds an OperationsHarness, which pins the wall clock and loads
 * the model with the demo open. A flow either runs to completion through fixture.run, or is
 * started with start and finished later with fixture.settle, so the test can change state while
 * the flow waits. Assertions read the model, the fakes' counters and recorded calls, the settings
 * store and the keyring fixture. scheduler().advance moves simulated time for the replay loop.
 */
#include "app/model/app_model.h"
#include "app/model/call_notes_file_name.h"
#include "core/clock/clock.h"
#include "core/record/source.h"
#include "core/review/latest_sources.h"
#include "core/storage/demo_replay.h"
#include "platform/settings/settings_keys.h"
#include "platform/settings/settings_store.h"
#include "tests/support/qt/app_model_fixture.h"
#include "tests/support/qt/fake_controllers.h"
#include "tests/support/qt/qt_test_registry.h"

#include <QSignalSpy>
#include <QTest>
#include <cmath>
#include <fstream>
#include <limits>

namespace norvail {

using test::AppModelFixture;
using test::FakeControllerFactory;

namespace {

// The wall clock is pinned to this value, which keeps the date in expected file names, note
// timestamps and the manual session id fixed. Offsets added to it below, such as 3600 and 86'400,
// are in the same units as Date.
constexpr Date march7Noon = 1'772'884'800.0 - unixEpochOffset; // 2026-03-07 12:00 UTC

// The model over fake controllers, loaded (the demo is open).
struct OperationsHarness {
    // Members initialise in declaration order, so factory must stay above fixture, which receives
    // its address.
    FakeControllerFactory factory;
    AppModelFixture fixture { &factory };
    // Context object for every QCoro::connect made here; a continuation is tied to the harness's
    // lifetime.
    QObject context;

    OperationsHarness()
    {
        // Set before load so the loaded demo and any timestamps taken during loading see the
        // pinned time.
        fixture.wallClock().set(march7Noon);
        fixture.load();
    }
    AppModel& model() { return fixture.model(); }
    // Starts a flow without running the workers, so a test can act while it waits.
    void start(QCoro::Task<> task)
    {
        // The empty callback only keeps the task attached; nothing runs until the test calls
        // fixture.settle or fixture.run.
        QCoro::connect(std::move(task), &context, [] {});
    }
    void openLead(std::string company = "Acme / Labs")
    {
        // Leaves the new opportunity in the stopped phase (checked in the notes test), with the
        // demo no longer current.
        fixture.run(model().createOpportunity(std::move(company), "Intake", Language::english));
    }
    // Cancellations of cloud work seen so far, per controller.
    [[nodiscard]] std::array<int, 4> cancellations() const
    {
        // Index order is ai, drafts, prepare, evaluation; tests compare element by element, and
        // index 0 is the ai controller.
        return { factory.ai->cancels, factory.drafts->cancels, factory.prepare->cancels,
            factory.evaluation->cancels };
    }
    // No error maps to an empty string, so a missing error fails a text comparison instead of
    // reading an empty optional.
    [[nodiscard]] QString error() { return QString::fromStdString(model().error().value_or("")); }
};

// Searches latestSources rather than raw state.sources, so only ids present in the latest view
// count.
bool containsSource(const OpportunityState& state, std::string_view id)
{
    const std::vector<Source> latest = latestSources(state);
    return std::any_of(
        latest.begin(), latest.end(), [&](const Source& source) { return source.id == id; });
}

} // namespace

// Slots run in declaration order. Each slot ending in _data supplies rows, and QtTest runs the
// matching slot once per row.
class ModelOperationsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void theGateRefusesWhileLockedAndCancelsCloudWorkEitherWay();
    void settersStoreOnlyRealChangesAndClearTheRateConfirmation();
    void keysAreTrimmedCheckedAndWrittenForTheProviderTheyWereTypedFor_data();
    void keysAreTrimmedCheckedAndWrittenForTheProviderTheyWereTypedFor();
    void keyringFailuresAndRemoval();
    void aProviderSwitchDuringTheKeyWriteUpdatesOnlyTheNotedProvider();
    void usagePolicyChecks_data();
    void usagePolicyChecks();

    void notesBecomeFinalizedSourcesAndStartTheOpportunity();
    void notesThatDoNothing();
    void aNoteTypedFurtherDuringTheSaveStays();
    void callControlForwardsToALiveCall();
    void callControlWithoutALiveCall();
    void endIgnoresAnOpportunityOpenedDuringItsFinalPass();

    void callNotesFileNames_data();
    void callNotesFileNames();
    void exportsFillTheDraft();
    void briefsArePreviewedAndApplied();
    void expertiseProfileSavesAndReloads();
    void analyzeNotesChecksInOrder();
    void manualAnalysisLaunchesAndACancelDropsIt();
    void draftGatesAndItemTrials();

    void eightStepsThenNothing();
    void automaticReplayPlaysEveryFourSecondsToTheEnd();
    void aStaleLoopLeavesTheNewerLoopsFlag();
    void overlappingStepsPlayOneStep();
    void aRefusedStepIsTriedAgainAndARefusedScriptStopsTheLoop();
};

// --- Gate, setters, keys, limits ---

void ModelOperationsTest::theGateRefusesWhileLockedAndCancelsCloudWorkEitherWay()
{
    OperationsHarness h;
    // Snapshot of the four cancellation counters, taken before any setter runs.
    const auto before = h.cancellations();
    // The selected provider again consults nothing.
    h.model().setProvider(AIProvider::gemini);
    QCOMPARE(h.cancellations(), before);

    // An engaged live call locks settings: the change is refused, the error text is set, and the
    // provider stays gemini.
    h.factory.live->isEngaged = true;
    h.model().setProvider(AIProvider::anthropic);
    QCOMPARE(h.model().provider(), AIProvider::gemini);
    QCOMPARE(h.error(), QString::fromUtf8(AppModel::settingsLockedText.data()));
    const auto after = h.cancellations();
    // Each of the four controllers is cancelled exactly once, even though the change was refused.
    for (std::size_t i = 0; i < after.size(); ++i)
        QCOMPARE(after[i], before[i] + 1);
    // The refused provider never reaches the settings store.
    QVERIFY(!h.fixture.settings().text(SettingsKeys::aiProvider));

    // Any lock refuses: a running evaluation too.
    h.factory.live->isEngaged = false;
    // A running evaluation alone also locks; the workspace id stays at its empty default.
    h.factory.evaluation->isRunning = true;
    h.model().setProviderWorkspaceID("ws-1");
    QCOMPARE(h.model().providerWorkspaceID(), std::string());

    h.factory.evaluation->isRunning = false;
    // Once nothing is locked, the change applies and is stored under the enumerator's lowercase
    // name.
    h.model().setProvider(AIProvider::anthropic);
    QCOMPARE(h.model().provider(), AIProvider::anthropic);
    QCOMPARE(h.fixture.settings().text(SettingsKeys::aiProvider),
        std::optional<std::string>("anthropic"));
}

void ModelOperationsTest::settersStoreOnlyRealChangesAndClearTheRateConfirmation()
{
    OperationsHarness h;
    UsagePolicy confirmed;
    confirmed.ratesConfirmed = true;
    confirmed.confirmedModelID = "claude-haiku-5-5";
    confirmed.confirmedProviderID = "anthropic";
    confirmed.rateValidUntil = march7Noon + 86'400;
    // The fake ai controller holds the policy the model edits; saves counts each write.
    h.factory.ai->policyValue = confirmed;
    h.model().setProvider(AIProvider::anthropic);
    // A provider change clears the confirmation and keeps the expiry and limits.
    QVERIFY(!h.factory.ai->policyValue.ratesConfirmed);
    QVERIFY(!h.factory.ai->policyValue.confirmedModelID);
    QCOMPARE(h.factory.ai->policyValue.rateValidUntil, confirmed.rateValidUntil);
    // Exactly one policy write for the provider switch.
    QCOMPARE(h.factory.ai->saves, 1);

    h.factory.ai->policyValue = confirmed;
    // The default model, with nothing stored, is no change.
    h.model().setProviderModel("claude-haiku-5-5");
    QVERIFY(!h.model().providerModels().contains("anthropic"));
    // The seeded policy is untouched, and the providerModels dictionary is never created.
    QCOMPARE(h.factory.ai->policyValue, confirmed);
    QVERIFY(!h.fixture.settings().textDictionary(SettingsKeys::providerModels));

    // A model different from the default is stored per provider in the dictionary and clears the
    // confirmation. It is not written under the gemini key, because the provider is anthropic
    // here.
    h.model().setProviderModel("claude-opus-5");
    QCOMPARE(h.model().providerModel(), std::string("claude-opus-5"));
    QCOMPARE(h.fixture.settings().textDictionary(SettingsKeys::providerModels)->at("anthropic"),
        "claude-opus-5");
    QVERIFY(!h.fixture.settings().text(SettingsKeys::geminiModel));
    QVERIFY(!h.factory.ai->policyValue.ratesConfirmed);

    // Gemini's model is also kept under its old key.
    h.model().setProvider(AIProvider::gemini);
    // After the switch to gemini, the same setter also writes the separate geminiModel key.
    h.model().setProviderModel("gemini-4-pro");
    QCOMPARE(h.fixture.settings().text(SettingsKeys::geminiModel),
        std::optional<std::string>("gemini-4-pro"));

    // The workspace id keeps the confirmation; an empty one is stored as an entry.
    h.factory.ai->policyValue = confirmed;
    // Two changes in a row: the second, empty one overwrites the entry with "" rather than
    // removing it.
    h.model().setProviderWorkspaceID("ws-7");
    h.model().setProviderWorkspaceID("");
    QCOMPARE(
        h.fixture.settings().textDictionary(SettingsKeys::providerWorkspaces)->at("gemini"), "");
    QCOMPARE(h.factory.ai->policyValue, confirmed);

    // The coaching mode is stored as its enumerator name.
    h.model().setCoachingMode(CoachingMode::fastAndThinker);
    QCOMPARE(h.model().coachingMode(), CoachingMode::fastAndThinker);
    QCOMPARE(h.fixture.settings().text(SettingsKeys::coachingMode),
        std::optional<std::string>("fastAndThinker"));
}

void ModelOperationsTest::keysAreTrimmedCheckedAndWrittenForTheProviderTheyWereTypedFor_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("stored"); // null: refused
    // Leading spaces and the trailing newline are trimmed before the check.
    QTest::newRow("spaces before, newline after") << "  sk-1\n"
                                                  << "sk-1";
    // Any whitespace left inside the key is refused, including the no-break space and the line
    // separator.
    QTest::newRow("space inside") << "sk 1" << QString();
    QTest::newRow("tab inside") << "sk\t1" << QString();
    QTest::newRow("no-break space inside") << QString::fromUtf8("sk\u00A01") << QString();
    QTest::newRow("line separator inside") << QString::fromUtf8("sk\u20281") << QString();
    // A control character inside is refused.
    QTest::newRow("control character inside") << QString::fromUtf8("sk\u00071") << QString();
    // Keys that are empty after trimming are refused.
    QTest::newRow("only spaces") << "   " << QString();
    QTest::newRow("empty") << "" << QString();
}

void ModelOperationsTest::keysAreTrimmedCheckedAndWrittenForTheProviderTheyWereTypedFor()
{
    QFETCH(QString, typed);
    QFETCH(QString, stored);
    OperationsHarness h;
    const auto before = h.cancellations();
    // fixture.run drives saveAPIKey to completion and returns its bool result.
    const bool saved = h.fixture.run(h.model().saveAPIKey(typed.toStdString()));
    QCOMPARE(saved, !stored.isNull());
    QCOMPARE(h.model().hasAPIKey(), !stored.isNull());
    if (stored.isNull()) {
        QCOMPARE(h.error(), QString::fromUtf8(AppModel::keyFormText.data()));
        // A refused key leaves nothing in the keyring for gemini, the provider selected by
        // default.
        QVERIFY(!h.fixture.keys().key(AIProvider::gemini));
    } else {
        QCOMPARE(h.fixture.keys().key(AIProvider::gemini), stored.toStdString());
    }
    // Refused or not, cloud work was cancelled.
    QCOMPARE(h.cancellations()[0], before[0] + 1);
}

void ModelOperationsTest::keyringFailuresAndRemoval()
{
    OperationsHarness h;
    // A good key is stored first, so the failures below can be checked against it.
    QVERIFY(h.fixture.run(h.model().saveAPIKey("sk-good")));
    QVERIFY(h.model().hasAPIKey());

    // With a failing keyring, both save and remove return false with their own texts. The earlier
    // key survives, and hasAPIKey still reports it.
    h.fixture.keys().setFailing(true);
    QVERIFY(!h.fixture.run(h.model().saveAPIKey("sk-other")));
    QCOMPARE(h.error(), QString::fromUtf8(AppModel::keySaveFailedText.data()));
    QVERIFY(!h.fixture.run(h.model().removeAPIKey()));
    QCOMPARE(h.error(), QString::fromUtf8(AppModel::keyRemoveFailedText.data()));
    QVERIFY(h.model().hasAPIKey());
    QCOMPARE(h.fixture.keys().key(AIProvider::gemini), std::optional<std::string>("sk-good"));

    // No Secret Service is a failure too, never a fallback.
    h.fixture.keys().setFailing(false);
    // An unavailable keyring counts as a failed save; it is reset afterwards so the removals below
    // can succeed.
    h.fixture.keys().setUnavailable(true);
    QVERIFY(!h.fixture.run(h.model().saveAPIKey("sk-third")));
    h.fixture.keys().setUnavailable(false);

    // Removal clears hasAPIKey; a second removal of a key that is absent still returns true.
    QVERIFY(h.fixture.run(h.model().removeAPIKey()));
    QVERIFY(!h.model().hasAPIKey());
    // Removing a key that is not there succeeds.
    QVERIFY(h.fixture.run(h.model().removeAPIKey()));
    QVERIFY(!h.model().hasAPIKey());

    // While locked nothing reaches the keyring.
    h.factory.drafts->isBusy = true;
    // The keyring's call count is unchanged after the refused save, so the lock is checked before
    // the keyring is touched. drafts->isBusy alone set the lock.
    const int calls = h.fixture.keys().calls();
    QVERIFY(!h.fixture.run(h.model().saveAPIKey("sk-locked")));
    QCOMPARE(h.fixture.keys().calls(), calls);
    QCOMPARE(h.error(), QString::fromUtf8(AppModel::settingsLockedText.data()));
}

void ModelOperationsTest::aProviderSwitchDuringTheKeyWriteUpdatesOnlyTheNotedProvider()
{
    OperationsHarness h;
    bool saved = false;
    // The save is started but not awaited, so the provider switch below happens while the write is
    // pending.
    QCoro::connect(h.model().saveAPIKey("sk-gemini"), &h.context, [&](bool ok) { saved = ok; });
    // openAI becomes the current provider before the write finishes.
    h.model().setProvider(AIProvider::openAI);
    h.fixture.settle();
    QVERIFY(saved);
    // The key lands under gemini, the provider noted when saveAPIKey was called.
    QVERIFY(h.model().hasAPIKey(AIProvider::gemini));
    QVERIFY(!h.model().hasAPIKey(AIProvider::openAI));
    // hasAPIKey() with no argument asks about the current provider, openAI, which has no key.
    QVERIFY(!h.model().hasAPIKey());
    QCOMPARE(h.fixture.keys().key(AIProvider::gemini), std::optional<std::string>("sk-gemini"));
}

void ModelOperationsTest::usagePolicyChecks_data()
{
    QTest::addColumn<double>("session");
    QTest::addColumn<double>("rate");
    QTest::addColumn<int>("requests");
    QTest::addColumn<bool>("confirm");
    QTest::addColumn<double>("expiryFromNow");
    QTest::addColumn<QString>("model");
    QTest::addColumn<QString>("message"); // empty: stored
    const QString limits = QString::fromUtf8(AppModel::limitsText.data());
    const QString confirm = QString::fromUtf8(AppModel::confirmRatesText.data());
    const double infinity = std::numeric_limits<double>::infinity();
    // Zero rates are accepted while unconfirmed, and so is negative zero.
    QTest::newRow("rates 0, unconfirmed") << 2.0 << 0.0 << 300 << false << 60.0 << ""
                                          << "";
    QTest::newRow("negative zero rate") << 2.0 << -0.0 << 300 << false << 60.0 << ""
                                        << "";
    // Each of these rows is refused with limitsText: zero daily requests, an infinite or zero
    // session limit, and a negative or NaN rate.
    QTest::newRow("no daily requests") << 2.0 << 0.0 << 0 << false << 60.0 << "" << limits;
    QTest::newRow("infinite session") << infinity << 0.0 << 300 << false << 60.0 << "" << limits;
    QTest::newRow("zero session") << 0.0 << 0.0 << 300 << false << 60.0 << "" << limits;
    QTest::newRow("negative rate") << 2.0 << -1.0 << 300 << false << 60.0 << "" << limits;
    QTest::newRow("rate NaN") << 2.0 << std::nan("") << 300 << false << 60.0 << "" << limits;
    // A confirmation needs an expiry still ahead of the clock; one second before now is refused
    // with confirmRatesText.
    QTest::newRow("confirmed, expiry passed") << 2.0 << 1.0 << 300 << true << -1.0 << "" << confirm;
    // A confirmation needs a model that is not blank after trimming.
    QTest::newRow("confirmed, blank model") << 2.0 << 1.0 << 300 << true << 60.0 << " \n"
                                            << confirm;
    // A padded model passes the check; the test later expects it stored with its spaces.
    QTest::newRow("confirmed, padded model") << 2.0 << 1.0 << 300 << true << 60.0 << " m-1 "
                                             << "";
}

void ModelOperationsTest::usagePolicyChecks()
{
    QFETCH(double, session);
    QFETCH(double, rate);
    QFETCH(int, requests);
    QFETCH(bool, confirm);
    QFETCH(double, expiryFromNow);
    QFETCH(QString, model);
    QFETCH(QString, message);
    OperationsHarness h;
    // Rows with an empty model keep the provider's default model; only non-empty strings are set.
    if (!model.isEmpty())
        h.model().setProviderModel(model.toStdString());
    // Snapshot of the current policy and save count, used to prove that a refusal changes neither.
    const UsagePolicy earlier = h.factory.ai->policyValue;
    const int saves = h.factory.ai->saves;
    UsagePolicy policy;
    policy.sessionLimit = session;
    policy.inputPerMillion = rate;
    policy.outputPerMillion = rate;
    policy.dailyRequestLimit = requests;
    policy.ratesConfirmed = confirm;
    // Proves that a confirmed save overwrites the model id and an unconfirmed save clears it.
    policy.confirmedModelID = "left over";
    const Date expiry = march7Noon + expiryFromNow;
    // saveUsagePolicy is synchronous, returns whether it stored, and records the expiry separately
    // from the policy.
    const bool stored = h.model().saveUsagePolicy(policy, expiry);
    QCOMPARE(stored, message.isEmpty());
    // On refusal the error equals the row's message, and the stored policy and save count are
    // unchanged.
    if (!stored) {
        QCOMPARE(h.error(), message);
        QCOMPARE(h.factory.ai->policyValue, earlier);
        QCOMPARE(h.factory.ai->saves, saves);
        return;
    }
    const UsagePolicy& kept = h.factory.ai->policyValue;
    // The expiry argument becomes rateValidUntil, and exactly one write happens.
    QCOMPARE(kept.rateValidUntil, std::optional<Date>(expiry));
    QCOMPARE(h.factory.ai->saves, saves + 1);
    if (confirm) {
        QCOMPARE(kept.confirmedModelID, model.toStdString()); // untrimmed
        // The confirming provider is the current one, gemini by default.
        QCOMPARE(kept.confirmedProviderID, std::optional<std::string>("gemini"));
    } else {
        // Unconfirmed saves drop both confirmation ids, including the "left over" model id.
        QVERIFY(!kept.confirmedModelID);
        QVERIFY(!kept.confirmedProviderID);
    }
}

// --- Call control and session notes ---

void ModelOperationsTest::notesBecomeFinalizedSourcesAndStartTheOpportunity()
{
    OperationsHarness h;
    h.openLead();
    // Opening a lead does not start processing.
    QCOMPARE(h.model().state()->phase, ProcessingPhase::stopped);
    // Whitespace around the note is trimmed in the stored source.
    h.model().setNoteText("  They answer every request by hand.\n");
    h.fixture.run(h.model().addNote());
    const auto state = h.model().state();
    // The first note moves the opportunity from stopped to active, in manual mode.
    QCOMPARE(state->phase, ProcessingPhase::active);
    QCOMPARE(state->mode, ProcessingMode::manual);
    QCOMPARE(state->sources.size(), std::size_t(1));
    const Source& note = state->sources.front();
    QCOMPARE(note.text, std::string("They answer every request by hand."));
    QCOMPARE(note.channel, Channel::note);
    QVERIFY(note.finalized);
    // The note is stored already finalized, at revision 1, with the pinned creation time.
    QCOMPARE(note.revision, 1);
    QCOMPARE(note.opportunityID, state->id);
    QCOMPARE(note.createdAt, march7Noon);
    // The id is a UUID string in upper case.
    QVERIFY(isUUIDString(note.id));
    QCOMPARE(QString::fromStdString(note.id).toUpper(), QString::fromStdString(note.id));
    // Typed notes carry no session, capture time, speaker or origin.
    QVERIFY(!note.sessionID && !note.captureEndUptime && !note.speaker && !note.origin);
    // The field clears once the note is saved.
    QCOMPARE(h.model().noteText(), std::string());
}

void ModelOperationsTest::notesThatDoNothing()
{
    OperationsHarness h;
    // In the demo the note stays in the field and nothing is sent.
    h.model().setNoteText("A demo note");
    // Pointer to the demo state; the same object comes back afterwards, so nothing was sent.
    const auto demo = h.model().state();
    h.fixture.run(h.model().addNote());
    QCOMPARE(h.model().state(), demo);
    QCOMPARE(h.model().noteText(), std::string("A demo note"));

    h.openLead();
    // A whitespace-only note neither starts the opportunity nor sets an error.
    h.model().setNoteText(" \n\t ");
    h.fixture.run(h.model().addNote());
    QCOMPARE(h.model().state()->phase, ProcessingPhase::stopped);
    QVERIFY(!h.model().error());

    // During an off-record pause of a live call the note is refused and kept.
    h.factory.live->isEngaged = true;
    // Engaged and paused together make an off-record pause: the note is refused with
    // notePausedText and the field keeps its text.
    h.factory.live->isPaused = true;
    h.model().setNoteText("Said off record");
    h.fixture.run(h.model().addNote());
    QCOMPARE(h.error(), QString::fromUtf8(AppModel::notePausedText.data()));
    QCOMPARE(h.model().noteText(), std::string("Said off record"));
    QVERIFY(h.model().state()->sources.empty());
}

void ModelOperationsTest::aNoteTypedFurtherDuringTheSaveStays()
{
    OperationsHarness h;
    h.openLead();
    h.model().setNoteText("First part");
    // Started without settling, so the field can change while the save waits.
    h.start(h.model().addNote());
    h.model().setNoteText("First part, and more");
    h.fixture.settle();
    // The newer text is kept in the field instead of being cleared, while the saved source holds
    // the text read when addNote began.
    QCOMPARE(h.model().noteText(), std::string("First part, and more"));
    QCOMPARE(h.model().state()->sources.front().text, std::string("First part"));
}

void ModelOperationsTest::callControlForwardsToALiveCall()
{
    OperationsHarness h;
    h.openLead();
    // With a live call engaged, the model forwards each control to the live controller instead of
    // sending engine commands.
    h.factory.live->isEngaged = true;
    const auto state = h.model().state();
    const int drafts = h.factory.drafts->cancels;
    const int prepare = h.factory.prepare->cancels;
    h.fixture.run(h.model().pause());
    h.fixture.run(h.model().resume());
    h.fixture.run(h.model().end());
    QCOMPARE(h.factory.live->calls,
        (std::vector<std::string> { "pause", "paused", "resume", "end(finalize)" }));
    // Across the three controls, drafts and prepare are each cancelled exactly once.
    QCOMPARE(h.factory.drafts->cancels, drafts + 1);
    QCOMPARE(h.factory.prepare->cancels, prepare + 1);
    // Nothing was sent by the model itself, and no final pass of its own.
    QCOMPARE(h.model().state(), state);
    // No finalize pass was requested from the ai controller; the live call owns it.
    QVERIFY(h.factory.ai->finalizeTimeouts.empty());
}

void ModelOperationsTest::callControlWithoutALiveCall()
{
    OperationsHarness h;
    h.openLead();
    const int drafts = h.factory.drafts->cancels;
    // Resume on a stopped opportunity is refused by the engine.
    h.fixture.run(h.model().resume());
    QCOMPARE(h.error(),
        QStringLiteral("Change not applied: unauthorized. Review the current sources and try "
                       "again."));
    // Clears the error so the next refusal is a fresh one.
    h.model().setError(std::nullopt);

    h.fixture.run(h.model().begin());
    QCOMPARE(h.model().state()->phase, ProcessingPhase::active);
    // Resume on an active opportunity is refused too; only a paused one resumes.
    h.fixture.run(h.model().resume());
    QCOMPARE(h.error(),
        QStringLiteral("Change not applied: unauthorized. Review the current sources and try "
                       "again."));
    h.fixture.run(h.model().pause());
    QCOMPARE(h.model().state()->phase, ProcessingPhase::paused);
    // Pausing cancels drafts once.
    QCOMPARE(h.factory.drafts->cancels, drafts + 1);
    h.fixture.run(h.model().resume());
    QCOMPARE(h.model().state()->phase, ProcessingPhase::active);

    h.fixture.run(h.model().end());
    // Without a live call, end runs the model's own finalize pass once with a timeout of 20.0,
    // then stops and shows the after-call page.
    QCOMPARE(h.factory.ai->finalizeTimeouts, std::vector<double> { 20.0 });
    QCOMPARE(h.model().state()->phase, ProcessingPhase::stopped);
    QCOMPARE(h.model().page(), WorkspacePage::afterCall);

    // A deleted record still leads to After the call, with no stop.
    h.model().setPage(WorkspacePage::live);
    // send returns true for the Delete command.
    QVERIFY(h.fixture.run(h.model().send(commands::Delete {})));
    // end on a deleted record requests no stop, yet still switches the page.
    h.fixture.run(h.model().end());
    QCOMPARE(h.model().page(), WorkspacePage::afterCall);
    QVERIFY(h.model().state()->deleted);
}

void ModelOperationsTest::endIgnoresAnOpportunityOpenedDuringItsFinalPass()
{
    OperationsHarness h;
    h.openLead("First");
    h.fixture.run(h.model().begin());
    // Holds the finalize pass so end waits inside it.
    h.factory.ai->finalizing.hold();
    h.start(h.model().end());
    h.fixture.settle();
    // One pass is waiting, and the first opportunity sits in the finalizing phase.
    QCOMPARE(h.factory.ai->finalizing.waiting(), std::size_t(1));
    QCOMPARE(h.model().state()->phase, ProcessingPhase::finalizing);

    // A second opportunity is opened and begun while the first's end is still suspended.
    h.openLead("Second");
    h.fixture.run(h.model().begin());
    h.model().setPage(WorkspacePage::prepare);
    const int cancels = h.factory.ai->cancels;
    // Releasing the pass lets end finish. It must leave the second opportunity's company, phase
    // and page alone and cancel no ai work.
    h.factory.ai->finalizing.release();
    h.fixture.settle();
    QCOMPARE(h.model().state()->company, std::string("Second"));
    QCOMPARE(h.model().state()->phase, ProcessingPhase::active);
    QCOMPARE(h.model().page(), WorkspacePage::prepare);
    QCOMPARE(h.factory.ai->cancels, cancels);
}

// --- Exports, drafts and manual analysis ---

void ModelOperationsTest::callNotesFileNames_data()
{
    QTest::addColumn<QString>("company");
    QTest::addColumn<bool>("fictional");
    QTest::addColumn<QString>("expected");
    // A slash becomes a hyphen, and the surrounding spaces stay.
    QTest::newRow("separators") << "Acme / Labs" << false << "Acme - Labs call notes 2026-03-07.md";
    // Colon, backslash, newline, carriage return and tab each become a single hyphen.
    QTest::newRow("every separator")
        << "a:b\\c\nd\re\tf" << false << "a-b-c-d-e-f call notes 2026-03-07.md";
    // Fictional names get the FICTIONAL prefix.
    QTest::newRow("demo") << "Larkspur Atelier" << true
                          << "FICTIONAL Larkspur Atelier call notes 2026-03-07.md";
    // A name left empty after stripping dots and spaces falls back to "Lead", as an empty name
    // does.
    QTest::newRow("only dots and spaces") << ". . " << false << "Lead call notes 2026-03-07.md";
    // Leading dots are stripped, so the name does not start with a dot.
    QTest::newRow("leading dots") << "..hidden" << false << "hidden call notes 2026-03-07.md";
    QTest::newRow("empty") << "" << false << "Lead call notes 2026-03-07.md";
    // The bidirectional override character is removed, not replaced, so the visible order stays as
    // typed.
    QTest::newRow("bidi override dropped")
        << QString::fromUtf8("Evil\u202Edm.exe") << false << "Evildm.exe call notes 2026-03-07.md";
    // The explicit length 7 keeps the embedded NUL; NUL and bell are both dropped.
    QTest::newRow("NUL and bell dropped")
        << QString::fromUtf8("Ac\0me\a", 7) << false << "Acme call notes 2026-03-07.md";
    // The name is capped at 80 user-perceived characters.
    QTest::newRow("81 clusters cut to 80")
        << QString(81, QLatin1Char('x')) << false
        << QString(80, QLatin1Char('x')) + QStringLiteral(" call notes 2026-03-07.md");
    // Each "e" plus a combining acute is one cluster of two code points; 81 clusters are cut to
    // 80, keeping each accent with its letter.
    QTest::newRow("clusters, not bytes")
        << QString::fromUtf8("e\u0301").repeated(81) << false
        << QString::fromUtf8("e\u0301").repeated(80) + QStringLiteral(" call notes 2026-03-07.md");
}

void ModelOperationsTest::callNotesFileNames()
{
    QFETCH(QString, company);
    QFETCH(bool, fictional);
    QFETCH(QString, expected);
    // Passing the byte size keeps an embedded NUL inside the string_view.
    const QByteArray bytes = company.toUtf8();
    QCOMPARE(QString::fromStdString(callNotesFileName(
                 std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())),
                 fictional, "2026-03-07")),
        expected);
}

void ModelOperationsTest::exportsFillTheDraft()
{
    OperationsHarness h;
    // The demo without sessions: today's date and the fictional prefix.
    h.model().exportCallNotes();
    QVERIFY(h.model().exportDraft());
    QCOMPARE(h.model().exportDraft()->fileName,
        std::optional<std::string>("FICTIONAL Larkspur Atelier call notes 2026-03-07.md"));
    QVERIFY(h.model().exportDraft()->fictional);
    // Kept to prove that each export gets a fresh draft id.
    const std::string firstID = h.model().exportDraft()->id;

    h.openLead();
    // A JSON brief for the customer is not marked customer-facing, has no file name, and its text
    // is JSON.
    h.model().exportBrief(BriefAudience::customer, BriefFile::json);
    const ExportDraft json = *h.model().exportDraft();
    QVERIFY(json.json);
    QVERIFY(!json.customerFacing);
    QVERIFY(!json.fileName);
    QVERIFY(json.id != firstID);
    QCOMPARE(json.opportunityID, h.model().state()->id);
    QVERIFY(json.text.starts_with("{"));

    // The Markdown brief for the customer is customer-facing and differs from the JSON text.
    h.model().exportBrief(BriefAudience::customer, BriefFile::markdown);
    QVERIFY(h.model().exportDraft()->customerFacing);
    QVERIFY(!h.model().exportDraft()->json);
    QVERIFY(h.model().exportDraft()->text != json.text);
}

void ModelOperationsTest::briefsArePreviewedAndApplied()
{
    OperationsHarness h;
    h.openLead();
    h.model().setImportText("  \n ");
    // Blank text fails the preview with invalidImport, and no preview is kept.
    h.model().previewImport();
    QCOMPARE(h.error(), QStringLiteral("Could not preview this brief: invalidImport"));
    QVERIFY(!h.model().importPreview());

    // Notes alone: applied as context, the field cleared, no proposal, the page stays.
    h.model().setImportText("Notes about the lead\r\nThey reply by hand.\r\n");
    // A preview must exist before applyImport.
    h.model().previewImport();
    QVERIFY(h.model().importPreview());
    h.fixture.run(h.model().applyImport());
    QCOMPARE(h.model().importText(), std::string());
    QVERIFY(!h.model().importPreview());
    // The applied notes are stored as an imported source.
    QCOMPARE(h.model().state()->sources.back().channel, Channel::imported);
    QCOMPARE(h.model().page(), WorkspacePage::prepare);

    // A statement becomes a proposal to review after the call.
    h.model().setImportText("## Pain\nStatement: Requests wait two days.\n");
    h.model().previewImport();
    h.fixture.run(h.model().applyImport());
    QCOMPARE(h.model().page(), WorkspacePage::afterCall);

    // A brief edited while its import was saved stays in the field.
    h.model().setImportText("Another note about the lead.");
    h.model().previewImport();
    // Started without settling, so the field can be edited while the import is saved.
    h.start(h.model().applyImport());
    h.model().setImportText("Another note about the lead, edited.");
    h.fixture.settle();
    QCOMPARE(h.model().importText(), std::string("Another note about the lead, edited."));
}

void ModelOperationsTest::expertiseProfileSavesAndReloads()
{
    OperationsHarness h;
    // Saving writes the file and hands the text to the ai controller.
    QVERIFY(h.model().saveConsultantProfile("I help clinics with intake."));
    QCOMPARE(h.factory.ai->profile, std::string("I help clinics with intake."));
    // Clearing the fake's copy proves the reload reads it back from disk.
    h.factory.ai->profile.clear();
    QCOMPARE(h.model().reloadConsultantProfile(),
        std::optional<std::string>("I help clinics with intake."));
    QCOMPARE(h.factory.ai->profile, std::string("I help clinics with intake."));

    // Too large to read: the controller keeps what it had.
    const auto file = h.fixture.storageFolder() / "consultant-profile.md";
    // 300,000 bytes is over the read limit, so the reload fails and the controller keeps the text
    // it had.
    std::ofstream(file, std::ios::trunc) << std::string(300'000, 'x');
    QVERIFY(!h.model().reloadConsultantProfile());
    QVERIFY(h.error().startsWith(QStringLiteral("Could not read your expertise profile: ")));
    QCOMPARE(h.factory.ai->profile, std::string("I help clinics with intake."));

    // A folder in the file's place cannot be replaced.
    std::filesystem::remove(file);
    // A non-empty directory now stands where the file goes, so the save fails and the controller's
    // text is unchanged.
    std::filesystem::create_directories(file / "inside");
    QVERIFY(!h.model().saveConsultantProfile("New text"));
    QVERIFY(h.error().startsWith(QStringLiteral("Could not save your expertise profile: ")));
    QCOMPARE(h.factory.ai->profile, std::string("I help clinics with intake."));
}

void ModelOperationsTest::analyzeNotesChecksInOrder()
{
    OperationsHarness h;
    // The demo: nothing happens and nothing shows.
    h.model().analyzeNotes(NotesAnalysis::notesOnly);
    QVERIFY(!h.model().error());

    h.openLead();
    // The checks run in order: missing key, unconfirmed rates, no material, then the live-call
    // rules. Each of the first two also opens Settings.
    h.model().setProvider(AIProvider::anthropic);
    h.model().analyzeNotes(NotesAnalysis::notesOnly);
    // The error names the selected provider's product.
    QCOMPARE(h.error(), QStringLiteral("Save your Claude key in Settings first."));
    QCOMPARE(h.model().page(), WorkspacePage::settings);

    h.model().setPage(WorkspacePage::prepare);
    QVERIFY(h.fixture.run(h.model().saveAPIKey("sk-ant")));
    h.model().analyzeNotes(NotesAnalysis::notesOnly);
    QCOMPARE(h.error(),
        QStringLiteral("Confirm and save this provider and exact model's current token rates and "
                       "spending limits first."));
    QCOMPARE(h.model().page(), WorkspacePage::settings);

    UsagePolicy confirmed;
    confirmed.ratesConfirmed = true;
    // A bare confirmation with default limits passes validation, so the next check is reached.
    QVERIFY(h.model().saveUsagePolicy(confirmed, march7Noon + 3600));
    h.model().analyzeNotes(NotesAnalysis::notesOnly);
    // With no finalized notes or brief, the third check refuses.
    QCOMPARE(h.error(), QStringLiteral("Add finalized notes or a lead brief to analyze first."));

    // During a live call.
    h.model().setError(std::nullopt);
    h.factory.live->isEngaged = true;
    // A live call that is still preparing refuses new cloud analysis.
    h.factory.live->isPreparing = true;
    h.model().analyzeNotes(NotesAnalysis::notesOnly);
    QCOMPARE(
        h.error(), QStringLiteral("Resume or end the call before requesting more cloud analysis."));
    h.factory.live->isPreparing = false;
    // Asking for saved transcripts during a local-only live call is refused.
    h.model().analyzeNotes(NotesAnalysis::withSavedTranscripts);
    QCOMPARE(h.error(),
        QStringLiteral("This call is local-only. End or pause it before changing the processing "
                       "scope."));
    // On a cloud live call, the request becomes a recap retry on the ai controller instead of a
    // new run.
    h.factory.live->isCloud = true;
    h.model().analyzeNotes(NotesAnalysis::withSavedTranscripts);
    QCOMPARE(h.factory.ai->retries, std::vector { AnalysisController::Pass::recap });

    // Busy cloud work silences it entirely.
    h.model().setError(std::nullopt);
    h.factory.live->isEngaged = false;
    // Busy prepare work makes the request a silent no-op.
    h.factory.prepare->isBusy = true;
    h.model().analyzeNotes(NotesAnalysis::notesOnly);
    QVERIFY(!h.model().error());
}

void ModelOperationsTest::manualAnalysisLaunchesAndACancelDropsIt()
{
    OperationsHarness h;
    h.openLead();
    QVERIFY(h.fixture.run(h.model().saveAPIKey("sk-g")));
    UsagePolicy confirmed;
    confirmed.ratesConfirmed = true;
    QVERIFY(h.model().saveUsagePolicy(confirmed, march7Noon + 3600));
    h.model().setNoteText("They answer by hand.");
    h.fixture.run(h.model().addNote());
    // Stopping makes the manual run start from a stopped opportunity.
    h.fixture.run(h.model().send(commands::Stop {}));
    const std::string noteID = h.model().state()->sources.front().id;

    h.model().analyzeNotes(NotesAnalysis::notesOnly);
    // cloudStarting is set synchronously, before the start task runs.
    QVERIFY(h.model().cloudStarting());
    // A second request while the first starts does nothing.
    h.model().analyzeNotes(NotesAnalysis::notesOnly);
    h.fixture.settle();
    // After settling, the start flag is cleared, the mode is cloud, and exactly one authorization
    // was recorded.
    QVERIFY(!h.model().cloudStarting());
    QCOMPARE(h.model().state()->mode, ProcessingMode::cloud);
    QCOMPARE(h.factory.ai->authorized.size(), std::size_t(1));
    // Only the finalized note is authorized. The session id joins "manual-", the opportunity id
    // and the pinned date.
    QCOMPARE(h.factory.ai->authorized[0].ids, std::set<std::string> { noteID });
    QCOMPARE(
        h.factory.ai->authorized[0].sessionID, "manual-" + h.model().state()->id + "-2026-03-07");
    // Manual analysis uses single coaching and runs the recap pass.
    QCOMPARE(h.factory.ai->authorized[0].mode, std::optional<CoachingMode>(CoachingMode::single));
    QCOMPARE(h.factory.ai->runs, std::vector { AnalysisController::Pass::recap });

    // Cancelled before its task runs: nothing starts.
    h.fixture.run(h.model().send(commands::Stop {}));
    h.model().analyzeNotes(NotesAnalysis::notesOnly);
    // The cancel comes before settle, so no second authorization happens and the opportunity stays
    // stopped.
    h.model().cancelAnalysis();
    h.fixture.settle();
    QCOMPARE(h.factory.ai->authorized.size(), std::size_t(1));
    QCOMPARE(h.model().state()->phase, ProcessingPhase::stopped);
    QVERIFY(!h.model().cloudStarting());
}

void ModelOperationsTest::draftGatesAndItemTrials()
{
    OperationsHarness h;
    h.openLead();
    // Without a session there is no manual scope.
    h.factory.drafts->offered = DraftOffer::manual;
    QVERIFY(!h.model().manualDraftScope());
    DraftScope stale;
    // A default-built scope does not match the current one and is refused with draftChangedText;
    // nothing starts.
    h.model().draftThisCall(stale);
    QCOMPARE(h.error(), QString::fromUtf8(AppModel::draftChangedText.data()));
    QVERIFY(h.factory.drafts->started.empty());

    // Not idle during a live call: no offer.
    h.factory.live->isEngaged = true;
    QCOMPARE(h.model().draftOffer(), DraftOffer::none);
    h.factory.live->isEngaged = false;
    // With the retry offer, draftAgain reaches the drafts controller once.
    h.factory.drafts->offered = DraftOffer::retry;
    h.model().draftAgain();
    QCOMPARE(h.factory.drafts->retries, 1);

    // Refusals of the trial are returned, never shown in the alert, and nothing is saved.
    h.model().setError(std::nullopt);
    const auto state = h.model().state();
    // A missing wording and a blank one are both refused.
    for (const std::optional<std::string>& wording :
        { std::optional<std::string>(), std::optional<std::string>("  ") }) {
        const auto refused = h.fixture.run(h.model().applyDraftItem("item-1", wording));
        // The refusal is returned to the caller with draftQuoteChangedText; the alert stays empty
        // and the state is unchanged.
        QCOMPARE(refused, std::optional<std::string>(AppModel::draftQuoteChangedText));
    }
    QVERIFY(!h.model().error());
    QCOMPARE(h.model().state(), state);
}

// --- Demo replay ---

void ModelOperationsTest::eightStepsThenNothing()
{
    OperationsHarness h;
    QCOMPARE(h.model().state()->phase, ProcessingPhase::stopped);
    // Each step appends the source "demo-<step>" and advances the counter by one.
    for (int step = 0; step < DemoReplay::count; ++step) {
        h.fixture.run(h.model().stepReplay());
        QCOMPARE(h.model().replayStep(), step + 1);
        QVERIFY(containsSource(*h.model().state(), "demo-" + std::to_string(step)));
    }
    // Replaying puts the opportunity in demo mode.
    QCOMPARE(h.model().state()->mode, ProcessingMode::demo);
    const auto finished = h.model().state();
    // A step after the last one changes nothing and sets no error.
    h.fixture.run(h.model().stepReplay());
    QCOMPARE(h.model().replayStep(), 8);
    QCOMPARE(h.model().state(), finished);
    QVERIFY(!h.model().error());
    // Play after the end: the loop ends at once.
    h.model().toggleReplay();
    h.fixture.settle();
    QVERIFY(!h.model().replayPlaying());
}

void ModelOperationsTest::automaticReplayPlaysEveryFourSecondsToTheEnd()
{
    OperationsHarness h;
    // Counts changes of the playing flag: on, then off.
    QSignalSpy playing(&h.model(), &AppModel::replayPlayingChanged);
    h.model().toggleReplay();
    // Playing runs the first step at once.
    h.fixture.settle();
    QCOMPARE(h.model().replayStep(), 1);
    QVERIFY(h.model().replayPlaying());
    // 3.9 is short of the 4-second interval, so no step runs yet.
    h.fixture.scheduler().advance(3.9);
    h.fixture.settle();
    QCOMPARE(h.model().replayStep(), 1);
    for (int step = 2; step <= DemoReplay::count; ++step) {
        // Each further 4 seconds plays one step, up to the last.
        h.fixture.scheduler().advance(4);
        h.fixture.settle();
        QCOMPARE(h.model().replayStep(), step);
    }
    QVERIFY(h.model().replayPlaying());
    // One more interval after the last step ends the loop, giving the two signal emissions.
    h.fixture.scheduler().advance(4);
    h.fixture.settle();
    QVERIFY(!h.model().replayPlaying());
    QCOMPARE(playing.count(), 2);

    // Play then pause leaves nothing running.
    h.fixture.run(h.model().resetDemo());
    // Play and pause before any settle leave no loop running, even after 20 seconds.
    h.model().toggleReplay();
    h.model().toggleReplay();
    h.fixture.settle();
    const int step = h.model().replayStep();
    h.fixture.scheduler().advance(20);
    h.fixture.settle();
    QVERIFY(!h.model().replayPlaying());
    QCOMPARE(h.model().replayStep(), step);
}

void ModelOperationsTest::aStaleLoopLeavesTheNewerLoopsFlag()
{
    OperationsHarness h;
    h.fixture.run(h.model().stepReplay());
    // Loop A starts its step and waits inside it.
    h.model().toggleReplay();
    QVERIFY(h.model().replayStepping());
    // Pause, then play again: loop B.
    h.model().toggleReplay();
    // Pause then play starts loop B while A is still inside its step.
    h.model().toggleReplay();
    h.fixture.settle();
    // A has ended; B still plays and the button offers Pause.
    QCOMPARE(h.model().replayStep(), 2);
    QVERIFY(h.model().replayPlaying());
    // B keeps the 4-second rhythm.
    h.fixture.scheduler().advance(4);
    h.fixture.settle();
    QCOMPARE(h.model().replayStep(), 3);
    // Stop reaches B.
    h.model().toggleReplay();
    h.fixture.scheduler().advance(12);
    h.fixture.settle();
    QVERIFY(!h.model().replayPlaying());
    QCOMPARE(h.model().replayStep(), 3);
}

void ModelOperationsTest::overlappingStepsPlayOneStep()
{
    OperationsHarness h;
    h.fixture.run(h.model().stepReplay());
    // Two more steps start while none has finished.
    h.start(h.model().stepReplay());
    h.start(h.model().stepReplay());
    h.fixture.settle();
    // The overlapping calls play exactly one step.
    QCOMPARE(h.model().replayStep(), 2);
    QVERIFY(!h.model().replayStepping());
    // The next step plays demo-2, so no line was lost among the overlapping calls.
    h.fixture.run(h.model().stepReplay());
    // No line was skipped.
    QVERIFY(containsSource(*h.model().state(), "demo-1"));
    QVERIFY(containsSource(*h.model().state(), "demo-2"));
    QCOMPARE(h.model().replayStep(), 3);
}

void ModelOperationsTest::aRefusedStepIsTriedAgainAndARefusedScriptStopsTheLoop()
{
    OperationsHarness h;
    h.fixture.run(h.model().stepReplay());
    // Step 1 sends its line, then its proposal; an off-record pause lands between them.
    h.model().toggleReplay();
    h.start([](AppModel& model) -> QCoro::Task<> {
        auto pausing = model.send(commands::Pause {});
        co_await pausing;
    }(h.model()));
    h.fixture.settle();
    // The proposal is refused while paused. The counter stays at 1, and the loop keeps playing.
    QCOMPARE(h.error(),
        QStringLiteral("Change not applied: unauthorized. Review the current sources and try "
                       "again."));
    QCOMPARE(h.model().replayStep(), 1);
    QVERIFY(h.model().replayPlaying());

    // The same step is tried again 4 seconds after the refusal, not before.
    h.model().setError(std::nullopt);
    h.fixture.scheduler().advance(3.9);
    h.fixture.settle();
    // At 3.9 seconds the retry has not run: still paused and no error.
    QCOMPARE(h.model().state()->phase, ProcessingPhase::paused);
    QVERIFY(!h.model().error());
    h.fixture.scheduler().advance(0.1);
    h.fixture.settle();
    // At exactly 4 seconds the retry runs and the opportunity is active again.
    QCOMPARE(h.model().state()->phase, ProcessingPhase::active);
    // Its line is already stored with another time, so the script now refuses the step: the
    // loop stops and the counter stays.
    QVERIFY(h.error().startsWith(QStringLiteral("Replay stopped: ")));
    QVERIFY(!h.model().replayPlaying());
    QCOMPARE(h.model().replayStep(), 1);
    // The stopped loop plays nothing more.
    h.fixture.scheduler().advance(8);
    h.fixture.settle();
    QCOMPARE(h.model().replayStep(), 1);
}

} // namespace norvail

// Registers the class with the Qt test registry. The .moc include after it provides the
// meta-object code that Q_OBJECT needs for a class declared in a .cpp file.
NORVAIL_QT_TEST(norvail::ModelOperationsTest);
#include "model_operations_test.moc"
