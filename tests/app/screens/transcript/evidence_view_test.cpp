#include "app/design/app_type.h"
#include "app/screens/transcript/evidence_view.h"
#include "app/screens/transcript/transcript_model.h"
#include "core/review/current_record.h"
#include "tests/app/screens/screen_test_support.h"

#include <QAbstractItemModelTester>
#include <QListView>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

namespace norvail {

using test::noteSource;
using test::ScreenFixture;

namespace {

Source echo(std::string id, std::string text)
{
    Source source = noteSource(std::move(id), std::move(text));
    source.channel = Channel::microphone;
    source.probableEcho = true;
    return source;
}

struct Page {
    ScreenFixture screen;
    std::unique_ptr<EvidenceView> view;

    explicit Page(std::vector<Source> sources)
    {
        screen.open(test::sampleOpportunity(std::move(sources)));
        view = std::make_unique<EvidenceView>(screen.model());
        view->show();
    }
    SourceCorrectionView* openSheet(int row) const
    {
        view->correct(row);
        return view->editing();
    }
    static QPushButton* save(SourceCorrectionView* sheet)
    {
        return test::child<QPushButton>(*sheet, "correction.save");
    }
    static QPlainTextEdit* text(SourceCorrectionView* sheet)
    {
        return test::child<QPlainTextEdit>(*sheet, "correction.text");
    }
    TranscriptCard card(int row) const
    {
        return view->transcript()
            .index(row)
            .data(TranscriptModel::cardRole)
            .value<TranscriptCard>();
    }
};

const QString staleText
    = QStringLiteral("This source changed while you were editing. Reopen it before correcting.");

} // namespace

class EvidenceViewTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { AppType::registerFonts(); }

    void anEmptyTranscriptShowsOnlyTheEmptyCard()
    {
        Page page({});
        QVERIFY(!test::child<QWidget>(*page.view, "transcript.empty")->isHidden());
        QVERIFY(page.view->list()->isHidden());
    }

    void theModelChangesOnlyTheRowsThatChanged()
    {
        TranscriptModel model;
        QAbstractItemModelTester tester(
            &model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy moved(&model, &QAbstractItemModel::rowsMoved);
        QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
        // Each row's card is the card of the source the row holds now.
        const auto cardsFollowRows = [&model] {
            const std::string locale = QLocale().name().toStdString();
            for (int row = 0; row < model.rowCount(); ++row) {
                const auto shown
                    = model.index(row).data(TranscriptModel::cardRole).value<TranscriptCard>();
                const TranscriptCard expected
                    = transcriptCard(model.sources()[static_cast<std::size_t>(row)], locale);
                if (shown.text != expected.text || shown.revisionPill != expected.revisionPill
                    || shown.echoPill != expected.echoPill || shown.date != expected.date
                    || shown.label != expected.label)
                    return false;
            }
            return true;
        };

        std::vector<Source> sources
            = { noteSource("S1", "one"), noteSource("S2", "two"), noteSource("S3", "three") };
        model.update(latestSources(test::sampleOpportunity(sources)));
        QCOMPARE(model.rowCount(), 3);
        QVERIFY(cardsFollowRows());

        // One line appended: one row inserted, none rebuilt.
        sources.push_back(noteSource("S4", "four"));
        model.update(latestSources(test::sampleOpportunity(sources)));
        QCOMPARE(inserted.size(), 2);
        QCOMPARE(inserted.last().at(1).toInt(), 3);
        QCOMPARE(changed.size(), 0);
        QVERIFY(cardsFollowRows());

        // A correction of S2: its row moves to the end, once, with the new revision.
        sources.push_back(noteSource("S2", "two corrected", 2));
        model.update(latestSources(test::sampleOpportunity(sources)));
        QCOMPARE(moved.size(), 1);
        QCOMPARE(changed.size(), 1); // the moved row now shows its new revision
        QCOMPARE(model.rowCount(), 4);
        QCOMPARE(model.index(3).data(TranscriptModel::sourceRole).toString(), QStringLiteral("S2"));
        QCOMPARE(model.index(3).data().toString(), QStringLiteral("two corrected"));
        QCOMPARE(model.index(1).data(TranscriptModel::sourceRole).toString(), QStringLiteral("S3"));
        QVERIFY(cardsFollowRows());

        // A line marked as echo changes in place.
        sources[0].probableEcho = true;
        model.update(latestSources(test::sampleOpportunity(sources)));
        QCOMPARE(changed.size(), 2);
        QCOMPARE(changed.last().at(0).value<QModelIndex>().row(), 0);
        QCOMPARE(inserted.size(), 2);
        QCOMPARE(moved.size(), 1);
        QVERIFY(cardsFollowRows());

        // S3 and S4 corrected together: S2 moves up past both, and each card follows its line.
        sources.push_back(noteSource("S3", "three corrected", 2));
        sources.push_back(noteSource("S4", "four corrected", 2));
        model.update(latestSources(test::sampleOpportunity(sources)));
        QCOMPARE(model.rowCount(), 4);
        QCOMPARE(model.index(1).data(TranscriptModel::sourceRole).toString(), QStringLiteral("S2"));
        QCOMPARE(model.index(3).data().toString(), QStringLiteral("four corrected"));
        QVERIFY(cardsFollowRows());

        // Forgetting the transcript removes every row.
        model.update({});
        QCOMPARE(model.rowCount(), 0);
        QVERIFY(removed.size() >= 1);
        QCOMPARE(reset.size(), 0);
    }

    void cardsShowEchoAndRevisionOnlyWhenTheyApply()
    {
        const TranscriptCard plain = transcriptCard(noteSource("S1", "Hello"), "en_US");
        QCOMPARE(plain.label, QStringLiteral("Note"));
        QVERIFY(!plain.echoPill);
        QVERIFY(!plain.echoLine);
        QCOMPARE(plain.textOpacity, 1.0);
        QVERIFY(!plain.subtleText);
        QCOMPARE(plain.revisionPill, QStringLiteral("Revision 1"));
        QVERIFY(!plain.earlierRevisionLine);
        QVERIFY(!plain.date.isEmpty());

        const TranscriptCard echoed = transcriptCard(echo("S2", "Hello back"), "en_US");
        QCOMPARE(echoed.label, QStringLiteral("Microphone"));
        QCOMPARE(
            echoed.echoPill.value_or(QString()), QStringLiteral("Echo of call audio (ignored)"));
        QCOMPARE(echoed.textOpacity, 0.7);
        QVERIFY(echoed.subtleText);
        QCOMPARE(echoed.echoLine.value_or(QString()),
            QStringLiteral("Your microphone picked up the other side. This line is kept in the "
                           "transcript but is never used as evidence or sent to a model."));

        Source notEcho = echo("S3", "Hi");
        notEcho.probableEcho.reset();
        QVERIFY(!transcriptCard(notEcho, "en_US").echoPill);

        const TranscriptCard corrected = transcriptCard(noteSource("S1", "Hello!", 2), "en_US");
        QCOMPARE(corrected.revisionPill, QStringLiteral("Revision 2"));
        QCOMPARE(corrected.earlierRevisionLine.value_or(QString()),
            QStringLiteral("Earlier revision preserved. Its dependent evidence no longer supports "
                           "current coaching."));
    }

    void aCorrectionIsSavedAsTypedAndMovesItsLineToTheEnd()
    {
        Page page({ noteSource("S1", "We key invoices"), noteSource("S2", "Fifty a day") });
        QVERIFY(test::child<QWidget>(*page.view, "transcript.empty")->isHidden());
        SourceCorrectionView* sheet = page.openSheet(0);
        QVERIFY(sheet != nullptr);
        QCOMPARE(Page::text(sheet)->toPlainText(), QStringLiteral("We key invoices"));
        Page::text(sheet)->setPlainText(QStringLiteral(" \n "));
        QVERIFY(!Page::save(sheet)->isEnabled());
        Page::text(sheet)->setPlainText(QStringLiteral(" We key every invoice "));
        QVERIFY(Page::save(sheet)->isEnabled());
        QTest::mouseClick(Page::save(sheet), Qt::LeftButton);
        QVERIFY(!Page::save(sheet)->isEnabled());
        page.screen.fixture.settle();

        QVERIFY(page.view->editing() == nullptr);
        QCOMPARE(page.view->transcript().rowCount(), 2);
        const TranscriptCard last = page.card(1);
        QCOMPARE(last.text, QStringLiteral(" We key every invoice "));
        QCOMPARE(last.revisionPill, QStringLiteral("Revision 2"));
        QVERIFY(last.earlierRevisionLine.has_value());
        QCOMPARE(page.card(0).text, QStringLiteral("Fifty a day"));
    }

    void aSourceThatChangedWhileTheSheetWasOpenIsNotCorrected()
    {
        // A newer revision made elsewhere.
        {
            Page page({ noteSource("S1", "We key invoices") });
            SourceCorrectionView* sheet = page.openSheet(0);
            QVERIFY(page.screen.send(commands::CorrectSourceAtRevision { "S1", 1, "Elsewhere" }));
            Page::text(sheet)->setPlainText(QStringLiteral("Mine"));
            QTest::mouseClick(Page::save(sheet), Qt::LeftButton);
            page.screen.fixture.settle();
            QCOMPARE(QString::fromStdString(page.screen.model().error().value_or("")), staleText);
            QVERIFY(page.view->editing() == nullptr);
            const std::vector<Source> latest = latestSources(*page.screen.model().state());
            QCOMPARE(latest.back().text, std::string("Elsewhere"));
            QCOMPARE(latest.back().revision, std::int64_t { 2 });
        }
        // A restored copy of another opportunity, holding the same source at the same revision.
        {
            Page page({ noteSource("S1", "We key invoices") });
            SourceCorrectionView* sheet = page.openSheet(0);
            page.screen.open(
                test::sampleOpportunity({ noteSource("S1", "We key invoices") }, "OPP-2"));
            QCOMPARE(page.screen.model().state()->id, std::string("OPP-2"));
            Page::text(sheet)->setPlainText(QStringLiteral("Mine"));
            QTest::mouseClick(Page::save(sheet), Qt::LeftButton);
            page.screen.fixture.settle();
            QCOMPARE(QString::fromStdString(page.screen.model().error().value_or("")), staleText);
            QCOMPARE(
                latestSources(*page.screen.model().state()).back().revision, std::int64_t { 1 });
        }
    }
};

} // namespace norvail

QTEST_MAIN(norvail::EvidenceViewTest)
#include "evidence_view_test.moc"
