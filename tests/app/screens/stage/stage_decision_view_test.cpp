/*
 * Tests the stage decision view: the stage picker, the eligibility text, the reason field, the
 * confirm button and the stage strip above them. Each test builds a ShownStage over either a fresh
 * opportunity or a prepared state. It then drives the widgets, settles the fixture and checks the
 * recorded decisions, the model's error and the strip. The prepared states rest on accepted claims
 * quoting source S1. One of them adds a recorded decision plus a sufficient pending proposal for
 * every checkpoint.
 */
#include "app/design/app_type.h"
#include "app/design/palette.h"
#include "app/screens/coach/stage_strip.h"
#include "app/screens/stage/stage_decision_view.h"
#include "core/json/json_coding.h"
#include "core/review/coverage.h"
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

// Workflow and pain partly covered by accepted claims that quote S1: Stage 0 holds.
OpportunityState stageZeroState()
{
    // A single note source S1; both claims below quote revision 1 of it, which is why a later
    // correction of S1 takes their support away.
    OpportunityState state = test::sampleOpportunity(
        { test::noteSource("S1", "The team keys every invoice by hand") });
    state.accepted
        = { test::claim("C1", Checkpoint::workflow, { test::ref("S1", 1, "keys every invoice") }),
              test::claim("C2", Checkpoint::pain, { test::ref("S1", 1, "by hand") }) };
    return state;
}

// Stage 0 recorded on the accepted claims of `stageZeroState`, while pending proposals would make
// every checkpoint sufficient: the draft supports Stage 1.
OpportunityState stageZeroWithADraft()
{
    OpportunityState state = stageZeroState();
    // The recorded validation decision cites C1 and C2, so it rests entirely on the S1 quotes
    // above.
    state.decisions = { StageDecision { .stage = Stage::validation,
        .claimIDs = { "C1", "C2" },
        .reason = "Workflow and pain confirmed" } };
    // index numbers everything from 1, one set per checkpoint: source N1, proposal P1 and claim D1
    // for the first checkpoint, N2, P2 and D2 for the second, and so on.
    int index = 0;
    for (const Checkpoint checkpoint : allCases<Checkpoint>()) {
        const std::string id = "N" + std::to_string(++index);
        const std::string text = "Customer said something about step " + std::to_string(index);
        state.sources.push_back(test::noteSource(id, text));
        // Each proposal adds a claim marked sufficient that quotes its own fresh source, so the
        // pending draft covers every checkpoint without touching the accepted claims.
        state.proposals.push_back(
            test::proposal("P" + std::to_string(index), ProposalOperation::add,
                test::claim("D" + std::to_string(index), checkpoint, { test::ref(id, 1, text) },
                    Attribution::customerReport, /*sufficient=*/true)));
    }
    return state;
}

struct ShownStage {
    ScreenFixture screen;
    std::unique_ptr<QWidget> page;

    explicit ShownStage(std::optional<OpportunityState> state = std::nullopt)
    {
        // With no state given, a new opportunity is created through the model and run to
        // completion, giving the Stage 0 starting point the first test checks.
        if (state)
            screen.open(std::move(*state));
        else
            screen.fixture.run(
                screen.model().createOpportunity("Acme", "Intake", Language::english));
        // page takes ownership of the widget makeStageDecisionView returns.
        page.reset(makeStageDecisionView(screen.model()));
        page->show();
    }
    QComboBox* picker() const { return test::child<QComboBox>(*page, "stage.picker"); }
    QLineEdit* reason() const { return test::child<QLineEdit>(*page, "stage.reason"); }
    QPushButton* confirm() const { return test::child<QPushButton>(*page, "stage.confirm"); }
    QString eligibility() const { return test::child<QLabel>(*page, "stage.eligibility")->text(); }
    StageStrip* strip() const { return test::child<StageStrip>(*page, "stage.strip"); }
    QColor statusColor() const
    {
        return test::child<QLabel>(*page, "stage.status")->palette().color(QPalette::WindowText);
    }
    void choose(Stage stage) const
    {
        // The picker stores each stage's integer value as item data, so findData finds the item
        // for stage; a stage with no item gives -1, which clears the selection.
        picker()->setCurrentIndex(picker()->findData(static_cast<int>(stage)));
    }
};

// The two eligibility texts: supported when current evidence backs the picked stage, missing
// otherwise.
const QString supported = QStringLiteral("Current confirmed evidence supports this stage.");
const QString missing = QStringLiteral(
    "Confirm the missing evidence before advancing. A booked meeting alone is insufficient.");

} // namespace

class StageDecisionViewTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { AppType::registerFonts(); }

    void aNewOpportunityStartsAtStageZeroWithoutSupport()
    {
        ShownStage page;
        QCOMPARE(page.picker()->currentText(), QStringLiteral("Stage 0 · Structured discovery"));
        // Five stages are offered, with Lead as the first item.
        QCOMPARE(page.picker()->count(), 5);
        QCOMPARE(page.picker()->itemText(0), QStringLiteral("Lead · Explore the interest"));
        // A new opportunity has no accepted claims, so Stage 0 is unsupported and confirm stays
        // disabled even with a reason typed.
        QCOMPARE(page.eligibility(), missing);
        page.reason()->setText(QStringLiteral("Workflow and pain are clear"));
        QVERIFY(!page.confirm()->isEnabled());
    }

    void aLeadDecisionIsRecordedWithTheReasonAsTypedAndCanBeRepeated()
    {
        ShownStage page;
        // Lead needs no evidence, so only the reason decides whether confirm is enabled.
        page.choose(Stage::lead);
        QCOMPARE(page.eligibility(), supported);
        // A reason of whitespace alone does not enable confirm; the padded reason below does, and
        // it is stored with its spaces kept.
        page.reason()->setText(QStringLiteral(" \n "));
        QVERIFY(!page.confirm()->isEnabled());
        page.reason()->setText(QStringLiteral("  Budget moved to next year "));
        QVERIFY(page.confirm()->isEnabled());
        QTest::mouseClick(page.confirm(), Qt::LeftButton);
        // A second press while the decision is applied sends nothing more.
        QVERIFY(!page.confirm()->isEnabled());
        page.screen.fixture.settle();

        const OpportunityState& state = *page.screen.model().state();
        QCOMPARE(state.decisions.size(), std::size_t { 1 });
        QCOMPARE(state.decisions[0].reason, std::string("  Budget moved to next year "));
        // Once the decision applies, the reason is cleared and confirm disabled again, while the
        // picker stays on Lead.
        QCOMPARE(page.reason()->text(), QString());
        QVERIFY(!page.confirm()->isEnabled());
        QCOMPARE(page.picker()->currentData().toInt(), static_cast<int>(Stage::lead));

        // The current stage may be decided again.
        page.reason()->setText(QStringLiteral("Still parked"));
        QTest::mouseClick(page.confirm(), Qt::LeftButton);
        page.screen.fixture.settle();
        QCOMPARE(page.screen.model().state()->decisions.size(), std::size_t { 2 });
        QCOMPARE(page.screen.model().state()->decisions[1].reason, std::string("Still parked"));
        QCOMPARE(page.strip()->statusText(), QStringLiteral("Lead · Explore the interest"));
        // A recorded Lead fills one bar of the strip.
        QCOMPARE(page.strip()->filledBars(), 1);
    }

    void theStripShowsWhatTheDraftSuggestsAndASupportThatLapsed()
    {
        ShownStage page(stageZeroWithADraft());
        const Palette palette = Palette::of(*page.strip());
        QCOMPARE(page.strip()->statusText(), QStringLiteral("Stage 0 · Draft suggests Stage 1"));
        // Two bars stand for the recorded Stage 0; the draft's Stage 1 shows only in the text,
        // drawn in the secondary color.
        QCOMPARE(page.strip()->filledBars(), 2);
        QVERIFY(!page.strip()->statusNeedsReview());
        QCOMPARE(page.statusColor(), palette.secondary());

        // The source the recorded stage rests on is corrected: its claims lapse, and the strip
        // says so in orange although the draft still supports a higher stage.
        QVERIFY(page.screen.send(
            commands::CorrectSourceAtRevision { "S1", 1, "Invoices arrive by email" }));
        // The bar count stays at two; only the text and color change to flag the lapsed support.
        QCOMPARE(page.strip()->statusText(), QStringLiteral("Stage 0 · Support needs review"));
        QCOMPARE(page.strip()->filledBars(), 2);
        QVERIFY(page.strip()->statusNeedsReview());
        QCOMPARE(page.statusColor(), palette.orange());
    }

    void evidenceThatChangesBeforeTheDecisionAppliesIsRefused()
    {
        ShownStage page(stageZeroState());
        // Before the correction runs, the accepted claims alone make validation eligible, so
        // confirm can be pressed.
        QVERIFY(
            eligible(*page.screen.model().state(), Stage::validation, CountedClaims::acceptedOnly));
        QCOMPARE(page.eligibility(), supported);
        page.reason()->setText(QStringLiteral("Workflow and pain confirmed"));
        // A correction of the quoted source is applied first; the decision then finds the
        // claims withdrawn.
        launch([](AppModel* model) -> QCoro::Task<> {
            auto correcting = model->send(
                commands::CorrectSourceAtRevision { "S1", 1, "Invoices arrive by email" });
            co_await correcting;
        }(&page.screen.model()));
        QTest::mouseClick(page.confirm(), Qt::LeftButton);
        page.screen.fixture.settle();

        // The refused decision records nothing and reports stageUnsupported; the reason is still
        // cleared and eligibility now reads missing.
        QVERIFY(page.screen.model().state()->decisions.empty());
        QCOMPARE(page.screen.model().error().value_or(""),
            std::string("Change not applied: stageUnsupported. Review the current sources and "
                        "try again."));
        QCOMPARE(page.reason()->text(), QString());
        QCOMPARE(page.eligibility(), missing);
    }
};

} // namespace norvail

NORVAIL_QT_TEST(norvail::StageDecisionViewTest);
#include "stage_decision_view_test.moc"
