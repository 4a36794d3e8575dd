#include "app/screens/settings/evaluation_rows.h"
#include "tests/app/controllers/evaluation/evaluation_rig.h"
#include "tests/support/qt/fake_reveal.h"
#include "tests/support/qt/qt_test_registry.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

namespace norvail {

namespace {

// The rows over the real evaluation controller in a loaded model.
struct ShownRows {
    test::EvaluationRig rig;
    test::FakeReveal reveal;
    EvaluationRows rows { rig.model(), nullptr };

    ShownRows()
    {
        rows.setReveal(&reveal);
        rows.resize(800, 600);
        rows.show();
    }
    template <typename T> T* find(const char* name) const
    {
        T* found = rows.findChild<T*>(QString::fromUtf8(name));
        if (found == nullptr)
            throw std::logic_error(std::string("no child ") + name);
        return found;
    }
    QPushButton* button(const char* name) const { return find<QPushButton>(name); }
    QString text(const char* name) const { return find<QLabel>(name)->text(); }
    // Selects the model with confirmed rates and saves its key through the model.
    void ready()
    {
        rig.select(AIProvider::anthropic, std::string(test::evaluationModel));
        QVERIFY(rig.fixture->run(rig.model().saveAPIKey("sk-ant-0123456789")));
    }
};

} // namespace

class EvaluationRowsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void runButtonsNeedAKeyConfirmedRatesAndAFreeProvider();
    void theExplanationFollowsProviderAndMode();
    void aRunShowsProgressStopsAndOffersItsReport();
};

void EvaluationRowsTest::runButtonsNeedAKeyConfirmedRatesAndAFreeProvider()
{
    ShownRows shown;
    QPushButton* live = shown.button("evaluation.run.live");
    QPushButton* full = shown.button("evaluation.run.full");
    QCOMPARE(live->text(), QStringLiteral("Run live profile\u2026"));
    QCOMPARE(full->text(), QStringLiteral("Run original profile\u2026"));
    QVERIFY(!live->isEnabled() && !full->isEnabled());
    QCOMPARE(shown.text("evaluation.status"),
        QStringLiteral("No fictional evaluation has run in this session."));
    QVERIFY(!shown.button("evaluation.stop")->isVisible());
    QVERIFY(!shown.find<QProgressBar>("evaluation.progress")->isVisible());
    QVERIFY(!shown.button("evaluation.showReport")->isVisible());

    shown.ready();
    QVERIFY(live->isEnabled() && full->isEnabled());

    // A call holds the provider: the row waits.
    shown.rig.live->isEngaged = true;
    Q_EMIT shown.rig.live->changed();
    QVERIFY(!live->isEnabled());
    shown.rig.live->isEngaged = false;
    Q_EMIT shown.rig.live->changed();
    QVERIFY(live->isEnabled());

    // Rates for another model no longer count.
    shown.rig.model().setProviderModel("claude-other");
    QVERIFY(!live->isEnabled());
}

void EvaluationRowsTest::theExplanationFollowsProviderAndMode()
{
    ShownRows shown;
    shown.rig.model().setProvider(AIProvider::openAI);
    QVERIFY(shown.text("evaluation.explanation")
                .startsWith(QStringLiteral("Replays a folder of scripted fictional calls through "
                                           "OpenAI to measure response time")));
    QVERIFY(shown.text("evaluation.explanation")
                .contains(QStringLiteral("one potentially billable request per pause")));
    shown.rig.model().setCoachingMode(CoachingMode::fastAndThinker);
    QVERIFY(shown.text("evaluation.explanation")
                .contains(QStringLiteral("With Fast + thinker, the live run sends a quick pick")));
}

void EvaluationRowsTest::aRunShowsProgressStopsAndOffersItsReport()
{
    ShownRows shown;
    shown.ready();
    shown.rig.ai->hold = true;
    shown.rig.fixture->fileDialogs().answer(
        FileChoice { .path = shown.rig.scenarios({ "claims-intake.json" }) });
    shown.button("evaluation.run.live")->click();
    shown.rig.settle();

    QCOMPARE(shown.rig.fixture->fileDialogs().requests().size(), std::size_t(1));
    QVERIFY(shown.rig.evaluation->running());
    QVERIFY(shown.button("evaluation.stop")->isVisible());
    QVERIFY(shown.button("evaluation.stop")->isEnabled());
    QVERIFY(shown.find<QProgressBar>("evaluation.progress")->isVisible());
    QCOMPARE(shown.text("evaluation.status"),
        QStringLiteral("Evaluating claims-intake \u00B7 1 requests so far\u2026"));
    // Pressing a run button during a run shows no dialog.
    shown.button("evaluation.run.full")->click();
    shown.rig.settle();
    QCOMPARE(shown.rig.fixture->fileDialogs().requests().size(), std::size_t(1));

    shown.button("evaluation.stop")->click();
    shown.rig.ai->release();
    shown.rig.settle();
    QVERIFY(!shown.rig.evaluation->running());
    QVERIFY(!shown.button("evaluation.stop")->isVisible());
    QVERIFY(!shown.find<QProgressBar>("evaluation.progress")->isVisible());
    QVERIFY(shown.text("evaluation.status").startsWith(QStringLiteral("Cancelled. 0 of 1")));
    QPushButton* showReport = shown.button("evaluation.showReport");
    QVERIFY(showReport->isVisible());
    showReport->click();
    QCOMPARE(shown.reveal.revealed.size(), std::size_t(1));
    QCOMPARE(shown.reveal.revealed[0], *shown.rig.evaluation->lastReport());
}

} // namespace norvail

NORVAIL_QT_TEST(norvail::EvaluationRowsTest);
#include "evaluation_rows_test.moc"
