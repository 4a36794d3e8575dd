/*
 * Qt tests for the live call controls and the Live call page, run over the real app model with a
 * fake live-call factory and the device fakes. `Controls` loads the model, creates a real
 * opportunity and builds `LiveCallControls` on demand, while `ShownLiveCall` shows the whole
 * `LiveCallPage` over the demo or a new opportunity. Each test sets flags on the scripted live
 * call and then calls `publish()`, or acts on a device fake, and checks widgets found by object
 * name. Asynchronous model work only runs when the fixture's `run` or `settle` is called, and
 * timed work only moves when its scheduler is advanced, so the tests choose exactly when each step
 * lands.
 */
#include "app/design/palette.h"
#include "app/design/status_pill.h"
#include "app/model/app_model.h"
#include "app/screens/coach/coach_view.h"
#include "app/screens/live/level_meter.h"
#include "app/screens/live/live_call_controls.h"
#include "app/screens/live/live_call_page.h"
#include "app/screens/live/replay_panel.h"
#include "app/screens/workspace/workspace_window.h"
#include "core/json/json_coding.h"
#include "core/record/display_labels.h"
#include "core/review/coverage.h"
#include "core/review/current_record.h"
#include "platform/settings/settings_keys.h"
#include "tests/app/screens/live/fake_live_call_controller.h"
#include "tests/app/screens/live/fake_live_devices.h"
#include "tests/app/support/fake_system_scheme.h"
#include "tests/support/qt/app_model_fixture.h"
#include "tests/support/qt/fake_file_dialogs.h"
#include "tests/support/qt/fake_reveal.h"
#include "tests/support/qt/qt_test_registry.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QtTest>
#include <cmath>
#include <limits>

namespace norvail {

namespace {

using callcontrols::CloudSetupNeed;

// The real model on a real opportunity, with fake call controller and devices, and the live
// call controls shown over them.
struct Controls {
    // Declared before `fixture`, because members are built in declaration order and the fixture is
    // given this factory's address.
    test::FakeLiveFactory factory;
    test::AppModelFixture fixture { &factory };
    // Declared before `view`, so the view, and with it the monitors, is destroyed first while the
    // stop tallies they write into still exist.
    test::FakeDevices devices;
    // Each set-up need the view reports through its callback, in the order it was reported.
    std::vector<CloudSetupNeed> asked;
    std::unique_ptr<LiveCallControls> view;

    // `before` runs on the fixture ahead of `load()`, so any settings or keys it stores are
    // already there when the model loads.
    explicit Controls(std::function<void(test::AppModelFixture&)> before = {})
    {
        if (before)
            before(fixture);
        fixture.load();
        // The controls need a real opportunity; without this step the model stays on the demo,
        // where the page shows the replay panel instead.
        fixture.run(model().createOpportunity("Acme", "Claims intake", Language::english));
    }

    AppModel& model() { return fixture.model(); }
    // Dereferences `factory.live` with no check.
    test::ScriptedLiveCall& live() { return *factory.live; }

    // Each call builds a fresh view from a fresh `devices.devices()`. This repoints
    // `devices.route` and `devices.microphones` at the newest monitors. Assigning to `view`
    // destroys the previous view only after the new one has been built.
    LiveCallControls& show()
    {
        view = std::make_unique<LiveCallControls>(
            model(), devices.devices(), [this](CloudSetupNeed need) { asked.push_back(need); });
        view->show();
        return *view;
    }

    // Aborts the whole run with the object name when nothing matches, so a renamed widget fails
    // loudly instead of crashing on a null pointer.
    template <typename T> T* find(const char* name)
    {
        T* found = view->findChild<T*>(QString::fromLatin1(name));
        if (found == nullptr)
            qFatal("no %s", name);
        return found;
    }
    QPushButton* button(const char* name) { return find<QPushButton>(name); }
    QString text(const char* name) { return find<QLabel>(name)->text(); }
    // Visibility relative to the view: false when the widget or any ancestor up to the view is
    // hidden, whether or not the top-level window is on screen.
    bool shows(const char* name) { return find<QWidget>(name)->isVisibleTo(view.get()); }
    QStringList entries(const char* name)
    {
        QStringList result;
        QComboBox* picker = find<QComboBox>(name);
        for (int index = 0; index < picker->count(); ++index)
            result.append(picker->itemText(index));
        return result;
    }
    // Copies the scripted capture, edits the copy and hands it back through `setConfiguration`, so
    // the change goes through the scripted call's setter rather than being a silent field write.
    void configure(const std::function<void(CaptureConfiguration&)>& edit)
    {
        CaptureConfiguration configuration = live().capture;
        edit(configuration);
        live().setConfiguration(configuration);
    }
};

// The Live call page over the real model, shown on the fictional demo (or on a real
// opportunity when `real`).
struct ShownLiveCall {
    // Declared before `fixture` for the same construction-order reason as in `Controls`; `page`
    // comes last, so it is destroyed first.
    test::FakeLiveFactory factory;
    test::AppModelFixture fixture { &factory };
    test::FakeDevices devices;
    std::unique_ptr<LiveCallPage> page;

    // By default the page opens on the demo that `load()` leaves open. With `real`, an opportunity
    // is created before the page is built.
    explicit ShownLiveCall(bool real = false)
    {
        fixture.load();
        if (real)
            fixture.run(model().createOpportunity("Acme", "Claims", Language::english));
        page = std::make_unique<LiveCallPage>(model(), devices.devices(), nullptr);
        page->show();
    }
    AppModel& model() { return fixture.model(); }
};

// Builds a running application with the given pid, optional name and executable. The value
// `1'000.0` reappears as the third member of the `AudioApplicationSelection` that is recorded when
// this app is chosen.
audiosources::RunningApplication app(
    std::int32_t pid, std::optional<std::string> name, std::string executable = "/usr/bin/meet")
{
    return { pid, std::move(name), std::move(executable), 1'000.0, false };
}

} // namespace

// Each private slot runs as one test case, and the fixtures above give each case fresh state.
class LiveCallScreensTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void startAndResumeFollowTheirRules();
    void startingACallKeepsTheFocusOnTheCallControls();
    void cloudSetupAsksForTheKeyThenTheRates();
    void echoPartialMetersAndSpeakerWarning();
    void meetingSourcesAreListedSortedAndChoosingOneRecordsIt();
    void anUnpluggedMicrophoneBlocksStartAndResume();
    void leavingTheControlsStopsTheMonitors();
    void replayPanelFollowsTheDemo();
    void replayPanelWaitsWhileTheDemoReopens();
    void pageShowsClarityLearningAndTheCallBlock();
    void meterTicksRedrawOnlyTheMeters();
    void cloudSetupButtonsLandOnTheirSettingsCard();
    void theThreeSourcePickersLineUp();
    void screenshotsOfThePageAndTheCompactCoach();
};

// Start needs the notice checkbox and no pending work. Its title shows which piece of work is
// pending.
void LiveCallScreensTest::startAndResumeFollowTheirRules()
{
    Controls controls;
    controls.show();
    test::ScriptedLiveCall& live = controls.live();
    QPushButton* start = controls.button("live.start");
    // Disabled on first show, because nobody has confirmed the participant notice yet.
    QVERIFY(!start->isEnabled());
    QCOMPARE(controls.text("live.startHint"),
        QStringLiteral(
            "To start, confirm that participants have been notified (the checkbox above)."));

    controls.find<QCheckBox>("live.notice")->click();
    QVERIFY(live.notice);
    QVERIFY(start->isEnabled());
    QCOMPARE(start->text(), QStringLiteral("Start call"));
    QVERIFY(!controls.shows("live.startHint"));

    struct Row {
        const char* name;
        std::function<void(test::ScriptedLiveCall&)> set;
        QString title;
    };
    // Each row sets one blocking condition. Startup and preparing change the title to a progress
    // message. Ending, or selected-app capture with no app chosen, only disables the button.
    const Row rows[] = {
        { "startup", [](auto& l) { l.isStartupPending = true; },
            QStringLiteral("Finishing startup\u2026") },
        { "preparing", [](auto& l) { l.isPreparing = true; },
            QStringLiteral("Preparing speech\u2026") },
        { "ending", [](auto& l) { l.isEnding = true; }, QStringLiteral("Start call") },
        { "selected app without one",
            [](auto& l) { l.capture.backend = CaptureBackend::selectedApplication; },
            QStringLiteral("Start call") },
    };
    for (const Row& row : rows) {
        row.set(live);
        live.publish();
        QVERIFY2(!start->isEnabled(), row.name);
        QCOMPARE(start->text(), row.title);
        // Clears every flag and restores the default backend after each row, so the next row tests
        // its own condition alone. The check below proves that clearing it enables Start again.
        live.isStartupPending = live.isPreparing = live.isEnding = false;
        live.capture.backend = CaptureBackend::defaultOutput;
        live.publish();
        QVERIFY2(start->isEnabled(), row.name);
    }

    // With both sources off Start may be pressed; the controller says what is missing.
    controls.find<QCheckBox>("live.meetingAudio")->click();
    controls.find<QCheckBox>("live.microphone")->click();
    QVERIFY(!live.capture.meeting && !live.capture.microphone);
    QVERIFY(start->isEnabled());
    // Pressing Start also refreshes the route monitor once; the count is taken first so only that
    // refresh is measured.
    const int refreshesBefore = controls.devices.route->refreshes;
    start->click();
    controls.fixture.settle();
    QCOMPARE(live.starts, 1);
    QCOMPARE(controls.devices.route->refreshes, refreshesBefore + 1);
    // The status line shows what the scripted controller reported for the start attempt with no
    // sources chosen.
    QCOMPARE(controls.text("live.status"),
        QStringLiteral("Confirm participant notice and select at least one source."));

    // During a call: pause, then Resume held off while anything is still in progress.
    live.isEngaged = true;
    live.publish();
    // Once engaged, the set-up section hides and Pause replaces it; Resume stays hidden until a
    // pause.
    QVERIFY(!controls.shows("live.setup"));
    QVERIFY(controls.shows("live.pause"));
    QVERIFY(!controls.shows("live.resume"));
    // Ending during a call leaves Pause usable but disables End, which shows a progress title.
    live.isEnding = true;
    live.publish();
    QVERIFY(controls.button("live.pause")->isEnabled());
    QVERIFY(!controls.button("live.end")->isEnabled());
    QCOMPARE(controls.button("live.end")->text(), QStringLiteral("Preparing review\u2026"));
    live.isEnding = false;
    live.isPaused = true;
    // A pause still pending shows Resume but keeps it disabled; the next publish, with the pending
    // flag cleared, enables it.
    live.isPausePending = true;
    live.publish();
    QVERIFY(controls.shows("live.resume"));
    QVERIFY(!controls.button("live.resume")->isEnabled());
    live.isPausePending = false;
    live.publish();
    QVERIFY(controls.button("live.resume")->isEnabled());
    controls.button("live.resume")->click();
    controls.fixture.settle();
    QCOMPARE(live.resumes, 1);
}

// Checks that the keyboard focus never leaves the controls when Start disappears or is disabled.
void LiveCallScreensTest::startingACallKeepsTheFocusOnTheCallControls()
{
    // Straight into the call, or through a start that is prepared first (Start is disabled
    // meanwhile, and Qt hands its focus on).
    for (const bool prepared : { false, true }) {
        Controls controls;
        controls.show();
        // The view must be the active window, otherwise `focusWidget()` would not report the focus
        // changes being checked.
        QApplication::setActiveWindow(controls.view.get());
        QVERIFY(QTest::qWaitForWindowActive(controls.view.get()));
        test::ScriptedLiveCall& live = controls.live();
        controls.find<QCheckBox>("live.notice")->click();
        QPushButton* start = controls.button("live.start");
        start->setFocus(Qt::TabFocusReason);
        // Focus is polled, because it can arrive through queued events rather than at once.
        QTRY_COMPARE(QApplication::focusWidget(), start);
        if (prepared) {
            live.isPreparing = true;
            live.publish();
            QVERIFY(!start->isEnabled());
            live.isPreparing = false;
        }
        live.isEngaged = true;
        live.publish();
        // Engaging hides Start, and focus lands on Pause in both cases, including when Start was
        // disabled first.
        QCOMPARE(QApplication::focusWidget(), controls.button("live.pause"));
        // Ending leaves it in the set-up, not outside the controls.
        live.isEngaged = false;
        live.publish();
        // After the call ends, focus must be on a visible widget inside the view.
        QVERIFY(controls.view->isAncestorOf(QApplication::focusWidget()));
        QVERIFY(QApplication::focusWidget()->isVisible());
    }
}

void LiveCallScreensTest::cloudSetupAsksForTheKeyThenTheRates()
{
    // Returns a hook that, before the model loads, selects the Anthropic provider with the
    // `claude-haiku-5-5` model, and stores a key only when `key` is true.
    const auto anthropic = [](bool key) {
        return [key](test::AppModelFixture& fixture) {
            fixture.settings().setText(SettingsKeys::aiProvider, "anthropic");
            fixture.settings().setTextDictionary(
                SettingsKeys::providerModels, { { "anthropic", "claude-haiku-5-5" } });
            if (key)
                fixture.keys().store(AIProvider::anthropic);
        };
    };
    {
        // No key saved, so the first need is the provider set-up.
        Controls controls(anthropic(false));
        controls.show();
        // Notice is set directly on the scripted call, so below Start's state turns on the cloud
        // set-up alone.
        controls.live().notice = true;
        QCOMPARE(controls.find<QCheckBox>("live.cloud")->text(),
            QStringLiteral("Use Claude for live coaching and recommendations"));
        QVERIFY(!controls.shows("live.cloudBlock"));
        controls.find<QCheckBox>("live.cloud")->click();
        QVERIFY(controls.live().cloud);
        QVERIFY(controls.shows("live.cloudSetup"));
        QCOMPARE(controls.text("live.cloudSetupLine"),
            QStringLiteral("Save a Claude API key to use cloud coaching."));
        // The notes under the options are secondary text.
        const Palette colors = Palette::of(*controls.view);
        for (const char* name :
            { "live.labelNote", "live.sendsLine", "live.recapLine", "live.cloudLocalHint" })
            QCOMPARE(controls.find<QLabel>(name)->palette().color(QPalette::WindowText),
                colors.secondary());
        QCOMPARE(controls.button("live.cloudSetupButton")->text(),
            QStringLiteral("Open AI provider settings"));
        QVERIFY(!controls.button("live.start")->isEnabled());
        controls.button("live.cloudSetupButton")->click();
        // Exactly one need was reported, the provider one, for the one press.
        QCOMPARE(controls.asked, std::vector<CloudSetupNeed> { CloudSetupNeed::provider });
        // Local coaching needs no set-up.
        controls.find<QCheckBox>("live.cloud")->click();
        QVERIFY(controls.button("live.start")->isEnabled());
    }
    {
        // With a key stored, the next missing step is confirming rates for the chosen model.
        Controls controls(anthropic(true));
        controls.show();
        controls.live().notice = true;
        controls.find<QCheckBox>("live.cloud")->click();
        QCOMPARE(controls.text("live.cloudSetupLine"),
            QStringLiteral("Confirm and save the current rates for claude-haiku-5-5 to use cloud "
                           "coaching."));
        controls.button("live.cloudSetupButton")->click();
        QCOMPARE(controls.asked, std::vector<CloudSetupNeed> { CloudSetupNeed::spendingLimits });
        QVERIFY(!controls.button("live.start")->isEnabled());

        // A policy whose confirmed model and provider match the settings, valid until `86'400`
        // past the fixture clock's current time.
        UsagePolicy confirmed;
        confirmed.inputPerMillion = 1;
        confirmed.outputPerMillion = 5;
        confirmed.ratesConfirmed = true;
        confirmed.confirmedModelID = "claude-haiku-5-5";
        confirmed.confirmedProviderID = "anthropic";
        confirmed.rateValidUntil = controls.fixture.wallClock().now() + 86'400;
        // Setting the policy on the fake AI updates the view without a `publish()`: the set-up
        // block hides and Start becomes enabled.
        controls.factory.ai->setPolicy(confirmed);
        QVERIFY(!controls.shows("live.cloudSetup"));
        QVERIFY(controls.button("live.start")->isEnabled());
        QCOMPARE(controls.text("live.sendsLine"),
            QStringLiteral("Sends finalized call text to Anthropic. If selected, Norvail can also "
                           "send the brief and notes saved at Start. Audio stays on this "
                           "computer."));
    }
}

// Covers echo counts, partial text, meter clamping and when the speaker warning appears.
void LiveCallScreensTest::echoPartialMetersAndSpeakerWarning()
{
    Controls controls;
    controls.show();
    test::ScriptedLiveCall& live = controls.live();
    QCOMPARE(controls.find<StatusPill>("live.pill")->text(), QStringLiteral("Ready when you are"));
    live.isEngaged = true;
    live.isRunning = true;
    // One echo line gives the singular sentence, two give the plural, and zero hides the line.
    live.echo = 1;
    live.publish();
    QCOMPARE(controls.find<StatusPill>("live.pill")->text(), QStringLiteral("Listening"));
    QCOMPARE(controls.text("live.echo"),
        QStringLiteral("1 microphone line matched the call audio and was kept as echo, not as "
                       "your words."));
    live.echo = 2;
    live.publish();
    QCOMPARE(controls.text("live.echo"),
        QStringLiteral("2 microphone lines matched the call audio and were kept as echo, not as "
                       "your words."));
    live.echo = 0;
    live.publish();
    QVERIFY(!controls.shows("live.echo"));

    // A single space still shows the partial line; only an empty string hides it, so whitespace is
    // not trimmed.
    live.setPartial(" ");
    QVERIFY(controls.shows("live.partial"));
    live.setPartial("");
    QVERIFY(!controls.shows("live.partial"));

    const auto fractions = [&] {
        return std::pair(controls.find<LevelMeter>("live.microphoneMeter")->fraction(),
            controls.find<LevelMeter>("live.meetingMeter")->fraction());
    };
    // Arguments go microphone first, meeting second. Levels are clamped to 0 to 1: 1.7 shows as
    // 1.0, while -0.2 and NaN both show as 0.0.
    live.setLevels(1.7, 0.4);
    QCOMPARE(fractions(), std::pair(1.0, 0.4));
    live.setLevels(-0.2, std::numeric_limits<double>::quiet_NaN());
    QCOMPARE(fractions(), std::pair(0.0, 0.0));

    struct Row {
        bool engaged;
        bool paused;
        bool microphone;
        QString warning;
    };
    // With speakers on, the warning text depends on the call state: paused, running or before the
    // call. With the microphone off, no warning shows.
    const Row rows[] = {
        { true, true, true,
            QStringLiteral(
                "Your sound is playing through speakers. Put on headphones, then Resume.") },
        { true, false, true,
            QStringLiteral("Your sound is playing through speakers. Pause, put on headphones, "
                           "then Resume.") },
        { false, false, true,
            QStringLiteral("Your sound is playing through speakers. Wear headphones so your "
                           "microphone doesn't pick up the other side.") },
        { true, false, false, QString() },
    };
    // `setSpeakers` fires the observer the view installed, so the view already knows about the
    // speakers before the loop publishes.
    controls.devices.route->setSpeakers(true);
    for (const Row& row : rows) {
        live.isEngaged = row.engaged;
        live.isPaused = row.paused;
        live.capture.microphone = row.microphone;
        live.publish();
        // The warning is shown exactly when the row expects text.
        QCOMPARE(controls.shows("live.speakerWarning"), !row.warning.isEmpty());
        if (!row.warning.isEmpty()) {
            QCOMPARE(controls.text("live.speakerWarning"), row.warning);
            QCOMPARE(controls.find<QLabel>("live.speakerWarning")
                         ->parentWidget()
                         ->property("symbol")
                         .toString(),
                QStringLiteral("headphones"));
        }
    }
    // The refresh buttons carry the circular arrow.
    for (const char* name : { "live.refreshMicrophones", "live.refreshApps" }) {
        auto* refresh = controls.find<QPushButton>(name);
        QVERIFY2(!refresh->icon().isNull(), name);
        QCOMPARE(refresh->property("symbol").toString(), QStringLiteral("arrow.clockwise"));
    }
    // Turning speakers off fires the observer again, and that alone hides the warning, with no
    // publish.
    controls.devices.route->setSpeakers(false);
    QVERIFY(!controls.shows("live.speakerWarning"));
}

void LiveCallScreensTest::meetingSourcesAreListedSortedAndChoosingOneRecordsIt()
{
    Controls controls;
    // Includes names that differ only in case, an app with no name, a decomposed and a precomposed
    // umlaut, pid 4000 (the fake's own process id) and an empty executable.
    controls.devices.running = { app(11, "zoom"), app(12, "Zoom"), app(13, "Teams"),
        app(14, std::nullopt), app(15, "A\u0308rzte"), app(4000, "Norvail"), app(16, "\u00C4rzte"),
        app(17, "Broken", "") };
    controls.show();
    // The broad-scope entry comes first, then the nameless app as "Process 14", then named apps.
    // Pid 4000 is left out. "Zoom" comes before "zoom", and the decomposed A with combining mark
    // comes before the precomposed Ä.
    QCOMPARE(controls.entries("live.meetingSource"),
        (QStringList { "All system audio (broad scope)", "Process 14", "Broken", "Teams", "Zoom",
            "zoom", "A\u0308rzte", "\u00C4rzte" }));
    QCOMPARE(controls.entries("live.captureEngine"),
        (QStringList { "System audio, or pick the app at start", "Selected app",
            "Selected process (alternative)" }));
    QCOMPARE(controls.text("live.scope"),
        QStringLiteral("Records all system audio, including other apps' sounds. Linux asks no "
                       "permission for this."));

    // Choosing an application records it.
    QComboBox* meeting = controls.find<QComboBox>("live.meetingSource");
    // `setCurrentIndex` does not emit Qt's `activated`, which only user interaction emits, so the
    // test emits it by hand. Index 3 is Teams, pid 13.
    meeting->setCurrentIndex(3);
    Q_EMIT meeting->activated(3);
    QCOMPARE(controls.live().capture.processID, std::optional<std::int32_t>(13));
    QCOMPARE(controls.live().processName, std::string("Teams"));
    QCOMPARE(controls.live().capture.selectedApplication,
        std::optional(AudioApplicationSelection { 13, "/usr/bin/meet", 1'000.0 }));
    QCOMPARE(controls.text("live.scope"),
        QStringLiteral("Norvail asks you to confirm the selected app at start. A browser app may "
                       "include audio from several tabs."));

    // One whose executable cannot be read cannot be recorded: selected-app capture waits.
    controls.live().notice = true;
    QComboBox* engine = controls.find<QComboBox>("live.captureEngine");
    // Index 1 of the engine picker is selected-app capture, which needs a recorded selection to
    // start.
    Q_EMIT engine->activated(1);
    QCOMPARE(controls.live().capture.backend, CaptureBackend::selectedApplication);
    QCOMPARE(controls.text("live.scope"),
        QStringLiteral("Records the selected application's sound streams. A browser app may "
                       "include audio from several tabs."));
    QVERIFY(controls.button("live.start")->isEnabled());
    // Index 2 is "Broken", whose executable is empty: its name is kept but no selection is
    // recorded, so Start is disabled.
    Q_EMIT meeting->activated(2);
    QCOMPARE(controls.live().processName, std::string("Broken"));
    QCOMPARE(controls.live().capture.selectedApplication, std::nullopt);
    QCOMPARE(controls.text("live.scope"),
        QStringLiteral("Choose a meeting application above to enable selected-app capture."));
    QVERIFY(!controls.button("live.start")->isEnabled());
    Q_EMIT engine->activated(2);
    QCOMPARE(controls.text("live.scope"),
        QStringLiteral("Records the selected source through the sound server. Norvail does not "
                       "mute your meeting."));

    // Index 0, all system audio, clears the process id.
    Q_EMIT meeting->activated(0);
    QCOMPARE(controls.live().capture.processID, std::nullopt);
    QCOMPARE(controls.live().processName, std::string("All system audio"));

    // A chosen application that quit stays chosen and is named as not listed.
    Q_EMIT meeting->activated(4);
    // The running list is emptied and the view rebuilt, so Zoom (index 4, pid 12) is no longer
    // running but stays the chosen entry.
    controls.devices.running.clear();
    controls.view.reset();
    controls.show();
    QCOMPARE(controls.entries("live.meetingSource"),
        (QStringList { "All system audio (broad scope)", "Zoom \u00B7 not currently listed" }));
    QCOMPARE(controls.live().capture.processID, std::optional<std::int32_t>(12));
}

void LiveCallScreensTest::anUnpluggedMicrophoneBlocksStartAndResume()
{
    Controls controls;
    // One USB device is offered; it is read when the microphone monitor starts on show.
    controls.devices.available = { { "usb", "USB Mic", true } };
    controls.show();
    controls.live().notice = true;
    QCOMPARE(
        controls.entries("live.microphoneSource"), (QStringList { "System Default", "USB Mic" }));
    // Choosing index 1 records the device's uid as the microphone to use.
    Q_EMIT controls.find<QComboBox>("live.microphoneSource")->activated(1);
    QCOMPARE(controls.live().capture.microphoneDeviceUID, std::optional<std::string>("usb"));
    QVERIFY(controls.button("live.start")->isEnabled());
    QVERIFY(!controls.shows("live.microphoneMissing"));

    // The monitor is listening, so the empty list is read at once and the view is notified through
    // its observer.
    controls.devices.microphones->change({});
    QCOMPARE(controls.entries("live.microphoneSource"),
        (QStringList { "System Default", "Unavailable microphone" }));
    // The choice stays on index 1, now labelled as unavailable instead of being dropped, and it
    // blocks Start.
    QCOMPARE(controls.find<QComboBox>("live.microphoneSource")->currentIndex(), 1);
    QVERIFY(controls.shows("live.microphoneMissing"));
    QVERIFY(!controls.button("live.start")->isEnabled());
    controls.live().isEngaged = true;
    controls.live().isPaused = true;
    controls.live().publish();
    // During a pause the microphone row is offered, so the missing device can be changed; Resume
    // stays disabled until then.
    QVERIFY(controls.shows("live.microphoneRow"));
    QVERIFY(!controls.button("live.resume")->isEnabled());

    // The system default is never missing, even with no device at all.
    Q_EMIT controls.find<QComboBox>("live.microphoneSource")->activated(0);
    QCOMPARE(controls.live().capture.microphoneDeviceUID, std::nullopt);
    QVERIFY(!controls.shows("live.microphoneMissing"));
    QVERIFY(controls.button("live.resume")->isEnabled());
    // Off the microphone, the row is not offered during the pause.
    controls.configure([](CaptureConfiguration& c) { c.microphone = false; });
    QVERIFY(!controls.shows("live.microphoneRow"));
}

void LiveCallScreensTest::leavingTheControlsStopsTheMonitors()
{
    Controls controls;
    controls.show();
    test::FakeRouteMonitor* route = controls.devices.route;
    test::FakeMicrophoneMonitor* microphones = controls.devices.microphones;
    // Showing the view starts both monitors.
    QVERIFY(route->listening && microphones->listening);
    QCOMPARE(route->starts, 1);
    // Hiding stops both, and showing again restarts them: the route monitor's start count goes to
    // 2.
    controls.view->hide();
    QVERIFY(!route->listening && !microphones->listening);
    controls.view->show();
    QCOMPARE(route->starts, 2);
    // The monitors go with the view: their tallies outlive them.
    controls.view.reset();
    controls.devices.route = nullptr;
    controls.devices.microphones = nullptr;
    QCOMPARE(controls.devices.routeStops, 2);
    QCOMPARE(controls.devices.microphoneStops, 2);
}

void LiveCallScreensTest::replayPanelFollowsTheDemo()
{
    ShownLiveCall shown;
    test::AppModelFixture& fixture = shown.fixture;
    AppModel& model = shown.model();
    LiveCallPage& page = *shown.page;
    // The demo shows the replay panel as the call block.
    QVERIFY(qobject_cast<ReplayPanel*>(page.callBlock()) != nullptr);
    auto* play = page.findChild<QPushButton*>("replay.play");
    auto* step = page.findChild<QPushButton*>("replay.step");
    auto* reset = page.findChild<QPushButton*>("replay.reset");
    QCOMPARE(play->text(), QStringLiteral("Play replay"));
    QVERIFY(play->isEnabled() && step->isEnabled() && reset->isEnabled());

    // Step is held off while its step is applied.
    step->click();
    QVERIFY(model.replayStepping());
    QVERIFY(!step->isEnabled());
    QVERIFY(play->isEnabled());
    fixture.settle();
    QCOMPARE(model.replayStep(), 1);
    QVERIFY(step->isEnabled());
    // A second press while a step is applied does not apply it twice.
    step->click();
    auto again = model.stepReplay();
    fixture.run(std::move(again));
    QCOMPARE(model.replayStep(), 2);

    // Playing applies a step at once (3), and one more after the scheduler advances by 4 (4).
    // After a pause, advancing by 8 changes nothing.
    play->click();
    QCOMPARE(play->text(), QStringLiteral("Pause replay"));
    QCOMPARE(play->property("symbol").toString(), QStringLiteral("pause.fill"));
    fixture.settle();
    QCOMPARE(model.replayStep(), 3);
    fixture.scheduler().advance(4);
    fixture.settle();
    QCOMPARE(model.replayStep(), 4);
    play->click();
    QCOMPARE(play->text(), QStringLiteral("Play replay"));
    fixture.scheduler().advance(8);
    fixture.settle();
    QCOMPARE(model.replayStep(), 4);

    // Steps up to 8, where Play and Step disable and only Reset is left, without raising a model
    // error.
    while (model.replayStep() < 8) {
        step->click();
        fixture.settle();
    }
    QVERIFY(!play->isEnabled() && !step->isEnabled());
    QVERIFY(reset->isEnabled());
    QVERIFY(!model.error());
    reset->click();
    fixture.settle();
    QCOMPARE(model.replayStep(), 0);
    QVERIFY(play->isEnabled() && step->isEnabled());

    // A real opportunity shows the call controls instead.
    fixture.run(model.createOpportunity("Acme", "Claims", Language::english));
    QVERIFY(qobject_cast<LiveCallControls*>(page.callBlock()) != nullptr);
    QVERIFY(page.findChild<QPushButton*>("replay.play") == nullptr);
}

void LiveCallScreensTest::replayPanelWaitsWhileTheDemoReopens()
{
    ShownLiveCall shown;
    test::AppModelFixture& fixture = shown.fixture;
    AppModel& model = shown.model();
    LiveCallPage& page = *shown.page;
    auto* play = page.findChild<QPushButton*>("replay.play");
    auto* step = page.findChild<QPushButton*>("replay.step");
    auto* reset = page.findChild<QPushButton*>("replay.reset");
    // Two steps are applied and the replay is playing when Reset is pressed.
    for (int index = 0; index < 2; ++index) {
        auto stepping = model.stepReplay();
        fixture.run(std::move(stepping));
    }
    play->click();
    QCOMPARE(play->text(), QStringLiteral("Pause replay"));

    // Reset reopens the demo in a store of its own; until it is open nothing can be played or
    // stepped, and Reset stays available.
    fixture.separateOpenings();
    reset->click();
    fixture.settle(
        [&](const test::ManualExecutor& executor) { return &executor == &fixture.executor(); });
    QVERIFY(!model.ready());
    // One opening waits, the model is not ready, Play and Step are disabled and its title is
    // reset, while Reset stays available.
    QCOMPARE(fixture.openings().size(), std::size_t(1));
    QVERIFY(qobject_cast<ReplayPanel*>(page.callBlock()) != nullptr);
    QCOMPARE(play->text(), QStringLiteral("Play replay"));
    QVERIFY(!play->isEnabled());
    QVERIFY(!step->isEnabled());
    QVERIFY(reset->isEnabled());
    // Time passing does not step a replay that was stopped by the reset.
    fixture.scheduler().advance(8);
    QVERIFY(!model.replayStepping());

    // A full settle finishes the opening: step 0, all buttons enabled, no error.
    fixture.settle();
    QVERIFY(model.ready());
    QCOMPARE(model.replayStep(), 0);
    QVERIFY(play->isEnabled() && step->isEnabled() && reset->isEnabled());
    QVERIFY(!model.error());
}

void LiveCallScreensTest::pageShowsClarityLearningAndTheCallBlock()
{
    ShownLiveCall shown;
    test::AppModelFixture& fixture = shown.fixture;
    AppModel& model = shown.model();
    LiveCallPage& page = *shown.page;
    const auto clarity = [&] { return page.findChild<QLabel*>("page.clarity")->text(); };
    // The fresh demo has no sufficient checkpoints and lists no claims.
    QCOMPARE(clarity(), QStringLiteral("0/6"));
    QCOMPARE(page.findChildren<QWidget*>("page.claim").size(), 0);

    // Eight steps reach the end of the demo replay, as the test above shows.
    for (int index = 0; index < 8; ++index) {
        auto stepping = model.stepReplay();
        fixture.run(std::move(stepping));
    }
    // One proposal accepted, so the list mixes confirmed and pending claims.
    const Proposal last = currentProposals(*model.state()).back();
    // Accepts the newest proposal at its current revision, so at least one shown claim is
    // confirmed.
    QVERIFY(fixture.run(model.send(commands::Accept { last.id, last.revision })));

    const OpportunityState& state = *model.state();
    int sufficient = 0;
    // Counts the checkpoints with sufficient coverage over the draft claims; this count must match
    // the "N/6" label.
    for (Checkpoint checkpoint : allCases<Checkpoint>())
        sufficient += coverage(state, checkpoint, CountedClaims::draft) == Coverage::sufficient;
    QCOMPARE(clarity(), QStringLiteral("%1/6").arg(sufficient));

    const std::vector<Claim> draft = draftClaims(state);
    const std::vector<Claim> accepted = currentAccepted(state);
    QVERIFY(draft.size() >= 4);
    QCOMPARE(accepted.size(), std::size_t(1));
    QStringList expectedTexts;
    QStringList expectedStatus;
    // The page lists the last three draft claims in order, each marked "Confirmed" when it is one
    // of the accepted claims, otherwise "Not yet confirmed".
    for (std::size_t index = draft.size() - 3; index < draft.size(); ++index) {
        expectedTexts.append(QString::fromStdString(draft[index].text));
        const bool confirmed
            = std::find(accepted.begin(), accepted.end(), draft[index]) != accepted.end();
        expectedStatus.append(QString::fromUtf8(displayTitle(draft[index].checkpoint).data())
            + (confirmed ? QStringLiteral(" \u00B7 Confirmed")
                         : QStringLiteral(" \u00B7 Not yet confirmed")));
    }
    QStringList shownTexts;
    for (const QLabel* label : page.findChildren<QLabel*>("page.claimText"))
        shownTexts.append(label->text());
    QStringList shownStatus;
    for (const QLabel* label : page.findChildren<QLabel*>("page.claimStatus"))
        shownStatus.append(label->text());
    QCOMPARE(shownTexts, expectedTexts);
    QCOMPARE(shownStatus, expectedStatus);

    // The transcript button switches the workspace page, and the page reports `live` as its scroll
    // identity.
    page.findChild<QPushButton*>("page.openTranscript")->click();
    QCOMPARE(model.page(), WorkspacePage::transcript);
    QCOMPARE(page.property("scrollIdentity").toString(), QStringLiteral("live"));
}

void LiveCallScreensTest::meterTicksRedrawOnlyTheMeters()
{
    ShownLiveCall shown(true);
    test::FakeLiveFactory& factory = shown.factory;
    AppModel& model = shown.model();
    LiveCallPage& page = *shown.page;
    auto* controls = qobject_cast<LiveCallControls*>(page.callBlock());
    QVERIFY(controls != nullptr);
    factory.live->isEngaged = true;
    factory.live->isRunning = true;
    factory.live->publish();

    // Baselines for derived computations and page and control refreshes before the meter ticks.
    const std::uint64_t queries = model.derived().computations();
    const int pageRefreshes = page.refreshes();
    const int controlRefreshes = controls->refreshes();
    // Twenty level updates; the last one sets the microphone level to 19/20, which the meter must
    // show.
    for (int tick = 0; tick < 20; ++tick)
        factory.live->setLevels(tick / 20.0, 1 - tick / 20.0);
    factory.live->setPartial("so the claims");
    // The level and partial updates neither recompute derived state nor refresh the page or
    // controls.
    QCOMPARE(model.derived().computations(), queries);
    QCOMPARE(page.refreshes(), pageRefreshes);
    QCOMPARE(controls->refreshes(), controlRefreshes);
    QCOMPARE(page.findChild<LevelMeter*>("live.microphoneMeter")->fraction(), 19 / 20.0);
}

void LiveCallScreensTest::cloudSetupButtonsLandOnTheirSettingsCard()
{
    test::FakeLiveFactory factory;
    test::AppModelFixture fixture(&factory);
    FakeSystemScheme scheme;
    test::FakeDevices devices;
    AppModel& model = fixture.model();
    test::FakeReveal reveal;
    auto window = std::make_unique<WorkspaceWindow>(
        model, scheme, WorkspaceServices { fixture.fileDialogs(), reveal }, devices.devices());
    window->show();
    fixture.settle();
    // A fresh window opens on the live page.
    QCOMPARE(window->currentPage()->objectName(), QStringLiteral("page.live"));
    fixture.run(model.createOpportunity("Acme", "Claims", Language::english));
    model.setPage(WorkspacePage::live);
    // Cloud is on with no key stored, so the set-up button asks for the provider.
    factory.live->cloud = true;
    factory.live->publish();

    auto* setup = window->currentPage()->findChild<QPushButton*>("live.cloudSetupButton");
    QVERIFY(setup != nullptr);
    // Polled, because the button becomes visible only after the queued layout updates.
    QTRY_VERIFY(setup->isVisibleTo(window.get()));
    QCOMPARE(setup->text(), QStringLiteral("Open AI provider settings"));
    setup->click();
    QCOMPARE(model.page(), WorkspacePage::settings);
    // The button switches to settings and targets the provider card.
    QCOMPARE(window->cloudSettingsTarget(), std::optional(CloudSettingsSection::provider));
    QScrollBar* bar = window->pageScroll()->verticalScrollBar();
    QWidget* section = window->currentPage()->findChild<QWidget*>("section.provider");
    QVERIFY(section != nullptr);
    // The page scrolls to the provider section's top inside the scroll content, capped at the
    // bar's maximum when the section sits near the end.
    QTRY_COMPARE(bar->value(),
        std::min(bar->maximum(), section->mapTo(window->pageScroll()->widget(), QPoint()).y()));
}

void LiveCallScreensTest::theThreeSourcePickersLineUp()
{
    Controls controls;
    LiveCallControls& view = controls.show();
    view.resize(900, 900);
    // Flushes posted and pending events so the resize is laid out before the positions are
    // measured.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    // Where each picker starts and ends across the card: titles of different lengths before
    // them and different buttons after them once put each somewhere else.
    const auto span = [&](const char* name) {
        QComboBox* picker = controls.find<QComboBox>(name);
        // `QVERIFY` returns from the enclosing function on failure, which a lambda returning a
        // pair cannot do, so it sits in an inner void lambda.
        [&] { QVERIFY(picker->isVisible()); }();
        const int left = picker->mapTo(&view, QPoint(0, 0)).x();
        return std::pair(left, left + picker->width());
    };
    // Both pickers must share the same left and right edges in view coordinates as the meeting
    // picker.
    QCOMPARE(span("live.microphoneSource"), span("live.meetingSource"));
    QCOMPARE(span("live.captureEngine"), span("live.meetingSource"));
}

void LiveCallScreensTest::screenshotsOfThePageAndTheCompactCoach()
{
    const QByteArray folder = qgetenv("NORVAIL_SCREENSHOT_DIR");
    // Runs only when a screenshot folder is given, and creates that folder if needed.
    if (folder.isEmpty())
        QSKIP("NORVAIL_SCREENSHOT_DIR is not set");
    QDir().mkpath(QString::fromUtf8(folder));
    test::FakeLiveFactory factory;
    test::AppModelFixture fixture(&factory);
    FakeSystemScheme scheme;
    test::FakeDevices devices;
    AppModel& model = fixture.model();
    test::FakeReveal reveal;
    auto window = std::make_unique<WorkspaceWindow>(
        model, scheme, WorkspaceServices { fixture.fileDialogs(), reveal }, devices.devices());
    window->resize(1280, 900);
    window->show();
    fixture.settle();
    // Four demo steps, so the screenshots show a replay partway through.
    for (int step = 0; step < 4; ++step) {
        auto stepping = model.stepReplay();
        fixture.run(std::move(stepping));
    }
    CoachView compact(model, CoachLayout::compact);
    compact.resize(400, 570);
    compact.show();
    for (Appearance appearance : { Appearance::light, Appearance::dark }) {
        model.setAppearance(appearance);
        // A short wait lets both windows repaint in the new appearance before they are grabbed.
        QTest::qWait(50);
        const QString name = QString::fromUtf8(rawValue(appearance).data());
        QVERIFY(window->grab().save(
            QStringLiteral("%1/live-demo-%2.png").arg(QString::fromUtf8(folder), name)));
        QVERIFY(compact.grab().save(
            QStringLiteral("%1/coach-compact-%2.png").arg(QString::fromUtf8(folder), name)));
    }
}

} // namespace norvail

NORVAIL_QT_TEST(norvail::LiveCallScreensTest);
#include "live_call_screens_test.moc"
