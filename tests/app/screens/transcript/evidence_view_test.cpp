/*
 * Tests the transcript's evidence view: its source lines shown as cards inside the page's single
 * scroll area, the TranscriptModel behind them, the card content built from each source, and the
 * correction sheet that saves a new revision. ShownTranscript opens an opportunity with the given
 * sources, puts an EvidenceView on a page canvas inside a QScrollArea and flushes events so layout
 * is settled before any check. The list builds cards only for rows near the view and reuses them,
 * so tests reach a card through its row, getting null where the row has none. The model tests call
 * update directly and count the row signals it emits.
 */
#include "app/design/app_type.h"
#include "app/design/page_canvas.h"
#include "app/design/status_pill.h"
#include "app/screens/transcript/evidence_view.h"
#include "app/screens/transcript/transcript_card_view.h"
#include "app/screens/transcript/transcript_list.h"
#include "app/screens/transcript/transcript_model.h"
#include "core/consent/consent_record.h"
#include "core/presentation/consent_rules.h"
#include "core/presentation/source_date_text.h"
#include "core/review/current_record.h"
#include "tests/app/screens/screen_test_support.h"
#include "tests/support/qt/qt_test_registry.h"

#include <QAbstractItemModelTester>
#include <QClipboard>
#include <QDateTime>
#include <QLabel>
#include <QLocale>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <unicode/locid.h>

#include <functional>
#include <memory>

namespace norvail {

using test::noteSource;
using test::ScreenFixture;

namespace {

// A microphone line flagged as probable echo; the card tests expect it dimmed, with an echo pill
// and an explanatory line.
Source echo(std::string id, std::string text)
{
    Source source = noteSource(std::move(id), std::move(text));
    source.channel = Channel::microphone;
    source.probableEcho = true;
    return source;
}

// Returns count note sources with ids L0, L1 and so on, each holding its number followed by the
// same long sentence.
std::vector<Source> numberedLines(int count)
{
    std::vector<Source> lines;
    for (int index = 0; index < count; ++index)
        lines.push_back(noteSource("L" + std::to_string(index),
            "Line " + std::to_string(index)
                + " of the call, where the lead explains how invoices arrive every morning."));
    return lines;
}

// The page on the workspace's page canvas: the canvas takes the viewport's width and the page's
// height at that width.
struct ShownTranscript {
    ScreenFixture screen;
    std::unique_ptr<QScrollArea> scroll;
    EvidenceView* view = nullptr;

    explicit ShownTranscript(std::vector<Source> sources, QSize size = { 900, 700 })
    {
        screen.open(test::sampleOpportunity(std::move(sources)));
        scroll = std::make_unique<QScrollArea>();
        // makePageCanvas gives the column to lay the view out in; the view is parented to the
        // column's widget before being added to it.
        QVBoxLayout* column = makePageCanvas(*scroll);
        // view is not owned here: its Qt parent, the column's widget, deletes it.
        view = new EvidenceView(screen.model(), column->parentWidget());
        column->addWidget(view);
        scroll->resize(size);
        scroll->show();
        settleLayout();
    }
    void settleLayout() const
    {
        // Posted events such as deferred layout requests are delivered first, then the rest are
        // processed, so sizes and card assignments reflect the last change.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
    TranscriptList& list() const { return *view->list(); }
    // Null when the row has no card built, as for rows well outside the view.
    TranscriptCardView* card(int row) const { return list().cardFor(row); }
    SourceCorrectionView* openSheet(int row) const
    {
        // correct opens the correction sheet for row; editing returns that sheet, or null once it
        // is closed.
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
    TranscriptCard cardData(int row) const
    {
        // Reads the card straight from the model's cardRole, whatever widget currently shows the
        // row.
        return view->transcript()
            .index(row)
            .data(TranscriptModel::cardRole)
            .value<TranscriptCard>();
    }
};

// Counts the paint events of some widgets.
class PaintCounter final : public QObject {
public:
    explicit PaintCounter(const std::vector<QWidget*>& widgets)
    {
        for (QWidget* widget : widgets)
            widget->installEventFilter(this);
    }
    [[nodiscard]] int count() const noexcept { return m_count; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++m_count;
        // Only counts: the base returns false, so every event still reaches the watched widget.
        return QObject::eventFilter(watched, event);
    }

private:
    int m_count = 0;
};

// The model error a save reports when its source no longer matches the revision or the opportunity
// the sheet was opened on.
const QString staleText
    = QStringLiteral("This source changed while you were editing. Reopen it before correcting.");

} // namespace

class EvidenceViewTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { AppType::registerFonts(); }

    void anEmptyTranscriptShowsOnlyTheEmptyCard()
    {
        ShownTranscript page({});
        // With no sources the empty card shows and the list itself is hidden.
        QVERIFY(!test::child<QWidget>(*page.view, "transcript.empty")->isHidden());
        QVERIFY(page.view->list()->isHidden());
    }

    void correctIsReachedByTabAndPressedWithSpace()
    {
        ShownTranscript page(
            { noteSource("S1", "We key invoices"), noteSource("S2", "Fifty a day") });
        page.scroll->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(page.scroll.get()));
        // From the window without a focus, Tab stops in order at each card's "Correct", then at
        // its text.
        if (QApplication::focusWidget() != nullptr)
            QApplication::focusWidget()->clearFocus();
        // tabTo presses Tab up to 12 times, from the focused widget or from the window when
        // nothing has focus, and returns the first focused widget with the given object name, or
        // null if none is reached.
        const auto tabTo = [&page](const QString& name) {
            for (int step = 0; step < 12; ++step) {
                QWidget* focus = QApplication::focusWidget();
                QTest::keyClick(focus != nullptr ? focus : page.scroll.get(), Qt::Key_Tab);
                if (QApplication::focusWidget() == nullptr)
                    continue;
                if (QApplication::focusWidget()->objectName() == name)
                    return QApplication::focusWidget();
            }
            return static_cast<QWidget*>(nullptr);
        };
        QWidget* first = tabTo(QStringLiteral("transcript.correct"));
        QVERIFY(first != nullptr);
        QVERIFY(page.card(0)->isAncestorOf(first));
        QCOMPARE(first->accessibleName(), QStringLiteral("Correct"));
        // Space presses the focused Correct button, which opens the sheet for S1.
        QTest::keyClick(first, Qt::Key_Space);
        QVERIFY(page.view->editing() != nullptr);
        QCOMPARE(page.view->editing()->source().id, std::string("S1"));
        // Rejecting closes the sheet; QTRY_VERIFY polls with the event loop running until editing
        // returns null.
        page.view->editing()->reject();
        QTRY_VERIFY(page.view->editing() == nullptr);
        // The sheet is its own window (the keyboard test waits for it to activate), so the scroll
        // window is made active again before tabbing resumes.
        page.scroll->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(page.scroll.get()));

        // From the first Correct, Tab reaches the first card's words, then the second card's
        // Correct.
        first->setFocus();
        QCOMPARE(tabTo(QStringLiteral("transcript.text")), page.card(0)->lineText());
        QWidget* second = tabTo(QStringLiteral("transcript.correct"));
        QVERIFY(second != nullptr);
        QVERIFY(page.card(1)->isAncestorOf(second));
        QTest::keyClick(second, Qt::Key_Space);
        QVERIFY(page.view->editing() != nullptr);
        QCOMPARE(page.view->editing()->source().id, std::string("S2"));
    }

    void aLineIsSelectedAndCopiedByKeyboardAndMouse()
    {
        ShownTranscript page(
            { noteSource("S1", "We key every invoice by hand"), noteSource("S2", "Fifty") });
        page.scroll->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(page.scroll.get()));
        QLabel* text = page.card(0)->lineText();
        // Plain text format, so what is selected and copied matches the source text exactly.
        QCOMPARE(text->textFormat(), Qt::PlainText);

        // Mouse: drag across the first two words, copy.
        QGuiApplication::clipboard()->clear();
        const QFontMetrics metrics(text->font());
        // Half a line's height, a point inside the first line of the label.
        const int y = metrics.height() / 2;
        // The drag runs from x = 1 to the advance width of "We key", so the selection ends just
        // after the second word.
        QTest::mousePress(text, Qt::LeftButton, {}, QPoint(1, y));
        QTest::mouseMove(text, QPoint(metrics.horizontalAdvance(QStringLiteral("We key")), y));
        QTest::mouseRelease(text, Qt::LeftButton, {},
            QPoint(metrics.horizontalAdvance(QStringLiteral("We key")), y));
        QCOMPARE(text->selectedText(), QStringLiteral("We key"));
        QTest::keySequence(text, QKeySequence::Copy);
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("We key"));
        // Keyboard: focus the line, select all of it, copy.
        QGuiApplication::clipboard()->clear();
        // Tab focus reason, so the label takes focus as it would when tabbed to, before Select
        // All.
        text->setFocus(Qt::TabFocusReason);
        QTest::keySequence(text, QKeySequence::SelectAll);
        QCOMPARE(text->selectedText(), QStringLiteral("We key every invoice by hand"));
        QTest::keySequence(text, QKeySequence::Copy);
        QCOMPARE(
            QGuiApplication::clipboard()->text(), QStringLiteral("We key every invoice by hand"));
    }

    void theWordsMeasureAsTheLabelLaysThemOut()
    {
        // Every height a card gives its words is the height the label's own layout finds, for
        // any text at any width, and after the card shows another line.
        const std::vector<QString> texts = {
            QStringLiteral("Fifty"),
            QStringLiteral("We key every invoice by hand, and on a busy morning the queue holds "
                           "more than two hundred of them before the coordinator starts."),
            QStringLiteral("First line\nsecond line\n\nafter an empty one"),
            QStringLiteral("Abrechnungsdatenverarbeitungsbeauftragtenstellvertretung"),
            QStringLiteral("请求每天早上到达，我们手工录入每一张发票。"),
            QStringLiteral("نحن ندخل كل فاتورة يدويا كل صباح"),
            QStringLiteral("Caf\u00e9 \U0001F469\u200D\U0001F4BB e\u0301 \U0001F44D\U0001F3FD"),
        };
        // One card is rebound to each text in turn, so a height left over from the previous text
        // would show as a mismatch.
        TranscriptCardView card;
        TranscriptModel model;
        for (const QString& text : texts) {
            Source source = noteSource("S1", text.toStdString());
            card.bind(model.cardOf(source), source.id, source.revision);
            QLabel* words = card.lineText();
            for (const int width : { 40, 120, 333, 640, 1000 }) {
                // The qualified QLabel::heightForWidth call bypasses any override, so this
                // compares the card's measure with the label's own layout at each width.
                QCOMPARE(words->heightForWidth(width), words->QLabel::heightForWidth(width));
            }
        }
    }

    void cardsAreAsWideAsTheVisibleAreaAndScrollWithThePage()
    {
        ShownTranscript page(numberedLines(40));
        QScrollBar* vertical = page.scroll->verticalScrollBar();
        // Forty lines overflow the 700-pixel viewport vertically, while nothing needs horizontal
        // scrolling.
        QVERIFY(vertical->maximum() > 0);
        QCOMPARE(page.scroll->horizontalScrollBar()->maximum(), 0);
        // One scroll for the page: nothing inside it scrolls on its own.
        QVERIFY(page.view->findChildren<QAbstractScrollArea*>().isEmpty());
        const int viewport = page.scroll->viewport()->width();
        TranscriptCardView* first = page.card(0);
        QVERIFY(first != nullptr);
        // The card's rectangle in viewport coordinates; its right edge must stay inside the
        // viewport's width.
        const QRect shown(first->mapTo(page.scroll->viewport(), QPoint(0, 0)), first->size());
        QVERIFY2(shown.right() < viewport, qPrintable(QString::number(shown.right())));
        QCOMPARE(first->width(), page.list().width());
        // The page column keeps 32 on either side.
        QCOMPARE(first->width(), viewport - 64);
    }

    void onlyTheRowsInViewHaveCardsAndEachLineLandsInPlace()
    {
        ShownTranscript page(numberedLines(2000));
        const auto cards = page.list().findChildren<TranscriptCardView*>();
        // With 2000 rows fewer than 40 cards exist: cards are built only for rows near the view,
        // and the last row has none yet.
        QVERIFY2(cards.size() < 40, qPrintable(QString::number(cards.size())));
        QVERIFY(page.card(0) != nullptr);
        QVERIFY(page.card(1999) == nullptr);

        // Tab walks on past the cards first built: each stop is in the next row's card, and the
        // page scrolls it into view.
        page.scroll->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(page.scroll.get()));
        page.card(0)->correctButton()->setFocus(Qt::TabFocusReason);
        // Each card has two stops, Correct then its words, so after step presses the focus is in
        // row step / 2: step 1 is row 0's words, step 2 row 1's Correct, step 40 row 20's Correct.
        for (int step = 1; step <= 40; ++step) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            page.settleLayout();
            QWidget* focus = QApplication::focusWidget();
            TranscriptCardView* card = page.card(step / 2);
            QVERIFY2(
                card != nullptr && card->isAncestorOf(focus), qPrintable(QString::number(step)));
            const QRect shown(focus->mapTo(page.scroll->viewport(), QPoint(0, 0)), focus->size());
            // The focused widget must lie wholly inside the viewport, showing that Tab scrolled it
            // into view.
            QVERIFY(page.scroll->viewport()->rect().contains(shown));
        }
        QVERIFY(page.scroll->verticalScrollBar()->value() > 0);

        // Scrolled to the end: the last line shows, and the cards in view stand one under the
        // other without overlapping.
        QScrollBar* bar = page.scroll->verticalScrollBar();
        // A card holding the focus would keep its row.
        if (QApplication::focusWidget() != nullptr)
            QApplication::focusWidget()->clearFocus();
        // Set to the maximum and settled three times over, in case settling the layout changes the
        // maximum.
        for (int round = 0; round < 3; ++round) {
            bar->setValue(bar->maximum());
            page.settleLayout();
        }
        TranscriptCardView* last = page.card(1999);
        QVERIFY(last != nullptr);
        QVERIFY(last->lineText()->text().startsWith(QStringLiteral("Line 1999 ")));
        QVERIFY(!last->visibleRegion().isEmpty());
        // Row 0 has scrolled out of view: it has no card, or a hidden one.
        QVERIFY(page.card(0) == nullptr || page.card(0)->isHidden());
        int first = 1999;
        while (page.card(first - 1) != nullptr)
            --first;
        // first walks back over consecutive rows with cards; first at most 1996 means at least
        // rows 1996 to 1999 have cards.
        QVERIFY2(first <= 1996, qPrintable(QString::number(first)));
        int bottom = -1;
        for (int row = first; row < 2000; ++row) {
            TranscriptCardView* card = page.card(row);
            // Each card has the height it asks for at its width and starts below the previous
            // card's bottom, so no two overlap.
            QCOMPARE(card->height(), card->heightForWidth(card->width()));
            QVERIFY(card->y() > bottom);
            bottom = card->geometry().bottom();
        }
        // QRect::bottom is y + height - 1, so this means the last card ends exactly at the list's
        // bottom edge with nothing under it.
        QCOMPARE(bottom, page.list().height() - 1);

        // A line lands while the end is in view: it gets a card of its own under the last one.
        std::vector<Source> latest = page.view->transcript().sources();
        latest.push_back(noteSource("L2000", "The newest line."));
        // update takes the full new source list: every earlier line plus the new one.
        page.view->transcript().update(latest);
        page.settleLayout();
        TranscriptCardView* newest = page.card(2000);
        QVERIFY(newest != nullptr);
        QCOMPARE(newest->lineText()->text(), QStringLiteral("The newest line."));
        QVERIFY(newest->y() > page.card(1999)->geometry().bottom());
        // The page grows through the layout, one level of it at a time.
        QTRY_COMPARE(newest->geometry().bottom(), page.list().height() - 1);
    }

    void linesLandingAtTheEndReuseCardsAndRepaintNothingInView()
    {
        ShownTranscript page(numberedLines(300));
        if (QApplication::focusWidget() != nullptr)
            QApplication::focusWidget()->clearFocus();
        QScrollBar* bar = page.scroll->verticalScrollBar();
        const auto followEnd = [&page, bar] {
            for (int round = 0; round < 3; ++round) {
                bar->setValue(bar->maximum());
                page.settleLayout();
            }
        };
        followEnd();
        const auto cardCount
            = [&page] { return page.list().findChildren<TranscriptCardView*>().size(); };
        // The number of cards with the end in view, the baseline for judging reuse.
        const auto cardsAtTheEnd = cardCount();
        // Lines landing one by one, the page following the end: the cards of the rows that left
        // the view are reused.
        std::vector<Source> latest = page.view->transcript().sources();
        for (int line = 300; line < 330; ++line) {
            latest.push_back(noteSource("L" + std::to_string(line), "A line that landed."));
            page.view->transcript().update(latest);
            // Waits until row line has a card standing at the list's bottom edge before scrolling
            // to the end again.
            QTRY_VERIFY(page.card(line) != nullptr
                && page.card(line)->geometry().bottom() == page.list().height() - 1);
            followEnd();
        }
        // Thirty landed rows add at most one card, since rows that left the view gave theirs up.
        QVERIFY2(cardCount() <= cardsAtTheEnd + 1, qPrintable(QString::number(cardCount())));

        // A line lands while the end is in view: the cards already in view are not painted
        // again, whether the line lands or the page grows to take it in.
        std::vector<QWidget*> inView;
        // Only cards with a non-empty visible region are watched, as those are the ones a repaint
        // in view would reach.
        for (int row = 0; row < 330; ++row) {
            TranscriptCardView* card = page.card(row);
            if (card != nullptr && !card->visibleRegion().isEmpty())
                inView.push_back(card);
        }
        QVERIFY(!inView.empty());
        // Counting starts only now, after the earlier scrolling has done its painting.
        PaintCounter painted(inView);
        latest.push_back(noteSource("L330", "The newest line."));
        page.view->transcript().update(latest);
        page.settleLayout();
        TranscriptCardView* newest = page.card(330);
        QVERIFY(newest != nullptr);
        QTRY_COMPARE(newest->geometry().bottom(), page.list().height() - 1);
        page.settleLayout();
        QCOMPARE(painted.count(), 0);
        // Scrolled to, the new line shows.
        bar->setValue(bar->maximum());
        page.settleLayout();
        QVERIFY(!newest->visibleRegion().isEmpty());
    }

    void tabFollowsTheRowsAfterLinesLandAndThePageScrollsBothWays()
    {
        ShownTranscript page(numberedLines(300));
        page.scroll->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(page.scroll.get()));
        if (QApplication::focusWidget() != nullptr)
            QApplication::focusWidget()->clearFocus();
        QScrollBar* bar = page.scroll->verticalScrollBar();
        // Like the earlier follow-the-end helper, each scroll is set and settled three times,
        // clamped to the current maximum.
        const auto scrollTo = [&page, bar](int value) {
            for (int round = 0; round < 3; ++round) {
                bar->setValue(std::min(value, bar->maximum()));
                page.settleLayout();
            }
        };
        // From the first card with a widget on screen, Tab stops at "Correct" then the words of
        // each row in turn, whatever cards the rows were given.
        const auto tabWalksTheRows = [&page]() -> QString {
            // first is the first row with a shown card; last extends while the next row also has a
            // shown card.
            int first = 0;
            while (first < page.view->transcript().rowCount()
                && (page.card(first) == nullptr || page.card(first)->isHidden()))
                ++first;
            int last = first;
            while (page.card(last + 1) != nullptr && !page.card(last + 1)->isHidden())
                ++last;
            // A run of at least four shown cards is needed to walk three rows and land one row
            // further.
            if (last - first < 3)
                return QStringLiteral("too few cards: %1 to %2").arg(first).arg(last);
            // Tab scrolls the page and so changes which rows have cards; stop two rows short.
            QWidget* focus = page.card(first)->correctButton();
            focus->setFocus(Qt::TabFocusReason);
            for (int row = first; row <= first + 2; ++row) {
                TranscriptCardView* card = page.card(row);
                if (QApplication::focusWidget() != card->correctButton())
                    return QStringLiteral("row %1: not at Correct").arg(row);
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
                if (QApplication::focusWidget() != card->lineText())
                    return QStringLiteral("row %1: not at the words").arg(row);
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            }
            QApplication::focusWidget()->clearFocus();
            // An empty string means the walk passed; otherwise QCOMPARE prints the message naming
            // the failing row.
            return {};
        };

        scrollTo(bar->maximum());
        std::vector<Source> latest = page.view->transcript().sources();
        for (int line = 300; line < 310; ++line) {
            latest.push_back(noteSource("L" + std::to_string(line), "A line that landed."));
            page.view->transcript().update(latest);
            page.settleLayout();
            scrollTo(bar->maximum());
        }
        // At the end, the last rows: Tab from the third row from the end reaches the newest.
        TranscriptCardView* newest = page.card(309);
        QVERIFY(newest != nullptr);
        // From row 307's Correct, four Tabs pass 307's words, then 308's Correct and words,
        // landing on 309's Correct.
        page.card(307)->correctButton()->setFocus(Qt::TabFocusReason);
        for (int step = 0; step < 4; ++step)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), newest->correctButton());
        QApplication::focusWidget()->clearFocus();
        QCOMPARE(tabWalksTheRows(), QString());

        // Scrolled up a card at a time, rows gain cards at the top; then down again.
        for (int step = 0; step < 6; ++step) {
            // Six steps up of 70 pixels each, a jump to half the value, then six steps down of 90,
            // checking the walk after each move.
            scrollTo(bar->value() - 70);
            QCOMPARE(tabWalksTheRows(), QString());
        }
        scrollTo(bar->value() / 2);
        QCOMPARE(tabWalksTheRows(), QString());
        for (int step = 0; step < 6; ++step) {
            scrollTo(bar->value() + 90);
            QCOMPARE(tabWalksTheRows(), QString());
        }
    }

    void theModelChangesOnlyTheRowsThatChanged()
    {
        TranscriptModel model;
        // QAbstractItemModelTester checks each signal the model emits against the rows it reports
        // and fails the test on any inconsistency.
        QAbstractItemModelTester tester(
            &model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy moved(&model, &QAbstractItemModel::rowsMoved);
        QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
        // Each row's card is the card of the source the row holds now.
        const SourceDateFormat& dates = SourceDateFormat::ofDefaultLocale();
        const auto cardsFollowRows = [&model, &dates] {
            for (int row = 0; row < model.rowCount(); ++row) {
                const auto shown
                    = model.index(row).data(TranscriptModel::cardRole).value<TranscriptCard>();
                // The expected card is built afresh from the row's current source, so a row left
                // with another source's card fails the comparison.
                const TranscriptCard expected = transcriptCard(model.source(row), dates);
                if (shown.text != expected.text || shown.revisionPill != expected.revisionPill
                    || shown.echoPill != expected.echoPill || shown.date != expected.date
                    || shown.label != expected.label)
                    return false;
            }
            return true;
        };

        std::vector<Source> sources
            = { noteSource("S1", "one"), noteSource("S2", "two"), noteSource("S3", "three") };
        // latestSources yields one entry per source id: after S2's revision 2 is appended below
        // there are still four rows, with S2 last.
        model.update(latestSources(test::sampleOpportunity(sources)));
        QCOMPARE(model.rowCount(), 3);
        QVERIFY(cardsFollowRows());

        // One line appended: one row inserted, none rebuilt.
        sources.push_back(noteSource("S4", "four"));
        model.update(latestSources(test::sampleOpportunity(sources)));
        // Two inserts in all: the first update inserted rows 0 to 2 in one signal, this update row
        // 3 alone.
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
        // S3 moves up to row 1 once S2 has left it.
        QCOMPARE(model.index(1).data(TranscriptModel::sourceRole).toString(), QStringLiteral("S3"));
        QVERIFY(cardsFollowRows());

        // A line marked as echo changes in place.
        sources[0].probableEcho = true;
        model.update(latestSources(test::sampleOpportunity(sources)));
        // Only the echo flag changed, so there is one dataChanged for row 0 and no further insert
        // or move.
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
        // The order is now S1, S2, S3, S4, with the two corrected lines last.
        QCOMPARE(model.index(1).data(TranscriptModel::sourceRole).toString(), QStringLiteral("S2"));
        QCOMPARE(model.index(3).data().toString(), QStringLiteral("four corrected"));
        QVERIFY(cardsFollowRows());

        // Forgetting the transcript removes every row.
        model.update({});
        QCOMPARE(model.rowCount(), 0);
        // An empty update removes rows through rowsRemoved and never resets the model.
        QVERIFY(removed.size() >= 1);
        QCOMPARE(reset.size(), 0);
    }

    void theModelFollowsTheRecordThroughCopiesThatShareIt()
    {
        // Each state is a copy of the one before with one change, as the engine makes them: the
        // copies share the list's storage until one writes, and the earlier states are gone by
        // the time the model is read (the sanitizer catches a row left pointing at them).
        TranscriptModel model;
        QAbstractItemModelTester tester(
            &model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        // state is held by pointer so next can replace it, destroying the previous state.
        auto state
            = std::make_unique<OpportunityState>(test::sampleOpportunity(numberedLines(200)));
        model.update(LatestSourceIndex(*state));
        QCOMPARE(model.rowCount(), 200);
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy moved(&model, &QAbstractItemModel::rowsMoved);
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        const auto next = [&state](const std::function<void(OpportunityState&)>& change) {
            // Copy, change, then replace: the move assignment destroys the earlier state before
            // the model reads the new index.
            auto copy = std::make_unique<OpportunityState>(*state);
            change(*copy);
            state = std::move(copy);
            return LatestSourceIndex(*state);
        };
        const auto rowsMatchTheRecord = [&model, &state] {
            const std::vector<Source> latest = latestSources(*state);
            if (static_cast<int>(latest.size()) != model.rowCount())
                return false;
            for (int row = 0; row < model.rowCount(); ++row) {
                // Each row's source must equal the record's latest source at that position, and
                // its display text must match that source's text.
                if (!(model.source(row) == latest[static_cast<std::size_t>(row)])
                    || model.index(row).data().toString()
                        != QString::fromStdString(latest[static_cast<std::size_t>(row)].text))
                    return false;
            }
            return true;
        };

        // A line lands: one row inserted, nothing else.
        model.update(next([](OpportunityState& copy) {
            copy.sources.push_back(noteSource("L200", "The newest line."));
        }));
        QCOMPARE(inserted.size(), 1);
        // Row 200 is inserted after rows 0 to 199.
        QCOMPARE(inserted.last().at(1).toInt(), 200);
        QCOMPARE(changed.size(), 0);
        QVERIFY(rowsMatchTheRecord());

        // An early line marked as echo where it stands: that row changes, in place.
        model.update(next([](OpportunityState& copy) { copy.sources[5].probableEcho = true; }));
        QCOMPARE(changed.size(), 1);
        QCOMPARE(changed.last().at(0).value<QModelIndex>().row(), 5);
        QVERIFY(model.source(5).isProbableEcho());
        QVERIFY(rowsMatchTheRecord());

        // A correction of an early line: it moves to the end with its new revision.
        model.update(next([](OpportunityState& copy) {
            // L70 at revision 2: its row leaves position 70 and becomes row 200, the last of 201
            // rows.
            copy.sources.push_back(noteSource("L70", "Line 70, corrected.", 2));
        }));
        QCOMPARE(moved.size(), 1);
        QVERIFY(model.source(200).id == "L70");
        QCOMPARE(model.source(200).revision, std::int64_t { 2 });
        QCOMPARE(inserted.size(), 1);
        QVERIFY(rowsMatchTheRecord());

        // The same state again changes nothing.
        model.update(LatestSourceIndex(*state));
        // Rebuilding the index from the unchanged state emits nothing, so every count stays where
        // the correction left it.
        QCOMPARE(changed.size(), 2);
        QCOMPARE(inserted.size(), 1);
        QCOMPARE(moved.size(), 1);
        QVERIFY(rowsMatchTheRecord());
    }

    void aLineAndAConsentRecordOfTheSameMinuteReadTheSameTime()
    {
        // Under LANG=C.UTF-8 Qt's locale is "C" and ICU's "en_US_POSIX": the page once wrote
        // "10:22" where the consent log wrote "10:22 AM".
        const QLocale qtLocale;
        const icu::Locale icuLocale = icu::Locale::getDefault();
        // The guard restores both default locales on every exit, including an early return from a
        // failed QVERIFY.
        const auto restore = qScopeGuard([&] {
            QLocale::setDefault(qtLocale);
            UErrorCode status = U_ZERO_ERROR;
            icu::Locale::setDefault(icuLocale, status);
        });
        // 2026-03-04 10:22:00 in the process's time zone.
        const Date at
            = static_cast<Date>(QDateTime(QDate(2026, 3, 4), QTime(10, 22)).toSecsSinceEpoch())
            - unixEpochOffset;
        Source line = noteSource("S1", "We sign in May");
        line.createdAt = at;
        ConsentRecord record;
        record.recordedAt = at;
        record.signals = { ConsentSignal::voice };
        for (const char* locale : { "en_US_POSIX", "de_DE" }) {
            // Qt stays on "C" while ICU's default is switched, covering the mismatch the comment
            // above describes and a German locale.
            QLocale::setDefault(QLocale::c());
            UErrorCode status = U_ZERO_ERROR;
            icu::Locale::setDefault(icu::Locale(locale), status);
            QVERIFY(U_SUCCESS(status));
            // A fresh model after each switch, so the card's date is built under the locale just
            // set.
            TranscriptModel model;
            model.update(std::vector<Source> { line });
            const QString shown = model.card(0).date;
            const QString logged = QString::fromStdString(ConsentRules::recordSecondLine(record));
            // The consent line must begin with exactly the card's date text followed by " · ", so
            // both rendered the same minute alike.
            QVERIFY2(logged.startsWith(shown + QStringLiteral(" \u00b7 ")),
                qPrintable(
                    QStringLiteral("%1: %2 / %3").arg(QLatin1String(locale), shown, logged)));
            QVERIFY2(shown.contains(QStringLiteral("2026")), qPrintable(shown));
            QVERIFY2(shown.contains(QStringLiteral("10:22")), qPrintable(shown));
            // AM appears only under en_US_POSIX, the 12-hour case; de_DE writes a 24-hour time.
            QCOMPARE(
                shown.contains(QStringLiteral("AM")), std::string_view(locale) == "en_US_POSIX");
        }
    }

    void cardsShowEchoAndRevisionOnlyWhenTheyApply()
    {
        const SourceDateFormat english("en_US");
        const TranscriptCard plain = transcriptCard(noteSource("S1", "Hello"), english);
        QCOMPARE(plain.label, QStringLiteral("Note"));
        QVERIFY(!plain.echoPill);
        QVERIFY(!plain.echoLine);
        // A plain line is fully opaque and not subtle; the echoed line below drops to 0.7 opacity.
        QCOMPARE(plain.textOpacity, 1.0);
        QVERIFY(!plain.subtleText);
        QCOMPARE(plain.revisionPill, QStringLiteral("Revision 1"));
        QVERIFY(!plain.earlierRevisionLine);
        QVERIFY(!plain.date.isEmpty());

        const TranscriptCard echoed = transcriptCard(echo("S2", "Hello back"), english);
        QCOMPARE(echoed.label, QStringLiteral("Microphone"));
        QCOMPARE(
            echoed.echoPill.value_or(QString()), QStringLiteral("Echo of call audio (ignored)"));
        QCOMPARE(echoed.textOpacity, 0.7);
        QVERIFY(echoed.subtleText);
        QCOMPARE(echoed.echoLine.value_or(QString()),
            QStringLiteral("Your microphone picked up the other side. This line is kept in the "
                           "transcript but is never used as evidence or sent to a model."));

        Source notEcho = echo("S3", "Hi");
        // Resetting the optional probableEcho leaves a microphone line with no echo pill.
        notEcho.probableEcho.reset();
        QVERIFY(!transcriptCard(notEcho, english).echoPill);

        const TranscriptCard corrected = transcriptCard(noteSource("S1", "Hello!", 2), english);
        QCOMPARE(corrected.revisionPill, QStringLiteral("Revision 2"));
        QCOMPARE(corrected.earlierRevisionLine.value_or(QString()),
            QStringLiteral("Earlier revision preserved. Its dependent evidence no longer supports "
                           "current coaching."));
    }

    void aCorrectionIsSavedAsTypedAndMovesItsLineToTheEnd()
    {
        ShownTranscript page(
            { noteSource("S1", "We key invoices"), noteSource("S2", "Fifty a day") });
        QVERIFY(test::child<QWidget>(*page.view, "transcript.empty")->isHidden());
        SourceCorrectionView* sheet = page.openSheet(0);
        QVERIFY(sheet != nullptr);
        QCOMPARE(ShownTranscript::text(sheet)->toPlainText(), QStringLiteral("We key invoices"));
        // A whitespace-only text disables Save; the padded text below enables it and is stored
        // with its spaces.
        ShownTranscript::text(sheet)->setPlainText(QStringLiteral(" \n "));
        QVERIFY(!ShownTranscript::save(sheet)->isEnabled());
        ShownTranscript::text(sheet)->setPlainText(QStringLiteral(" We key every invoice "));
        QVERIFY(ShownTranscript::save(sheet)->isEnabled());
        QTest::mouseClick(ShownTranscript::save(sheet), Qt::LeftButton);
        // Save is already disabled right after the click, before settle applies the correction.
        QVERIFY(!ShownTranscript::save(sheet)->isEnabled());
        page.screen.fixture.settle();

        QVERIFY(page.view->editing() == nullptr);
        QCOMPARE(page.view->transcript().rowCount(), 2);
        // S1's corrected row now comes after S2's, at the end.
        const TranscriptCard last = page.cardData(1);
        QCOMPARE(last.text, QStringLiteral(" We key every invoice "));
        QCOMPARE(last.revisionPill, QStringLiteral("Revision 2"));
        QVERIFY(last.earlierRevisionLine.has_value());
        QCOMPARE(page.cardData(0).text, QStringLiteral("Fifty a day"));
        // The card on screen follows: the corrected line stands last, with its new revision.
        page.settleLayout();
        QCOMPARE(page.card(1)->lineText()->text(), QStringLiteral(" We key every invoice "));
        QCOMPARE(test::child<StatusPill>(*page.card(1), "transcript.revision")->text(),
            QStringLiteral("Revision 2"));
        QVERIFY(!test::child<QLabel>(*page.card(1), "transcript.earlierRevision")->isHidden());
        QCOMPARE(page.card(0)->lineText()->text(), QStringLiteral("Fifty a day"));
    }

    void theSheetIsWalkedAndSavedByKeyboardAlone()
    {
        ShownTranscript page({ noteSource("S1", "We key invoices") });
        SourceCorrectionView* sheet = page.openSheet(0);
        QVERIFY(sheet != nullptr);
        QVERIFY(QTest::qWaitForWindowActive(sheet));
        QPlainTextEdit* text = ShownTranscript::text(sheet);
        QPushButton* save = ShownTranscript::save(sheet);
        QWidget* cancel = test::child<QPushButton>(*sheet, "correction.cancel");
        text->setFocus(Qt::TabFocusReason);
        QTRY_COMPARE(QApplication::focusWidget(), text);
        text->moveCursor(QTextCursor::End);
        QTest::keyClicks(text, QStringLiteral(" daily"));
        // Neither key types a tab into the line: each one leaves the editor for the buttons.
        const struct {
            const char* name;
            Qt::KeyboardModifiers modifiers;
        } ways[] = { { "Tab", Qt::NoModifier }, { "Ctrl+Tab", Qt::ControlModifier } };
        for (const auto& way : ways) {
            text->setFocus(Qt::TabFocusReason);
            QTest::keyClick(text, Qt::Key_Tab, way.modifiers);
            QVERIFY2(QApplication::focusWidget() == cancel, way.name);
            QTest::keyClick(cancel, Qt::Key_Tab);
            QVERIFY2(QApplication::focusWidget() == save, way.name);
            QTest::keyClick(save, Qt::Key_Backtab, Qt::ShiftModifier);
            QTest::keyClick(cancel, Qt::Key_Backtab, Qt::ShiftModifier);
            QVERIFY2(QApplication::focusWidget() == text, way.name);
        }
        // Only " daily" was typed: no tab character reached the text.
        QCOMPARE(text->toPlainText(), QStringLiteral("We key invoices daily"));
        text->setFocus(Qt::TabFocusReason);
        // Tab to Cancel, Tab to Save, then Space presses Save.
        QTest::keyClick(text, Qt::Key_Tab);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        page.screen.fixture.settle();
        QVERIFY(page.view->editing() == nullptr);
        QCOMPARE(page.cardData(0).text, QStringLiteral("We key invoices daily"));
    }

    void aSourceThatChangedWhileTheSheetWasOpenIsNotCorrected()
    {
        // A newer revision made elsewhere.
        {
            ShownTranscript page({ noteSource("S1", "We key invoices") });
            SourceCorrectionView* sheet = page.openSheet(0);
            // The correction made elsewhere takes S1 to revision 2 while the open sheet still
            // holds revision 1.
            QVERIFY(page.screen.send(commands::CorrectSourceAtRevision { "S1", 1, "Elsewhere" }));
            ShownTranscript::text(sheet)->setPlainText(QStringLiteral("Mine"));
            QTest::mouseClick(ShownTranscript::save(sheet), Qt::LeftButton);
            page.screen.fixture.settle();
            // The save is refused with staleText, the sheet closes, and the other correction
            // stands as S1's latest revision.
            QCOMPARE(QString::fromStdString(page.screen.model().error().value_or("")), staleText);
            QVERIFY(page.view->editing() == nullptr);
            const std::vector<Source> latest = latestSources(*page.screen.model().state());
            QCOMPARE(latest.back().text, std::string("Elsewhere"));
            QCOMPARE(latest.back().revision, std::int64_t { 2 });
        }
        // A restored copy of another opportunity, holding the same source at the same revision.
        {
            ShownTranscript page({ noteSource("S1", "We key invoices") });
            SourceCorrectionView* sheet = page.openSheet(0);
            // OPP-2 is opened under the sheet with an identical S1 at revision 1: same id and
            // revision, but a different opportunity.
            page.screen.open(
                test::sampleOpportunity({ noteSource("S1", "We key invoices") }, "OPP-2"));
            QCOMPARE(page.screen.model().state()->id, std::string("OPP-2"));
            ShownTranscript::text(sheet)->setPlainText(QStringLiteral("Mine"));
            QTest::mouseClick(ShownTranscript::save(sheet), Qt::LeftButton);
            page.screen.fixture.settle();
            // Refused as well: S1 in OPP-2 stays at revision 1.
            QCOMPARE(QString::fromStdString(page.screen.model().error().value_or("")), staleText);
            QCOMPARE(
                latestSources(*page.screen.model().state()).back().revision, std::int64_t { 1 });
        }
    }
};

} // namespace norvail

NORVAIL_QT_TEST(norvail::EvidenceViewTest);
#include "evidence_view_test.moc"
