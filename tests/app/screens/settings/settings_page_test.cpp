/*
 * Drives the settings page through widgets found by object name, and checks that each card shows
 * the model's state and that clicks, combo activations and edits reach the model and the settings
 * store. Most cases build a ShownSettings, may open a non-demo opportunity with openAcme, then act
 * on widgets and call fixture.settle() so queued model work finishes before asserting. The
 * diagnostics cases swap in FakeDiagnostics through DiagnosticsFactory and emit changed() by hand.
 * The call cases use LiveCallHarness to run a real call and connect to stateChanged to record the
 * order of published states. Dialog answers are queued on fakes before the click that asks for
 * them.
 */
#include "app/design/app_type.h"
#include "app/design/palette.h"
#include "app/design/segmented_picker.h"
#include "app/screens/settings/budget_view.h"
#include "app/screens/settings/diagnostics_view.h"
#include "core/presentation/spending_rules.h"
#include "core/storage/backup_archive.h"
#include "platform/settings/settings_keys.h"
#include "platform/settings/settings_store.h"
#include "tests/app/controllers/live_call/live_call_harness.h"
#include "tests/app/screens/settings/settings_tests.h"
#include "tests/support/file_mode.h"
#include "tests/support/qt/idle_controllers.h"
#include "tests/support/qt/qt_test_registry.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDir>
#include <QFontInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QLocale>
#include <QTest>
#include <fstream>
#include <nlohmann/json.hpp>

using namespace norvail;
using test::ShownSettings;

namespace {

// Diagnostics the test sets by hand.
class FakeDiagnostics final : public IdleDiagnosticsController {
public:
    // Returned as is by samples(). The view only sees a new value after changeNow() is called.
    std::vector<TimingSample> shownSamples;
    // Returned by captureSnapshot(). When empty, the card has no capture rows.
    std::optional<CaptureDiagnosticsSnapshot> snapshot;
    // When set, the card shows its show-report button; when empty, the button stays hidden.
    std::optional<std::filesystem::path> report;

    // The recording hooks do nothing, so only the fields the test assigns can reach the view.
    void reset() override { }
    void record(std::string_view, double) override { }
    void display(const Cue&, bool) override { }
    std::vector<TimingSample> samples() const override { return shownSamples; }
    std::optional<CaptureDiagnosticsSnapshot> captureSnapshot() const override { return snapshot; }
    std::optional<std::filesystem::path> captureReport() const override { return report; }
    // The view re-reads the fields in response to changed(), so assignments to the fields above
    // stay invisible until this is called.
    void changeNow() { Q_EMIT changed(); }
};

// Hands the page's model a FakeDiagnostics and keeps a pointer to it, so a case can change what
// the card shows after the page is built.
class DiagnosticsFactory final : public IdleControllerFactory {
public:
    // Non-owning: the unique_ptr returned below owns the fake. This stays null until the model
    // asks for its diagnostics controller.
    FakeDiagnostics* made = nullptr;
    std::unique_ptr<DiagnosticsController> makeDiagnostics() override
    {
        auto fake = std::make_unique<FakeDiagnostics>();
        made = fake.get();
        return fake;
    }
};

// Collects the text of every QLabel named name, in findChildren order. The list is empty when no
// such label exists, and cases use that to assert a row is absent.
QStringList texts(ShownSettings& shown, const QString& name)
{
    QStringList out;
    for (QLabel* label : shown.page->findChildren<QLabel*>(name))
        out << label->text();
    return out;
}

// Runs the create command through the fixture so it completes, then calls show() so the page is
// built against the new opportunity rather than the demo.
void openAcme(ShownSettings& shown)
{
    shown.fixture.run(shown.fixture.model().createOpportunity("Acme", "Claims", Language::english));
    shown.show();
}

} // namespace

// Registers the app fonts so font-family checks resolve, and pins the default locale to US English
// so formatted numbers and combo texts compare the same on any machine.
void SettingsPageTest::initTestCase()
{
    AppType::registerFonts();
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
}

// Walks the page's top-level layout and reads each block's object name to fix the order of the
// cards.
void SettingsPageTest::blocksStandInOrderAndNameTheProvider()
{
    ShownSettings shown;
    QStringList order;
    // Layout items without a widget, such as spacers, are skipped. The first block has no object
    // name, so the expected list starts with an empty string.
    QLayout* column = shown.page->layout();
    for (int i = 0; i < column->count(); ++i)
        if (QWidget* block = column->itemAt(i)->widget())
            order << block->objectName();
    QCOMPARE(order,
        (QStringList { QString(), QStringLiteral("settings.look"),
            QStringLiteral("section.provider"), QStringLiteral("settings.profile"),
            QStringLiteral("section.spendingLimits"), QStringLiteral("settings.diagnostics"),
            QStringLiteral("settings.processing"), QStringLiteral("consent.view"),
            QStringLiteral("settings.retention"), QStringLiteral("settings.localRecord") }));
    // Only these two sections are checked for a scrollIdentity property.
    QCOMPARE(shown.find<QWidget>("section.provider")->property("scrollIdentity").toString(),
        QStringLiteral("provider"));
    QCOMPARE(shown.find<QWidget>("section.spendingLimits")->property("scrollIdentity").toString(),
        QStringLiteral("spendingLimits"));
    // Only fragments of the wording are checked, so the rest of each paragraph can change without
    // breaking the test.
    QVERIFY(shown.find<QLabel>("settings.processingText")
                ->text()
                .contains(QStringLiteral("Speech stays local; Google receives only")));
    QVERIFY(shown.find<QLabel>("settings.pauseText")
                ->text()
                .contains(QStringLiteral("cancels pending Gemini work")));
}

// Checks that resume is enabled only when there is something to resume, and that the language
// combo changes the open opportunity's language.
void SettingsPageTest::resumeAndLanguageFollowTheCall()
{
    ShownSettings shown;
    openAcme(shown);
    // Stopped: nothing to resume.
    QVERIFY(!shown.button("settings.resume")->isEnabled());
    auto* language = shown.find<QComboBox>("settings.language");
    QVERIFY(language->isEnabled());
    QCOMPARE(language->currentText(), QStringLiteral("English"));
    // setCurrentIndex does not emit activated, and the page reacts to activated, so the test emits
    // it by hand. Index 1 is Spanish, which the combo names "Español".
    language->setCurrentIndex(1);
    Q_EMIT language->activated(1);
    // Lets the language command finish before the state is read.
    shown.fixture.settle();
    QCOMPARE(shown.fixture.model().state()->language, Language::spanish);
    QCOMPARE(language->currentText(), QStringLiteral("Español"));

    // Once the call is paused, resume becomes available. run returns true when the command
    // succeeds.
    QVERIFY(shown.fixture.run(shown.fixture.model().send(commands::Pause {})));
    QVERIFY(shown.button("settings.resume")->isEnabled());
}

// deleting() is true while the confirmation is open. Cancel keeps the same opportunity id;
// confirming leaves the demo open and records no model error.
void SettingsPageTest::deletingAsksThenOpensTheDemo()
{
    ShownSettings shown;
    openAcme(shown);
    const std::string acme = shown.fixture.model().state()->id;
    shown.button("settings.delete")->click();
    QVERIFY(shown.page->deleting());
    shown.answer("settings.deleteConfirmation", QStringLiteral("Cancel"));
    QVERIFY(!shown.page->deleting());
    QCOMPARE(shown.fixture.model().state()->id, acme);

    shown.button("settings.delete")->click();
    shown.answer("settings.deleteConfirmation", QStringLiteral("Delete local opportunity"));
    QVERIFY(!shown.page->deleting());
    QVERIFY(shown.fixture.model().state()->isDemo);
    QVERIFY(!shown.fixture.model().error());
}

// Each icon caption falls back to "<scheme> unavailable" when the controller gives no artwork.
void SettingsPageTest::aMissingArtworkIsNamedUnavailable()
{
    // The idle window-icon controller has no artwork at all.
    ShownSettings shown;
    QCOMPARE(shown.find<QLabel>("settings.iconCaption.light")->text(),
        QStringLiteral("Light unavailable"));
    QCOMPARE(shown.find<QLabel>("settings.iconCaption.dark")->text(),
        QStringLiteral("Dark unavailable"));
}

// Feeds the card through FakeDiagnostics: first empty, then with samples and counters, then with a
// report path.
void SettingsPageTest::diagnosticsShowsTimingsAndCounters()
{
    DiagnosticsFactory factory;
    ShownSettings shown(&factory);
    // Before any change, the fake returns no samples and no snapshot, so only the no-samples line
    // shows.
    QCOMPARE(texts(shown, "diagnostics.noSamples"),
        QStringList { QStringLiteral("No real-call samples yet.") });
    QVERIFY(texts(shown, "diagnostics.figures").isEmpty());
    QVERIFY(!shown.button("diagnostics.showReport")->isVisibleTo(shown.page.get()));

    // Two samples with different names. The labels come back sorted by name (asr.final before
    // ui.cue), followed by the meeting and microphone capture rows.
    factory.made->shownSamples = { { "ui.cue", 0.5 }, { "asr.final", 1.234 } };
    CaptureDiagnosticsSnapshot snapshot;
    snapshot.meeting.poolDroppedContended = 3;
    snapshot.meeting.poolDroppedFull = 2;
    factory.made->snapshot = snapshot;
    factory.made->changeNow();
    QCOMPARE(texts(shown, "diagnostics.label"),
        (QStringList { QStringLiteral("asr.final"), QStringLiteral("ui.cue"),
            QStringLiteral("Meeting capture"), QStringLiteral("Microphone capture") }));
    const QStringList figures = texts(shown, "diagnostics.figures");
    // A single sample of 1.234 gives n=1, and both percentiles equal it, printed to two decimals
    // as 1.23s.
    QCOMPARE(figures.front(), QStringLiteral("n=1 · p50 1.23s · p95 1.23s"));
    // Index 2 is the meeting capture row, whose dropped figure sums both pools: 3 contended + 2
    // full = 5.
    QVERIFY(figures.at(2).contains(QStringLiteral("5 dropped")));
    QVERIFY(texts(shown, "diagnostics.noSamples").isEmpty());
    // Even with samples, the report button stays hidden while no report path is set.
    QVERIFY(!shown.button("diagnostics.showReport")->isVisibleTo(shown.page.get()));

    // The path need not exist: the fake reveal only records what it was asked to show.
    factory.made->report = shown.fixture.home() / "capture.json";
    factory.made->changeNow();
    shown.button("diagnostics.showReport")->click();
    QCOMPARE(shown.reveal.revealed, std::vector<std::filesystem::path> { *factory.made->report });
}

// Runs a real call, ends it with finalize, then checks the saved samples, the written report and a
// page built after the call.
void SettingsPageTest::diagnosticsShowTheLastCall()
{
    test::LiveCallHarness harness;
    harness.start();
    CaptureDiagnosticsSnapshot snapshot;
    snapshot.meeting.callbacksReceived = 512;
    snapshot.meeting.poolDroppedContended = 1;
    snapshot.meeting.poolDroppedFull = 2;
    snapshot.meeting.hostDiscontinuities = 4;
    snapshot.meeting.hostDiscontinuitiesBridged = 1;
    snapshot.meeting.finalsEmitted = 2;
    snapshot.microphone.callbacksReceived = 480;
    snapshot.microphone.finalsEmitted = 1;
    harness.capture().setSnapshot(snapshot);
    harness.capture().push(
        test::transcript("Our intake takes three days now", Channel::meeting, 990, 992));
    harness.capture().push(test::transcript("And then it waits", Channel::meeting, 995, 996));
    harness.fixture.settle();
    // The finalizing end saves the session together with its timing and writes the capture report.
    harness.fixture.run(harness.live().end(RunEnding::finalize));

    // The call's samples (the model's cue refresh on the clock that stands still, each line's
    // final text) were saved with its session and written with its counters.
    const std::vector<TimingSample> samples = harness.model().diagnostics().samples();
    // One cue sample and one final-text sample per pushed line, in the order they were recorded.
    QCOMPARE(samples,
        (std::vector<TimingSample> { { "Local event → candidate", 0.0 },
            { "Speech end → final text", 8.0 }, { "Speech end → final text", 4.0 } }));
    QCOMPARE(harness.sessions().back().timing, std::optional(samples));
    const std::optional<std::filesystem::path> report
        = harness.model().diagnostics().captureReport();
    QVERIFY(report);
    // The report lives in the storage folder's diagnostics directory with owner-only permissions
    // (0600).
    QCOMPARE(report->parent_path(), harness.fixture.storageFolder() / "diagnostics");
    QCOMPARE(test::fileMode(*report), 0600u);
    std::ifstream in(*report);
    const nlohmann::json written = nlohmann::json::parse(in);
    QCOMPARE(written["sessionID"].get<std::string>(), harness.sessions().back().id);
    // The report's timing array holds the same three samples, and its capture block keeps the
    // snapshot's counters.
    QCOMPARE(written["timing"].size(), std::size_t { 3 });
    QCOMPARE(written["capture"]["meeting"]["callbacksReceived"].get<int>(), 512);

    test::FakeReveal reveal;
    // Built after the call ended, so it shows the last call's diagnostics read from the model.
    SettingsPage page(harness.model(), { &harness.fixture.fileDialogs(), &reveal });
    // Tall enough for every card to be laid out, so isVisibleTo reflects the page's own choice.
    page.resize(1000, 6000);
    page.show();
    QStringList labels;
    for (QLabel* label : page.findChildren<QLabel*>("diagnostics.label"))
        labels << label->text();
    QCOMPARE(labels,
        (QStringList { QStringLiteral("Local event → candidate"),
            QStringLiteral("Speech end → final text"), QStringLiteral("Meeting capture"),
            QStringLiteral("Microphone capture") }));
    QStringList figures;
    for (QLabel* label : page.findChildren<QLabel*>("diagnostics.figures"))
        figures << label->text();
    // Samples of the same name share a row. The two final-text values 8.0 and 4.0 give n=2 and
    // show 8.00s for both percentiles. The meeting row sums 1 + 2 = 3 dropped, and the microphone
    // counters the snapshot left unset show as 0.
    QCOMPARE(figures,
        (QStringList { QStringLiteral("n=1 · p50 0.00s · p95 0.00s"),
            QStringLiteral("n=2 · p50 8.00s · p95 8.00s"),
            QStringLiteral("512 buffers · 3 dropped · 4 gaps (1 bridged) · 2 finals"),
            QStringLiteral("480 buffers · 0 dropped · 0 gaps (0 bridged) · 1 finals") }));
    // When samples exist, the no-samples label is not created at all, so findChild returns null
    // rather than a hidden label.
    QVERIFY(page.findChild<QLabel*>("diagnostics.noSamples") == nullptr);
    auto* show = page.findChild<QPushButton*>("diagnostics.showReport");
    QVERIFY(show->isVisibleTo(&page));
    show->click();
    QCOMPARE(reveal.revealed, std::vector<std::filesystem::path> { *report });

    // The next call starts afresh: the last call's lines, counters and report leave the card
    // (only what the new call itself measured, its opening cue, shows).
    harness.start();
    // Clearing the card arrives asynchronously after the new start, so this polls until the report
    // button hides.
    QTRY_VERIFY(!show->isVisibleTo(&page));
    QStringList after;
    for (QLabel* label : page.findChildren<QLabel*>("diagnostics.label"))
        after << label->text();
    QCOMPARE(after, QStringList { QStringLiteral("Local event → candidate") });
}

// Every digit 1 to 9 must advance as far as 0, so figures line up from one row to the next.
void SettingsPageTest::diagnosticsFiguresHaveEvenDigits()
{
    // In the body face, as every text of the card.
    QCOMPARE(QFontInfo(DiagnosticsView::figuresFont()).family(),
        QString::fromLatin1(AppType::bodyFamily));
    // The figures font is fixed at 11 pixels.
    QCOMPARE(DiagnosticsView::figuresFont().pixelSize(), 11);
    const QFontMetricsF metrics(DiagnosticsView::figuresFont());
    const qreal zero = metrics.horizontalAdvance(QLatin1Char('0'));
    for (char digit = '1'; digit <= '9'; ++digit)
        QCOMPARE(metrics.horizontalAdvance(QLatin1Char(digit)), zero);
}

// Covers the backup save dialog, the owner-only mode of the written file, the two-step restore
// with its progress line, and storing the retention choice.
void SettingsPageTest::backupsArePrivateAndRestoresAsk()
{
    ShownSettings shown;
    // The demo is open after a first start: its backup is refused before anything is asked.
    const std::filesystem::path demoFile = shown.fixture.home() / "demo.json";
    // The answer is queued before the click because the fake dialog hands it to the next request.
    // The save request still records the proposed default name.
    shown.dialogs.answerPath(demoFile);
    shown.button("retention.backup")->click();
    QCOMPARE(
        shown.dialogs.requests().back().defaultName, QStringLiteral("Norvail-private-backup.json"));
    shown.dialogs.answerPath(demoFile);
    shown.button("retention.restore")->click();
    shown.fixture.settle();
    // Restoring the demo's file is refused with the demo message, and no confirmation box is
    // created.
    QCOMPARE(shown.takeError().value_or(""),
        std::string("This backup is of the fictional demo and cannot be restored."));
    QVERIFY(shown.page->findChild<QMessageBox*>("retention.restoreConfirmation") == nullptr);

    openAcme(shown);
    const std::filesystem::path file = shown.fixture.home() / "acme.json";
    // The file is pre-filled and opened to 0644, so the check below shows that the backup replaced
    // it and tightened it to 0600.
    std::ofstream(file) << "loose";
    std::filesystem::permissions(file, std::filesystem::perms(0644));
    shown.dialogs.answerPath(file);
    shown.button("retention.backup")->click();
    shown.fixture.settle();
    QVERIFY(!shown.takeError());
    QCOMPARE(test::fileMode(file), 0600u);

    // Cancelling the panel or the alert changes nothing; confirming adds a separate copy.
    shown.button("retention.restore")->click();
    QCOMPARE(shown.fixture.model().opportunities().size(), std::size_t { 1 });
    // The first pass cancels at the alert and the second confirms. Both go through the same
    // off-thread read and the same alert.
    for (const QString& choice : { QStringLiteral("Cancel"), QStringLiteral("Restore copy") }) {
        shown.dialogs.answerPath(file);
        shown.button("retention.restore")->click();
        // Reading and checking runs off the main thread; the card says it is working meanwhile.
        auto* restoring = shown.find<QWidget>("retention.restoring");
        auto* step = shown.find<QLabel>("retention.restoringStep");
        QVERIFY(!restoring->isHidden());
        QCOMPARE(step->text(), QStringLiteral("Reading and checking the backup\u2026"));
        QVERIFY(!shown.button("retention.restore")->isEnabled());
        shown.fixture.settle();
        QVERIFY(restoring->isHidden());
        QVERIFY(shown.button("retention.restore")->isEnabled());
        auto* box = shown.find<QMessageBox>("retention.restoreConfirmation");
        // The name is wrapped in U+2068/U+2069 isolate marks, so a right-to-left name cannot
        // reorder the surrounding sentence.
        QCOMPARE(
            box->text(), QStringLiteral("Restore \u2068Acme\u2069 as a separate local record?"));
        QCOMPARE(box->informativeText(),
            QStringLiteral("0 source revisions and 0 reviewed observations. You are choosing to "
                           "trust this backup as your record. Nothing will start processing "
                           "automatically."));
        // The cancel pass stops here, so no save step runs for it.
        if (choice == QStringLiteral("Cancel")) {
            shown.answer("retention.restoreConfirmation", choice);
            continue;
        }
        // The button is clicked directly so the working indicator can be checked before settle()
        // lets the save finish.
        for (QAbstractButton* button : box->buttons())
            if (button->text() == choice)
                button->click();
        // Saving and opening the copy shows as working too.
        QVERIFY(!restoring->isHidden());
        QCOMPARE(step->text(), QStringLiteral("Saving the copy and opening it\u2026"));
        shown.fixture.settle();
        QVERIFY(restoring->isHidden());
    }
    // Only the confirmed pass added a copy, taking the count from 1 to 2.
    QCOMPARE(shown.fixture.model().opportunities().size(), std::size_t { 2 });
    QVERIFY(!shown.takeError());

    // The retention choice is stored as days.
    auto* days = shown.find<QComboBox>("retention.days");
    QCOMPARE(days->currentText(), QStringLiteral("Keep until I delete them"));
    // Index 1 is "7 days", stored as the integer 7. activated is emitted by hand because
    // setCurrentIndex does not emit it.
    days->setCurrentIndex(1);
    Q_EMIT days->activated(1);
    QCOMPARE(shown.fixture.settings().integer(SettingsKeys::retentionDays), 7);
}

// Checks that a stored period outside the built-in choices gets its own entry, and that the entry
// leaves once another period is chosen.
void SettingsPageTest::theRetentionPickerShowsTheStoredPeriod()
{
    ShownSettings shown;
    // A period written by another version or by hand, read at start-up.
    shown.page.reset();
    shown.fixture.restart();
    shown.fixture.settings().setInteger(SettingsKeys::retentionDays, 14);
    shown.fixture.load();
    shown.show();
    auto* days = shown.find<QComboBox>("retention.days");
    const auto items = [days] {
        QStringList out;
        for (int index = 0; index < days->count(); ++index)
            out << days->itemText(index);
        return out;
    };
    QCOMPARE(days->currentText(), QStringLiteral("14 days"));
    // 14 is inserted in order among the built-in choices "Keep", 7, 30 and 90.
    QCOMPARE(items(),
        QStringList({ QStringLiteral("Keep until I delete them"), QStringLiteral("7 days"),
            QStringLiteral("14 days"), QStringLiteral("30 days"), QStringLiteral("90 days") }));
    QCOMPARE(shown.fixture.settings().integer(SettingsKeys::retentionDays), 14);

    // Another choice is stored, and the period no longer stored leaves the list.
    Q_EMIT days->activated(3);
    QCOMPARE(shown.fixture.settings().integer(SettingsKeys::retentionDays), 30);
    QCOMPARE(days->currentText(), QStringLiteral("30 days"));
    // With 14 no longer stored, its entry leaves, and the four built-in choices remain.
    QCOMPARE(items().size(), 4);
    // A change made elsewhere shows at once.
    shown.fixture.model().settings().setRetentionDays(1);
    QCOMPARE(days->currentText(), QStringLiteral("1 day"));
}

// A file exactly at the limit is read and then refused as a document; one byte more is refused by
// its size alone.
void SettingsPageTest::restoreReadsAtMostTheBackupLimit()
{
    ShownSettings shown;
    const std::filesystem::path file = shown.fixture.home() / "big.json";
    const struct {
        std::uintmax_t size;
        std::string error;
    } cases[] = {
        // Read whole, then refused as a document: it was read.
        { BackupArchive::maximumBytes, "This backup could not be restored: " },
        // Refused by its size before any byte is read.
        { BackupArchive::maximumBytes + 1,
            "This backup could not be restored: the file is larger than any Norvail backup (64 "
            "MB), "
            "so it was not read. Choose the file that \u201cCreate full local backup\u2026\u201d "
            "saved." },
    };
    for (const auto& c : cases) {
        // Truncating and then calling resize_file makes a file of the exact size, filled with zero
        // bytes, without writing them one by one.
        std::ofstream(file, std::ios::trunc).close();
        std::filesystem::resize_file(file, c.size);
        shown.dialogs.answerPath(file);
        shown.button("retention.restore")->click();
        shown.fixture.settle();
        const std::string error = shown.takeError().value_or("");
        // Only the prefix is compared, because the reason after it comes from parsing. The
        // at-limit case must also not carry the size wording.
        QVERIFY2(error.starts_with(c.error), error.c_str());
        if (c.size == BackupArchive::maximumBytes)
            QVERIFY2(error.find("larger than any") == std::string::npos, error.c_str());
    }
}

// Checks which saves of the spending form are accepted, and how confirmation and expiry show.
void SettingsPageTest::spendingLimitsSaveOnlySafeConfirmedRates()
{
    ShownSettings shown;
    AppModel& model = shown.fixture.model();
    const Date now = model.wallClock().now();
    // Emitting editingFinished is what makes the view take the typed value into its draft.
    const auto commit = [&](const QString& name, const QString& text) {
        auto* edit = shown.find<QLineEdit>(name + QStringLiteral(".edit"));
        edit->setText(text);
        Q_EMIT edit->editingFinished();
    };
    auto* confirmed = shown.find<QCheckBox>("budget.confirmed");
    auto* validUntil = shown.find<QDateTimeEdit>("budget.validUntil");
    QVERIFY(!confirmed->isChecked());
    // Thirty days ahead by default, so no expiry warning.
    QVERIFY(!shown.find<QLabel>("budget.expired")->isVisibleTo(shown.page.get()));

    // Zero rates, confirmed, are a free tier.
    confirmed->setChecked(true);
    // Zero rates with the box checked save without error and count as confirmed for the current
    // provider and model at now.
    shown.button("budget.save")->click();
    QVERIFY(!shown.takeError());
    QVERIFY(isConfirmed(model.ai().policy(), model.providerModel(), model.provider(), now));
    QVERIFY(confirmed->isChecked());

    const struct {
        const char* field;
        const char* text;
    } unsafe[] = {
        { "budget.input", "-1" },
        { "budget.dailyLimit", "0" },
        { "budget.requests", "0" },
    };
    for (const auto& c : unsafe) {
        // Reloading resets the form to the saved policy, so each case has exactly one unsafe
        // field: a negative input price, a zero daily limit or zero requests.
        shown.page->findChild<BudgetView*>()->reloadPolicy();
        commit(QString::fromLatin1(c.field), QString::fromLatin1(c.text));
        shown.button("budget.save")->click();
        QCOMPARE(shown.takeError().value_or(""), std::string(SpendingRules::invalidLimitsText));
    }

    shown.page->findChild<BudgetView*>()->reloadPolicy();
    // Thirty years back puts the expiry in the past, which shows the warning. Confirming an
    // expired rate is then refused.
    validUntil->setDateTime(validUntil->dateTime().addYears(-30));
    QVERIFY(shown.find<QLabel>("budget.expired")->isVisibleTo(shown.page.get()));
    confirmed->setChecked(true);
    shown.button("budget.save")->click();
    QCOMPARE(shown.takeError().value_or(""), std::string(SpendingRules::unconfirmableText));
    // Without the confirmation the same form saves, and confirms nothing.
    confirmed->setChecked(false);
    shown.button("budget.save")->click();
    QVERIFY(!shown.takeError());
    // A save without the box clears the confirmed model id.
    QVERIFY(!model.ai().policy().confirmedModelID);

    // A saved expiry in the past shows unchecked with the warning.
    UsagePolicy expired = model.ai().policy();
    expired.ratesConfirmed = true;
    expired.confirmedModelID = model.providerModel();
    // An expiry just before now, with the confirmation flags set.
    expired.rateValidUntil = now - 60;
    model.ai().setPolicy(expired);
    // show() rebuilds the page from the saved policy. An expired rate shows unchecked even though
    // ratesConfirmed is true.
    shown.show();
    QVERIFY(!shown.find<QCheckBox>("budget.confirmed")->isChecked());
    QVERIFY(shown.find<QLabel>("budget.expired")->isVisibleTo(shown.page.get()));
}

void SettingsPageTest::moneyFieldsReadTheLocaleAndKeepUntouchedValues()
{
    ShownSettings shown;
    AppModel& model = shown.fixture.model();
    UsagePolicy policy;
    policy.inputPerMillion = 0.0375;
    model.ai().setPolicy(policy);
    // German formatting shows the value with a decimal comma, and the draft keeps the full
    // precision.
    BudgetView view(model, QLocale(QLocale::German, QLocale::Germany));
    auto* input = view.findChild<QLineEdit*>("budget.input.edit");
    QCOMPARE(input->text(), QStringLiteral("0,0375"));
    // Finishing an edit without changing it keeps the exact stored value, not a rounded form of
    // it.
    Q_EMIT input->editingFinished();
    QCOMPARE(view.draft().inputPerMillion, 0.0375);

    // Text that does not parse reverts to the last value and leaves the draft unchanged.
    input->setText(QStringLiteral("abc"));
    Q_EMIT input->editingFinished();
    QCOMPARE(input->text(), QStringLiteral("0,0375"));
    QCOMPARE(view.draft().inputPerMillion, 0.0375);

    // "1,5" parses in the German locale as 1.5.
    input->setText(QStringLiteral("1,5"));
    Q_EMIT input->editingFinished();
    QCOMPARE(view.draft().inputPerMillion, 1.5);
    // Totals print with a point whatever the locale.
    QCOMPARE(view.findChild<QLabel*>("budget.today")->text(), QStringLiteral("Today: $0.0000"));

    // Typed as a consultant types them, very small and very large amounts stay plain decimals.
    BudgetView english(model, QLocale(QLocale::English, QLocale::UnitedStates));
    auto* daily = english.findChild<QLineEdit*>("budget.dailyLimit.edit");
    const struct {
        const char* typed;
        const char* shown;
        double value;
    } amounts[] = {
        { "0.0001", "0.0001", 0.0001 },
        { "1000000", "1,000,000", 1'000'000.0 },
        { "0.000000125", "0.000000125", 0.000000125 },
        { "12.5", "12.5", 12.5 },
    };
    for (const auto& row : amounts) {
        // Selecting all first makes the typed text replace the previous row's value.
        daily->selectAll();
        QTest::keyClicks(daily, QString::fromLatin1(row.typed));
        QTest::keyClick(daily, Qt::Key_Return);
        // Large amounts gain grouping separators ("1000000" shows "1,000,000"), and small ones
        // stay plain decimals with no exponent form.
        QCOMPARE(daily->text(), QString::fromLatin1(row.shown));
        QCOMPARE(english.draft().dailyLimit, row.value);
    }
}

// Checks the lane caption, that picking the mode already set stores nothing, and that a new mode
// is stored and shown after a rebuild.
void SettingsPageTest::coachingModeIsRememberedAndNamesTheLanes()
{
    ShownSettings shown;
    AppModel& model = shown.fixture.model();
    // With no lane model set, both lanes name the provider default.
    QCOMPARE(shown.find<QLabel>("coaching.lanes")->text(),
        QStringLiteral("Fast lane: provider default · Thinker: provider default"));
    auto* picker = shown.find<SegmentedPicker>("coaching.mode");
    QCOMPARE(picker->current(), static_cast<int>(CoachingMode::single));

    // Choosing the current segment changes and stores nothing.
    picker->setCurrent(static_cast<int>(CoachingMode::single));
    QVERIFY(!shown.fixture.settings().text(SettingsKeys::coachingMode));

    picker->setCurrent(static_cast<int>(CoachingMode::fastAndThinker));
    QCOMPARE(model.coachingMode(), CoachingMode::fastAndThinker);
    // The mode is stored as the text "fastAndThinker".
    QCOMPARE(shown.fixture.settings().text(SettingsKeys::coachingMode),
        std::optional<std::string>("fastAndThinker"));
    // Saved rates stay confirmed across a mode change.
    shown.show();
    QCOMPARE(shown.find<SegmentedPicker>("coaching.mode")->current(),
        static_cast<int>(CoachingMode::fastAndThinker));
}

// Checks that file buttons need dialogs and a file manager, and checks the wording and requests
// for refused or cancelled file choices.
void SettingsPageTest::fileActionsNeedTheDesktopServices()
{
    ShownSettings shown;
    openAcme(shown);
    // A page given no dialogs and no file manager offers neither.
    SettingsPage bare(shown.fixture.model(), SettingsServices {});
    for (const char* name :
        { "profile.import", "profile.show", "retention.backup", "retention.restore" }) {
        auto* button = bare.findChild<QPushButton*>(QString::fromLatin1(name));
        QVERIFY2(button != nullptr, name);
        QVERIFY2(!button->isEnabled(), name);
        QVERIFY2(shown.button(QString::fromLatin1(name))->isEnabled(), name);
    }

    // A file the open dialog refused is named as such, and nothing is read or asked.
    const FileChoice refused { .path = std::nullopt, .refused = true };
    shown.dialogs.answer(refused);
    shown.button("profile.import")->click();
    QCOMPARE(shown.takeError(),
        std::optional<std::string>(
            "Could not import this file: The profile file is not readable UTF-8 text."));
    // Profile import asks an open dialog that accepts any text file.
    QCOMPARE(shown.dialogs.requests().back().kind, QStringLiteral("open"));
    QVERIFY(shown.dialogs.requests().back().kinds.anyText);

    shown.dialogs.answer(refused);
    shown.button("retention.restore")->click();
    QCOMPARE(shown.takeError().value_or(""),
        std::string(
            "This backup could not be restored: the chosen file is not a JSON backup. Choose "
            "the .json file that \u201cCreate full local backup\u2026\u201d saved."));
    QVERIFY(shown.page->findChild<QMessageBox*>("retention.restoreConfirmation") == nullptr);
    // Restore asks an open dialog limited to the json extension.
    QCOMPARE(shown.dialogs.requests().back().kinds.extensions, QStringList { "json" });

    // The backup proposes its name, filter and suffix; a cancel writes nothing.
    shown.button("retention.backup")->click();
    const auto& asked = shown.dialogs.requests().back();
    QCOMPARE(asked.kind, QStringLiteral("save"));
    QCOMPARE(asked.defaultName, QStringLiteral("Norvail-private-backup.json"));
    QCOMPARE(asked.nameFilters, QStringList { QStringLiteral("JSON (*.json)") });
    QCOMPARE(asked.defaultSuffix, QStringLiteral("json"));
    QVERIFY(!shown.takeError());
}

// During a live call, both removing sources and deleting the opportunity must pause the call first
// and then end it.
void SettingsPageTest::removalAndDeleteDuringACallPauseFirst()
{
    // Removing the sources: the call is taken off the record before anything is cleared.
    {
        test::LiveCallHarness harness;
        harness.start();
        harness.capture().push(
            test::transcript("Our intake takes three days now", Channel::meeting, 990, 992));
        harness.fixture.settle();
        QCOMPARE(harness.lines(Channel::meeting).size(), std::size_t { 1 });
        test::FakeReveal reveal;
        SettingsPage page(harness.model(), { &harness.fixture.fileDialogs(), &reveal });
        page.findChild<QPushButton*>("retention.remove")->click();
        auto* box = page.findChild<QMessageBox*>("retention.removeConfirmation");
        QVERIFY(box != nullptr);
        const auto buttons = box->buttons();
        const auto confirm = std::find_if(buttons.begin(), buttons.end(), [](auto* button) {
            return button->text() == QStringLiteral("Remove local source data");
        });
        QVERIFY(confirm != buttons.end());
        // Every published state, in order: paused, and how many sources it holds.
        std::vector<std::pair<bool, std::size_t>> published;
        QObject::connect(&harness.model(), &AppModel::stateChanged, &page, [&] {
            published.emplace_back(
                harness.state()->phase == ProcessingPhase::paused, harness.state()->sources.size());
        });
        (*confirm)->click();
        harness.fixture.settle();
        // Capture stopped without finalizing: by the pause, and once more as the call ended.
        QVERIFY(!harness.capture().stops().empty());
        // No stop finalized: the first came from the pause, and the next from ending the call.
        QVERIFY(std::none_of(harness.capture().stops().begin(), harness.capture().stops().end(),
            [](bool finalize) { return finalize; }));
        QVERIFY(harness.lines(Channel::meeting).empty());
        // The record was paused with its sources, and only then cleared.
        const auto cleared = std::find_if(published.begin(), published.end(),
            [](const auto& entry) { return entry.second == 0; });
        QVERIFY(cleared != published.end() && cleared != published.begin());
        QVERIFY(std::any_of(published.begin(), cleared,
            [](const auto& entry) { return entry.first && entry.second > 0; }));
        // The paused call was ended before the clearing, not left paused for good: a call
        // without its transcript could never resume.
        QVERIFY(!harness.live().engaged());
        // The call ended: the phase is stopped and the last session has an end time.
        QCOMPARE(harness.state()->phase, ProcessingPhase::stopped);
        QVERIFY(harness.state()->sessions && !harness.state()->sessions->empty());
        QVERIFY(harness.state()->sessions->back().endedAt.has_value());
        QVERIFY(!harness.model().error());
    }
    // Deleting the opportunity: paused, deleted, then the demo opens, without an alert.
    {
        test::LiveCallHarness harness;
        harness.start();
        const std::string acme = harness.state()->id;
        test::FakeReveal reveal;
        SettingsPage page(harness.model(), { &harness.fixture.fileDialogs(), &reveal });
        // Records each published state's opportunity id and phase.
        std::vector<std::pair<std::string, ProcessingPhase>> published;
        QObject::connect(&harness.model(), &AppModel::stateChanged, &page, [&] {
            if (const auto state = harness.state())
                published.emplace_back(state->id, state->phase);
        });
        page.findChild<QPushButton*>("settings.delete")->click();
        QVERIFY(page.deleting());
        auto* box = page.findChild<QMessageBox*>("settings.deleteConfirmation");
        QVERIFY(box != nullptr);
        for (QAbstractButton* button : box->buttons())
            if (button->text() == QStringLiteral("Delete local opportunity"))
                button->click();
        QVERIFY(!page.deleting());
        harness.fixture.settle();
        // The call was taken off the record (a stop without finalizing) before the delete.
        QVERIFY(!harness.capture().stops().empty());
        // The first capture stop came from the pause, so it did not finalize.
        QCOMPARE(harness.capture().stops().front(), false);
        const auto pausedAcme
            = std::find_if(published.begin(), published.end(), [&](const auto& entry) {
                  return entry.first == acme && entry.second == ProcessingPhase::paused;
              });
        const auto firstOther = std::find_if(published.begin(), published.end(),
            [&](const auto& entry) { return entry.first != acme; });
        // The paused Acme state comes before any state of another opportunity. If no paused Acme
        // state was published, pausedAcme is end(), and the check fails.
        QVERIFY(pausedAcme < firstOther);
        QVERIFY(!harness.live().engaged());
        QVERIFY(harness.state()->isDemo);
        QVERIFY2(!harness.model().error(), harness.model().error().value_or("").c_str());
        // Acme no longer appears among the listed opportunities.
        for (const auto& listed : harness.model().opportunities())
            QVERIFY(listed.id != acme);
    }
}

void SettingsPageTest::screenshotsOfTheWholePage()
{
    // Runs only when a screenshot folder is given in the environment; otherwise the case is
    // skipped.
    const QByteArray folder = qgetenv("NORVAIL_SCREENSHOT_DIR");
    if (folder.isEmpty())
        QSKIP("NORVAIL_SCREENSHOT_DIR is not set");
    QDir().mkpath(QString::fromUtf8(folder));
    ShownSettings shown;
    // The key is stored and the provider setting written between restart and load, so the provider
    // card is built from a stored provider with its key.
    shown.fixture.keys().store(AIProvider::anthropic, "c-key");
    shown.page.reset();
    shown.fixture.restart();
    shown.fixture.settings().setText(SettingsKeys::aiProvider, "anthropic");
    shown.fixture.load();
    openAcme(shown);
    // The height comes from sizeHint, so one grab holds the whole page.
    shown.page->resize(1000, shown.page->sizeHint().height());
    for (const auto& [scheme, name] :
        { std::pair { ColorScheme::light, "light" }, std::pair { ColorScheme::dark, "dark" } }) {
        applyScheme(scheme);
        // The short wait lets the new scheme repaint before the grab.
        QTest::qWait(20);
        QVERIFY(shown.page->grab().save(QStringLiteral("%1/settings-page-%2.png")
                                            .arg(QString::fromUtf8(folder), QLatin1String(name))));
    }
    // Put back the light scheme so the cases that follow start from it.
    applyScheme(ColorScheme::light);
}

NORVAIL_QT_TEST(SettingsPageTest);
