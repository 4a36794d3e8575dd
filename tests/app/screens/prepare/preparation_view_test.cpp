/*
 * Exercises the preparation page against a model opened on either a newly created opportunity or a
 * given prepared state. File dialogs are replaced by a fake that returns scripted answers and
 * records each request. Each slot builds its own ShownPreparation, drives widgets by object name
 * or calls view methods through the fixture, and then checks both the model and what the page
 * shows. The cases cover which chosen brief files are read, the import preview and its mismatch
 * check, and what the demo hides. They also cover when Analyze is enabled, the wording of the
 * scope and cost lines, and how the questions card follows the preparation attempt of the open
 * opportunity.
 */
#include "app/design/app_type.h"
#include "app/design/tinted_label.h"
#include "app/screens/prepare/preparation_view.h"
#include "tests/app/screens/screen_test_support.h"
#include "tests/support/qt/fake_file_dialogs.h"
#include "tests/support/qt/qt_test_registry.h"
#include "tests/support/sample_preparation.h"
#include "tests/support/temporary_folder.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTextDocument>
#include <fstream>
#include <sys/stat.h>

namespace norvail {

using test::ScreenFixture;

namespace {

// Error every refused file leaves in the model, whatever the reason it was refused.
const std::string unreadable
    = "Could not read this file. Use a UTF-8 text brief smaller than 256 KB.";

// Member order matters: screen is built first so the constructor can open or create an opportunity
// before the view is built on its model, and the view is destroyed first, before the dialogs and
// fixture it uses.
struct ShownPreparation {
    ScreenFixture screen;
    test::FakeFileDialogs dialogs;
    std::unique_ptr<PreparationView> view;

    explicit ShownPreparation(std::optional<OpportunityState> state = std::nullopt)
    {
        // With no state given, a fresh Acme opportunity is created and run to completion, so the
        // view always starts on an open opportunity.
        if (state)
            screen.open(std::move(*state));
        else
            screen.fixture.run(
                screen.model().createOpportunity("Acme", "Invoice intake", Language::english));
        view = std::make_unique<PreparationView>(screen.model(), &dialogs);
        view->show();
    }
    template <typename T = QWidget> T* find(const char* name) const
    {
        return test::child<T>(*view, QString::fromUtf8(name));
    }
    QString text(const char* name) const { return find<QLabel>(name)->text(); }
    // isHidden reports only whether the widget itself was hidden, unlike isVisible, which also
    // needs every ancestor shown.
    bool on(const char* name) const { return !find(name)->isHidden(); }
    void click(const char* name) const
    {
        QTest::mouseClick(find<QPushButton>(name), Qt::LeftButton);
    }
};

void writeFile(const std::filesystem::path& path, const std::string& contents)
{
    // Binary mode writes the bytes unchanged, so each file's size on disk equals the string's size
    // exactly.
    std::ofstream(path, std::ios::binary) << contents;
}

// Rates confirmed for one provider and model; the cost line quotes a ceiling only when the
// confirmed model is the one the page sends to, as the third cost case shows.
UsagePolicy confirmedRates(double input, double output)
{
    UsagePolicy policy;
    policy.inputPerMillion = input;
    policy.outputPerMillion = output;
    policy.ratesConfirmed = true;
    policy.confirmedModelID = "gemini-3.8-flash";
    policy.confirmedProviderID = "gemini";
    policy.rateValidUntil = 900'000'000.0;
    return policy;
}

} // namespace

class PreparationViewTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { AppType::registerFonts(); }

    void aChosenFileIsReadOnlyWhenItIsASmallUTF8TextFile()
    {
        test::TemporaryFolder folder;
        // 4,096 lines of 64 bytes: exactly the largest brief that is read.
        std::string line = "They retype forty invoices a week and check each one by hand.";
        // The sentence is 61 characters, so resize pads it with two dots to 63 before the newline
        // is added.
        line.resize(63, '.');
        std::string fits;
        for (int i = 0; i < 4096; ++i)
            fits += line + "\n";
        // 262,144 bytes is 256 KB, the size named in the refusal text; large.md is one byte over
        // it.
        QCOMPARE(fits.size(), std::size_t { 262'144 });
        writeFile(folder.path() / "fits.md", fits);
        writeFile(folder.path() / "large.md", fits + "a");
        // This brief holds a lone high byte that does not form valid UTF-8, so it is refused as
        // not UTF-8 text.
        writeFile(folder.path() / "latin1.md", "Caf\xE9 brief\n");
        // mkfifo makes a named pipe; opening one for reading normally blocks until a writer
        // appears.
        QCOMPARE(::mkfifo((folder.path() / "brief.md").c_str(), 0600), 0);

        const struct {
            const char* file;
            bool loads;
        } cases[] = {
            { "fits.md", true }, { "large.md", false }, { "latin1.md", false },
            { "brief.md", false }, // a pipe: refused without waiting for a writer
            { nullptr, false }, // a file the dialog refused as not text
        };
        for (const auto& row : cases) {
            ShownPreparation page;
            // Text typed beforehand must survive every refused file unchanged and be replaced only
            // by the one that loads.
            page.screen.model().setImportText("typed before");
            page.dialogs.answer(row.file != nullptr
                    ? FileChoice { .path = folder.path() / row.file }
                    : FileChoice { .path = std::nullopt, .refused = true });
            // run drives the work returned by chooseFile to completion before the model is
            // checked.
            page.screen.fixture.run(page.view->chooseFile());
            const AppModel& model = page.screen.model();
            if (row.loads) {
                QCOMPARE(model.importText(), fits);
                QVERIFY(model.importPreview().has_value());
                QVERIFY(!model.error());
                QVERIFY(page.on("prepare.previewBlock"));
            } else {
                QCOMPARE(model.importText(), std::string("typed before"));
                QCOMPARE(model.error().value_or(""), unreadable);
            }
            // Every choice, read or refused, went through an open-file request to the dialogs.
            QCOMPARE(page.dialogs.requests().back().kind, QStringLiteral("open"));
        }

        ShownPreparation cancelled;
        cancelled.screen.model().setImportText("kept");
        // No answer is scripted here, and the test expects the text kept with no error, as for a
        // cancelled choice.
        cancelled.screen.fixture.run(cancelled.view->chooseFile());
        QCOMPARE(cancelled.screen.model().importText(), std::string("kept"));
        QVERIFY(!cancelled.screen.model().error());
    }

    void thePreviewOffersTheImportUnlessTheBriefNamesAnotherOpportunity()
    {
        ShownPreparation page;
        auto* brief = page.find<QPlainTextEdit>("prepare.brief");
        brief->setPlainText(QStringLiteral(" \n "));
        // A brief of only whitespace leaves Preview disabled.
        QVERIFY(!page.find<QPushButton>("prepare.preview")->isEnabled());
        brief->setPlainText(QStringLiteral("They retype invoices by hand."));
        // Editing the brief writes through to the model's import text at once.
        QCOMPARE(page.screen.model().importText(), std::string("They retype invoices by hand."));
        page.click("prepare.preview");
        QCOMPARE(page.text("prepare.previewTitle"),
            QStringLiteral("Preview · 0 proposed checkpoint observations"));
        QVERIFY(!page.find("prepare.mismatch"));
        QVERIFY(page.find<QPushButton>("prepare.addContext")->isEnabled());

        // Typing a note or a refresh of the page leaves the built preview standing.
        const QPointer<QWidget> title = page.find("prepare.previewTitle");
        page.find<QPlainTextEdit>("prepare.note")->setPlainText(QStringLiteral("Fifty a day"));
        Q_EMIT page.screen.model().ai().changed();
        // Sending the posted DeferredDelete events carries out any pending deleteLater, so if the
        // preview had been rebuilt the guarded title pointer would now be null.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(title);

        // Adding the context consumes the brief: the import text and editor are cleared, the
        // preview goes away and the brief becomes a preparation source.
        page.click("prepare.addContext");
        page.screen.fixture.settle();
        QCOMPARE(page.screen.model().importText(), std::string());
        QVERIFY(!page.on("prepare.previewBlock"));
        QCOMPARE(brief->toPlainText(), QString());
        QVERIFY(!page.screen.model().derived().preparationSources().empty());

        // Front matter whose opportunity_id names a different opportunity makes the preview show a
        // mismatch and disables the import.
        brief->setPlainText(
            QStringLiteral("---\nformat: opportunity-brief\nformat_version: 1\nbrief_id: B-7\n"
                           "opportunity_id: SOMEONE-ELSE\n---\nNotes\n"));
        page.click("prepare.preview");
        QVERIFY(page.find("prepare.mismatch"));
        QVERIFY(!page.find<QPushButton>("prepare.addContext")->isEnabled());
    }

    void theDemoKeepsOnlyTheHeadingAndTheBriefCard()
    {
        ShownPreparation page;
        QVERIFY(page.on("prepare.questions"));
        QVERIFY(page.on("prepare.noteCard"));
        // The demo hides the question and note cards but keeps the brief card.
        page.screen.fixture.run(page.screen.model().switchToDemo());
        QVERIFY(!page.on("prepare.questions"));
        QVERIFY(!page.on("prepare.noteCard"));
        QVERIFY(page.on("prepare.briefCard"));
    }

    void analysisNeedsASourceNoCloudWorkAndNoCall()
    {
        ShownPreparation page;
        auto* analyze = page.find<QPushButton>("prepare.analyze");
        QCOMPARE(analyze->text(), QStringLiteral("Analyze brief and notes with Gemini"));
        // With no brief and no note there is no source, so Analyze stays off and the hint asks for
        // one.
        QVERIFY(!analyze->isEnabled());
        QCOMPARE(page.text("prepare.hint"),
            QStringLiteral("Add a lead brief or a note below, then ask for questions to open the "
                           "call with."));
        page.find<QPlainTextEdit>("prepare.note")->setPlainText(QStringLiteral("Fifty a day"));
        page.click("prepare.saveNote");
        page.screen.fixture.settle();
        // Saving clears the model's note text, and the saved note counts as a source, which
        // enables Analyze.
        QCOMPARE(page.screen.model().noteText(), std::string());
        QVERIFY(analyze->isEnabled());
        // The first note is a source: the hint stops asking for one.
        QCOMPARE(page.text("prepare.hint"),
            QStringLiteral("Ask for questions to open the call with, built on what your brief "
                           "already says."));

        // Analyze is off while the live session is engaged and while cloud work is starting, and
        // on again once both are cleared.
        page.screen.factory.live->setEngaged(true);
        QVERIFY(!analyze->isEnabled());
        page.screen.factory.live->setEngaged(false);
        page.screen.model().setCloudStarting(true);
        QVERIFY(!analyze->isEnabled());
        page.screen.model().setCloudStarting(false);
        QVERIFY(analyze->isEnabled());

        // Without a saved key the analysis goes no further than Settings.
        page.click("prepare.analyze");
        // The click sets the error, moves to Settings and leaves cloudStarting false, so no
        // request was begun.
        QCOMPARE(page.screen.model().error().value_or(""),
            std::string("Save your Gemini key in Settings first."));
        QVERIFY(page.screen.model().page() == WorkspacePage::settings);
        QVERIFY(!page.screen.model().cloudStarting());
    }

    void theProfileIsNamedOnlyWhenThereIsOne()
    {
        ShownPreparation page;
        const QString sends
            = QStringLiteral("Sends the lead brief and typed notes to Gemini in bounded requests. "
                             "The saved transcript stays out.");
        QCOMPARE(page.text("prepare.scope"), sends);
        // Without a profile, neither the scope line nor the uses line mentions one.
        QVERIFY(!page.text("prepare.uses").contains(QStringLiteral("expertise profile")));
        page.screen.model().ai().setConsultantProfile("I build intake automations.");
        // The test emits changed after setting the profile, and both lines are reread with the
        // profile added.
        Q_EMIT page.screen.model().ai().changed();
        QCOMPARE(page.text("prepare.scope"),
            QStringLiteral("Sends the lead brief and typed notes, plus your expertise profile to "
                           "Gemini in bounded requests. The saved transcript stays out."));
        QCOMPARE(page.text("prepare.uses"),
            QStringLiteral("Uses the company name, opportunity title, lead brief and typed notes, "
                           "plus your expertise profile. Captured audio and transcripts stay out "
                           "of this request. The first question can open your next call."));
    }

    void theCostLineShowsTheCeilingOnlyForRatesOfThisModel()
    {
        ShownPreparation page;
        const QString prefix = QStringLiteral(
            "Sends to Gemini · gemini-3.8-flash. Reserves up to 3072 output tokens");
        // With no confirmed rates, the line names the model and the output reservation and asks
        // for confirmation instead of giving a dollar ceiling.
        QCOMPARE(page.text("prepare.costLine"),
            prefix + QStringLiteral(". Confirm rates in Settings → Spending limits first."));
        // Each policy is applied and changed emitted before the line is read: the ceiling is $0.04
        // at 0.30 in and 2.50 out per million, $0.10 at 1.00 and 5.00, and rates confirmed for
        // another model fall back to the prompt.
        const struct {
            UsagePolicy policy;
            QString ending;
        } cases[] = {
            { confirmedRates(0.30, 2.50), QStringLiteral(" (at most $0.04 at your rates).") },
            { confirmedRates(1.00, 5.00), QStringLiteral(" (at most $0.10 at your rates).") },
            { [] {
                 UsagePolicy other = confirmedRates(1.00, 5.00);
                 other.confirmedModelID = "gemini-other";
                 return other;
             }(),
                QStringLiteral(". Confirm rates in Settings → Spending limits first.") },
        };
        for (const auto& row : cases) {
            page.screen.model().ai().setPolicy(row.policy);
            Q_EMIT page.screen.model().ai().changed();
            QCOMPARE(page.text("prepare.costLine"), prefix + row.ending);
        }
    }

    void theQuestionsCardFollowsTheBriefAndTheAttemptOfThisOpportunity()
    {
        // The stopped prepared state already holds questions, so the button offers to suggest
        // again.
        ShownPreparation page(test::preparedState(ProcessingPhase::stopped));
        auto* suggest = page.find<QPushButton>("prepare.suggest");
        QCOMPARE(suggest->text(), QStringLiteral("Suggest again"));
        QVERIFY(suggest->isEnabled());
        QVERIFY(page.find("prepare.question.Q1"));
        // Only a question drawn from the brief carries a tooltip, quoting the brief's note in
        // curly quotes and wrapped as rich text by Qt::convertFromPlainText; Q1 has none.
        QCOMPARE(page.find("prepare.question.Q2")->toolTip(),
            Qt::convertFromPlainText(QStringLiteral("From your brief: \u201C%1\u201D")
                                         .arg(QString::fromUtf8(test::preparationNoteText))));
        QVERIFY(page.find("prepare.question.Q1")->toolTip().isEmpty());
        QCOMPARE(page.text("prepare.fitHint"),
            QStringLiteral("Add your expertise in Settings to see the likely fit"));
        QVERIFY(page.find("prepare.watch"));
        QVERIFY(!page.on("prepare.stale"));
        QVERIFY(!page.on("prepare.status"));
        QVERIFY(!page.on("prepare.cancel"));

        // The attempt belongs to this opportunity: its status, colour and Cancel show here.
        test::ScriptedPrepare& prepare = *page.screen.factory.prepare;
        // ScriptedPrepare counts starts and cancels, and passes its busy, failed and status fields
        // to the page when publish is called.
        page.click("prepare.suggest");
        QCOMPARE(prepare.starts, 1);
        prepare.isBusy = true;
        prepare.statusText = "Preparing questions from your brief and notes with Gemini…";
        prepare.publish();
        QVERIFY(page.on("prepare.cancel"));
        // While the attempt is busy, Cancel shows and Suggest is disabled, so a second attempt
        // cannot start.
        QVERIFY(!suggest->isEnabled());
        const int cancelled = prepare.cancels;
        page.click("prepare.cancel");
        QCOMPARE(prepare.cancels, cancelled + 1);
        prepare.isBusy = false;
        prepare.hasFailed = true;
        prepare.statusText = "Stopped before the questions arrived. Nothing was changed.";
        prepare.publish();
        QVERIFY(page.on("prepare.status"));
        // A failed attempt keeps its status on the page, tinted orange, and hides Cancel.
        QCOMPARE(page.find<TintedLabel>("prepare.status")->tint(), Tint::orange);
        QVERIFY(!page.on("prepare.cancel"));

        // A changed name makes the brief stale: notice, no questions, no hint.
        QVERIFY(page.screen.send(commands::Rename { "Acme", "Invoice intake and approvals" }));
        // The stale notice shows as soon as the rename is applied; the questions and the hint
        // disappear only after settling, while the button still reads Suggest again.
        QVERIFY(page.on("prepare.stale"));
        page.screen.fixture.settle();
        QVERIFY(!page.find("prepare.question.Q1"));
        QVERIFY(!page.find("prepare.hint"));
        QCOMPARE(suggest->text(), QStringLiteral("Suggest again"));

        // Another opportunity shows neither the status nor the failure.
        page.screen.fixture.run(
            page.screen.model().createOpportunity("Beta", "Other", Language::english));
        // The page switched to the second opportunity, which has no source and no attempt, so the
        // earlier status is gone and Suggest is off.
        QVERIFY(!page.on("prepare.status"));
        QCOMPARE(suggest->text(), QStringLiteral("Suggest questions"));
        QVERIFY(!suggest->isEnabled());
        QCOMPARE(page.text("prepare.hint"),
            QStringLiteral("Add a lead brief or a note below, then ask for questions to open the "
                           "call with."));
    }
};

} // namespace norvail

NORVAIL_QT_TEST(norvail::PreparationViewTest);
#include "preparation_view_test.moc"
