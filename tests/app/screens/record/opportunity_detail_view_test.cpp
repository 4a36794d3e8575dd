/*
 * Checks the opportunity record page: lapse marks on fields and rows, the discovery save, renaming
 * through the details fields, and reloading when another opportunity opens. ShownRecord opens a
 * given state or creates one, builds the view on the fixture's model, and finds fields, notes and
 * rows by object name. lapsedState builds a record where some citations point at a superseded
 * source revision, so marks come either from an entry's own citation or from the record-wide
 * fallback. Several checks edit the page, save, settle the fixture, and then compare the model's
 * stored record with what the page still marks.
 */
#include "app/design/app_type.h"
#include "app/design/labeled_field.h"
#include "app/screens/record/lapsed_note.h"
#include "app/screens/record/opportunity_detail_view.h"
#include "tests/app/screens/screen_test_support.h"
#include "tests/support/qt/qt_test_registry.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace norvail {

using test::ScreenFixture;

namespace {

using Refs = std::map<std::string, std::vector<SourceRef>>;

// Cites revision 1 of S1, which lapses because the state also holds S1's revision 2.
const SourceRef stale = test::ref("S1", 1, "one");
// Cites S2, which has only one revision and so stays current.
const SourceRef freshRef = test::ref("S2", 1, "two");
// Mark for an entry whose own citation lapsed; recordText is the mark for entries that only
// inherit lapsed record-wide citations.
const QString ownText = QStringLiteral("Its quote changed — review");
const QString recordText = QStringLiteral("The record's supporting sources changed — review");

// S1 was corrected, so what quotes its first revision lapsed. useCase and P1 cite it
// themselves; P2, N1 and the validation owner fall back on lapsed record-wide citations.
OpportunityState lapsedState()
{
    // S1 appears twice, revision 2 correcting revision 1, which is what makes the stale citations
    // lapse.
    OpportunityState state = test::sampleOpportunity({ test::noteSource("S1", "fact one"),
        test::noteSource("S2", "fact two"), test::noteSource("S1", "fact one corrected", 2) });
    DiscoveryRecord record;
    record.useCase = "Invoice intake";
    record.aiRole = "Extract fields";
    record.people
        = { Stakeholder { "P1", "Dana", "CFO", "direct" }, Stakeholder { "P2", "", "", "" } };
    record.nextSteps = { NextStep { "N1", "Trial", "Dana", Agreement::agreed, "next week", "" } };
    // aiRole cites the current S2 and stays unmarked; P2 and N1 have no entry here and inherit the
    // stale sourceRefs.
    record.fieldRefs
        = Refs { { "useCase", { stale } }, { "aiRole", { freshRef } }, { "people.P1", { stale } } };
    record.sourceRefs = std::vector<SourceRef> { stale };
    state.discovery = record;
    state.validation.scope = "Ten invoices";
    state.validation.owner = "Dana";
    // Scope cites S2 and stays clear, while owner has no citation of its own and inherits the
    // stale validation sourceRefs.
    state.validation.fieldRefs = Refs { { "scope", { freshRef } } };
    state.validation.sourceRefs = std::vector<SourceRef> { stale };
    return state;
}

struct ShownRecord {
    ScreenFixture screen;
    std::unique_ptr<OpportunityDetailView> view;

    explicit ShownRecord(std::optional<OpportunityState> state = std::nullopt)
    {
        if (state)
            screen.open(std::move(*state));
        else
            screen.fixture.run(
                screen.model().createOpportunity("Acme", "Intake", Language::english));
        view = std::make_unique<OpportunityDetailView>(screen.model());
        view->show();
    }
    LabeledField* field(const char* key) const
    {
        return test::child<LabeledField>(*view, QStringLiteral("record.field.%1").arg(key));
    }
    LapsedNote* note(const char* key) const
    {
        return test::child<LapsedNote>(*view, QStringLiteral("record.lapse.%1").arg(key));
    }
    LapsedNote* rowNote(const QString& row) const
    {
        // Row notes are looked up under their row widget by the fixed name lapse, since every row
        // carries one.
        return test::child<QWidget>(*view, row)->findChild<LapsedNote*>("lapse");
    }
    // What the note says while it is on (rows made after the page was shown appear a moment
    // later, so the note's own state is asked, not the window's).
    static QString shown(const LapsedNote* note)
    {
        return note->isHidden() ? QString() : note->text();
    }
    void click(const char* name) const
    {
        QTest::mouseClick(test::child<QPushButton>(*view, name), Qt::LeftButton);
    }
    void type(const char* key, const QString& text) const
    {
        QPlainTextEdit* editor = field(key)->editor();
        // Moving the cursor to the end appends typed text to the loaded value, as the saved
        // "Invoice intake!" later shows.
        editor->moveCursor(QTextCursor::End);
        QTest::keyClicks(editor, text);
    }
};

} // namespace

class OpportunityDetailViewTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { AppType::registerFonts(); }

    void lapseMarksFollowTheEntriesAsTheyStandOnThePage()
    {
        ShownRecord page(lapsedState());
        QCOMPARE(ShownRecord::shown(page.note("useCase")), ownText);
        QCOMPARE(ShownRecord::shown(page.note("aiRole")), QString());
        QCOMPARE(ShownRecord::shown(page.note("humanReview")), QString()); // empty: never marked
        QCOMPARE(ShownRecord::shown(page.rowNote("record.person.P1")), ownText);
        // P2 cites nothing itself, so the lapsed record-wide citation marks it.
        QCOMPARE(ShownRecord::shown(page.rowNote("record.person.P2")), recordText);
        QCOMPARE(ShownRecord::shown(page.rowNote("record.nextStep.N1")), recordText);
        QCOMPARE(ShownRecord::shown(page.note("owner")), recordText);
        QCOMPARE(ShownRecord::shown(page.note("scope")), QString());
        const QString fieldsWarning = QStringLiteral("Supporting sources changed. Review the "
                                                     "fields marked below before saving or "
                                                     "exporting this record.");
        QCOMPARE(test::child<QLabel>(*page.view, "record.discoveryWarning")->text(), fieldsWarning);
        QVERIFY(test::child<QLabel>(*page.view, "record.validationWarning")->isVisible());

        // A trailing space is an edit; deleting it restores the mark.
        page.type("useCase", QStringLiteral(" "));
        QCOMPARE(ShownRecord::shown(page.note("useCase")), QString());
        QTest::keyClick(page.field("useCase")->editor(), Qt::Key_Backspace);
        QCOMPARE(ShownRecord::shown(page.note("useCase")), ownText);

        // A changed agreement removes the step's mark; its texts are unchanged.
        auto* agreement = test::child<QWidget>(*page.view, "record.nextStep.N1")
                              ->findChild<QComboBox*>("agreement");
        QCOMPARE(agreement->currentText(), QStringLiteral("Agreed"));
        // setCurrentIndex does not emit activated, which Qt sends only for user choices, so the
        // test emits it to reach the view's handler.
        agreement->setCurrentIndex(2);
        Q_EMIT agreement->activated(2);
        QCOMPARE(ShownRecord::shown(page.rowNote("record.nextStep.N1")), QString());

        // An added entry has no saved counterpart and is never marked.
        page.click("record.addPerson");
        // Two loaded people plus the one just added.
        QCOMPARE(page.view->record().people.size(), std::size_t { 3 });
        const QString added
            = QStringLiteral("record.person.%1")
                  .arg(QString::fromStdString(page.view->record().people.back().id));
        QCOMPARE(ShownRecord::shown(page.rowNote(added)), QString());

        // The warning follows the saved record only, until the save is applied.
        QCOMPARE(test::child<QLabel>(*page.view, "record.discoveryWarning")->text(), fieldsWarning);
        // Unsaved edits have left the warning unchanged so far; after the save is applied,
        // useCase's lapsed citation is gone.
        page.type("useCase", QStringLiteral("!"));
        page.click("record.saveDiscovery");
        page.screen.fixture.settle();
        const DiscoveryRecord& saved = *page.screen.model().state()->discovery;
        QCOMPARE(saved.useCase, std::string("Invoice intake!"));
        // The saved useCase now cites nothing, so its own citation no longer lapses and its mark
        // clears.
        QVERIFY(saved.fieldRefs->at("useCase").empty());
        QCOMPARE(ShownRecord::shown(page.note("useCase")), QString());
        // P1 was saved unchanged and keeps its lapsed citation.
        QCOMPARE(ShownRecord::shown(page.rowNote("record.person.P1")), ownText);
    }

    void theDiscoverySaveSendsAnEmptyCitationListAndLeavesTheDispositionAlone()
    {
        ShownRecord page;
        // A record with no people shows the people hint until a person is added.
        QVERIFY(!test::child<QWidget>(*page.view, "record.peopleHint")->isHidden());
        QVERIFY(test::child<QWidget>(*page.view, "record.questionsHint")->isVisible());
        QCOMPARE(test::child<QComboBox>(*page.view, "record.disposition")->currentText(),
            QStringLiteral("Active"));
        page.type("useCase", QStringLiteral("Claims intake"));
        page.click("record.addNextStep");
        page.click("record.addPerson");
        QVERIFY(test::child<QWidget>(*page.view, "record.peopleHint")->isHidden());
        // Setting the wall clock lets reviewedAt be checked as exactly 5000.
        page.screen.fixture.wallClock().set(5000.0);
        page.click("record.saveDiscovery");
        page.screen.fixture.settle();

        const std::optional<DiscoveryRecord>& saved = page.screen.model().state()->discovery;
        QVERIFY(saved.has_value());
        QCOMPARE(saved->useCase, std::string("Claims intake"));
        QVERIFY(saved->sourceRefs.has_value());
        // The save stores an empty record-wide source list rather than leaving it absent, and
        // leaves disposition unset although the combo shows Active.
        QVERIFY(saved->sourceRefs->empty());
        QVERIFY(!saved->disposition.has_value());
        QCOMPARE(saved->reviewedAt.value_or(0), 5000.0);
        QCOMPARE(saved->nextSteps.size(), std::size_t { 1 });
        // A newly added next step starts as proposed.
        QCOMPARE(saved->nextSteps[0].agreement, Agreement::proposed);
        QCOMPARE(saved->people.size(), std::size_t { 1 });
    }

    void renameKeepsTheTextsAsTypedWithinTheLimits()
    {
        ShownRecord page;
        // Error the model reports when a rename is refused.
        const std::string refused
            = "Change not applied: invalidImport. Review the current sources and try again.";
        // The same limits as the new-opportunity sheet: 200 and 400 are applied, 201 and 401 are
        // refused, a whitespace-only company is refused, and surrounding spaces are kept.
        const struct {
            QString company;
            QString title;
            bool applied;
        } cases[] = {
            { QString(200, QLatin1Char('c')), QString(400, QLatin1Char('t')), true },
            { QString(201, QLatin1Char('c')), QStringLiteral("Intake"), false },
            { QStringLiteral("Acme"), QString(401, QLatin1Char('t')), false },
            { QStringLiteral("   "), QStringLiteral("Intake"), false },
            { QStringLiteral("  Acme Logistics "), QStringLiteral("Intake"), true },
        };
        for (const auto& row : cases) {
            // Clearing the error first keeps an earlier row's refusal from satisfying a later
            // row's check.
            page.screen.model().setError(std::nullopt);
            const std::string before = page.screen.model().state()->company;
            test::child<LabeledField>(*page.view, "record.company")->setText(row.company);
            test::child<LabeledField>(*page.view, "record.title")->setText(row.title);
            page.click("record.saveDetails");
            page.screen.fixture.settle();
            const OpportunityState& state = *page.screen.model().state();
            if (row.applied) {
                QCOMPARE(QString::fromStdString(state.company), row.company);
                QCOMPARE(QString::fromStdString(state.title), row.title);
                QVERIFY(!page.screen.model().error());
            } else {
                QCOMPARE(state.company, before);
                QCOMPARE(page.screen.model().error().value_or(""), refused);
            }
        }
    }

    void openingAnotherOpportunityReplacesEveryField()
    {
        ShownRecord page(lapsedState());
        // An unsaved edit must not survive the switch to another opportunity.
        page.type("aiRole", QStringLiteral(" unsaved"));
        QCOMPARE(page.field("useCase")->text(), QStringLiteral("Invoice intake"));
        page.screen.fixture.run(
            page.screen.model().createOpportunity("Beta", "Second", Language::english));
        QCOMPARE(page.field("useCase")->text(), QString());
        QCOMPARE(page.field("aiRole")->text(), QString());
        QCOMPARE(page.field("owner")->text(), QString());
        QCOMPARE(test::child<LabeledField>(*page.view, "record.company")->text(),
            QStringLiteral("Beta"));
        QVERIFY(page.view->record().people.empty());
        QVERIFY(!test::child<QWidget>(*page.view, "record.peopleHint")->isHidden());
        QVERIFY(!test::child<QLabel>(*page.view, "record.discoveryWarning")->isVisible());
        // loadedID names the opportunity whose record the view now holds, which must be the newly
        // opened one.
        QCOMPARE(page.view->loadedID(), page.screen.model().state()->id);
    }
};

} // namespace norvail

NORVAIL_QT_TEST(norvail::OpportunityDetailViewTest);
#include "opportunity_detail_view_test.moc"
