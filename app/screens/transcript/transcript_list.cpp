/*
 * Lays out the transcript's cards as one column inside the page's scroll area and creates cards
 * only for rows near the visible part. Each model row has a Row entry holding its text width in
 * the lead font, its line breaks, its optional parts and, once shown, the height measured at a
 * width. topOf keeps prefix sums of row heights at m_width, built lazily from m_validTops;
 * invalidateFrom rolls them back whenever a height above may have changed. Model signals rebuild
 * the Row entries and call place, which binds, reuses, measures and positions cards and keeps the
 * tab order and the scroll position steady. The scroll bar and the list's own move, resize and
 * show events call place again.
 */
#include "app/screens/transcript/transcript_list.h"

#include "app/design/app_type.h"
#include "app/design/metrics.h"
#include "app/screens/transcript/transcript_card_view.h"
#include "app/screens/transcript/transcript_model.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QEvent>
#include <QFontMetricsF>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <algorithm>
#include <cmath>

namespace norvail {

// The gap below each card; topOf adds it after every row, and totalHeight takes the last one back
// off.
static constexpr int cardSpacing = 18;
// How far beyond the visible part cards are kept ready, so scrolling shows no empty space and
// Tab finds the next card before the page scrolls to it.
static constexpr int overscan = 400;
// Estimated wrapped lines leave some room at each line's end.
static constexpr double wrapFill = 0.92;

// Example: an advance of 1000 at width 500 with one break gives ceil(1000 / 460) + 1 = 4 lines;
// text that fits, or a width of zero or less, gives one line per break plus one.
static int estimatedLines(double advance, int breaks, int width)
{
    if (width <= 0)
        return 1 + breaks;
    if (advance <= width)
        return 1 + breaks;
    return static_cast<int>(std::ceil(advance / (width * wrapFill))) + breaks;
}

// m_tops starts as a single 0, the top of row 0, so topOf has a base before any row is summed.
TranscriptList::TranscriptList(TranscriptModel& model, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_tops(1, 0)
{
    setObjectName(QStringLiteral("transcript.list"));
    // Fixed height with height-for-width: a layout that honours it sets the list's height from
    // heightForWidth and does not stretch it.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // The list grows and shrinks at its foot; what it has drawn stays where it is.
    setAttribute(Qt::WA_StaticContents);
    // Must run before rebuild, because describe reads the advance table.
    measureFonts();

    // Cards are keyed by source id, so only the Row entries shift; tops from the first new row on
    // are recomputed.
    connect(&model, &QAbstractItemModel::rowsInserted, this,
        [this](const QModelIndex&, int first, int last) {
            std::vector<Row> added;
            for (int row = first; row <= last; ++row)
                added.push_back(describe(row));
            m_rows.insert(m_rows.begin() + first, added.begin(), added.end());
            invalidateFrom(first);
            rowsChanged();
        });
    connect(&model, &QAbstractItemModel::rowsRemoved, this,
        [this](const QModelIndex&, int first, int last) {
            // Cards of removed rows stay in m_shown until place finds no row for them and hands
            // them back as spares.
            m_rows.erase(m_rows.begin() + first, m_rows.begin() + last + 1);
            invalidateFrom(first);
            rowsChanged();
        });
    connect(&model, &QAbstractItemModel::rowsMoved, this,
        [this](const QModelIndex&, int start, int end, const QModelIndex&, int destination) {
            const auto first = m_rows.begin() + start;
            const auto last = m_rows.begin() + end + 1;
            // Example: start 1, end 2, destination 5 rotates entries 1..2 behind 3..4, so they
            // land at positions 3 and 4.
            if (destination > end)
                std::rotate(first, last, m_rows.begin() + destination);
            else
                std::rotate(m_rows.begin() + destination, first, last);
            invalidateFrom(std::min(start, destination));
            rowsChanged();
        });
    connect(&model, &QAbstractItemModel::dataChanged, this,
        [this](const QModelIndex& topLeft, const QModelIndex& bottomRight) {
            for (int row = topLeft.row(); row <= bottomRight.row(); ++row) {
                // describe resets the measured width to 0, so the row is estimated until it is
                // measured again; a shown card is marked stale so place rebinds it even when the
                // revision is the same.
                m_rows[static_cast<std::size_t>(row)] = describe(row);
                const std::string& id = m_model.source(row).id;
                if (m_shown.contains(id))
                    m_stale.insert(id);
            }
            invalidateFrom(topLeft.row());
            rowsChanged();
        });
    // Any row may now hold another source, so every shown card is marked stale and all tops are
    // recomputed.
    const auto rebuild = [this] {
        m_rows.clear();
        for (int row = 0; row < m_model.rowCount(); ++row)
            m_rows.push_back(describe(row));
        for (const auto& [id, card] : m_shown)
            m_stale.insert(id);
        invalidateFrom(0);
        rowsChanged();
    };
    connect(&model, &QAbstractItemModel::modelReset, this, rebuild);
    connect(&model, &QAbstractItemModel::layoutChanged, this, rebuild);
    // Runs once here so the rows exist before the first show.
    rebuild();
}

TranscriptList::~TranscriptList() = default;

void TranscriptList::measureFonts()
{
    // The table is filled once; later calls return at once.
    if (!m_asciiAdvance.empty())
        return;
    const QFontMetricsF text(TextRole::lead());
    m_asciiAdvance.resize(128);
    for (int code = 0; code < 128; ++code)
        m_asciiAdvance[static_cast<std::size_t>(code)]
            = static_cast<float>(text.horizontalAdvance(QChar(code)));
    // Every non-ASCII character counts at the font's average width.
    m_otherAdvance = static_cast<float>(text.averageCharWidth());
    // A card of one short line, no echo, first revision: every card has these parts.
    TranscriptCardView sample;
    Source source;
    source.text = "Sample";
    source.revision = 1;
    sample.bind(m_model.cardOf(source), source.id, source.revision);
    m_fixedParts = sample.heightForWidth(2000);
    m_textLine = QFontMetrics(TextRole::lead()).lineSpacing();
    const QFontMetricsF small(TextRole::caption());
    m_smallLine = QFontMetrics(TextRole::caption()).lineSpacing();
    source.revision = 2;
    source.probableEcho = true;
    const TranscriptCard echo = m_model.cardOf(source);
    // The echo and earlier-revision lines are kept as unwrapped caption widths; value_or("") gives
    // 0 when cardOf leaves a line out.
    m_echoAdvance
        = static_cast<int>(std::ceil(small.horizontalAdvance(echo.echoLine.value_or(""))));
    m_earlierAdvance = static_cast<int>(
        std::ceil(small.horizontalAdvance(echo.earlierRevisionLine.value_or(""))));
}

TranscriptList::Row TranscriptList::describe(int row) const
{
    const Source& source = m_model.source(row);
    Row described;
    float advance = 0;
    // UTF-8: ASCII from the table, any other character at the average width; continuation
    // bytes add nothing.
    for (const char byte : source.text) {
        const auto code = static_cast<unsigned char>(byte);
        if (code == '\n')
            ++described.textBreaks;
        else if (code < 128)
            advance += m_asciiAdvance[code];
        else if ((code & 0xC0) != 0x80)
            advance += m_otherAdvance;
    }
    described.textAdvance = static_cast<int>(std::ceil(advance));
    described.echo = source.isProbableEcho();
    // Rows start unmeasured (measuredWidth 0), so heightOf estimates them until a card measures
    // them.
    described.earlierRevision = source.revision >= 2;
    return described;
}

int TranscriptList::estimate(const Row& row, int width) const
{
    // Example with m_fixedParts 80 and m_textLine 22: width 548 leaves 500, an advance of 1000
    // wraps to 3 lines, giving 80 + 2 × 22 = 124; an echo row adds 15 plus its caption lines.
    const int inner = width - 48;
    int height
        = m_fixedParts + (estimatedLines(row.textAdvance, row.textBreaks, inner) - 1) * m_textLine;
    if (row.echo)
        height += 15 + estimatedLines(m_echoAdvance, 0, inner) * m_smallLine;
    if (row.earlierRevision)
        height += 15 + estimatedLines(m_earlierAdvance, 0, inner) * m_smallLine;
    return height;
}

int TranscriptList::heightOf(const Row& row, int width) const
{
    // A measured height counts only at the exact width it was measured at.
    return row.measuredWidth == width ? row.measuredHeight : estimate(row, width);
}

int TranscriptList::totalHeight(int width) const
{
    if (m_rows.empty())
        return 0;
    // At the list's own width the prefix sums give the total directly.
    if (width == m_width)
        return topOf(static_cast<int>(m_rows.size())) - cardSpacing;
    // Any other width sums every row and is cached for that width until invalidateFrom clears the
    // cache.
    if (width != m_cachedWidth) {
        int total = 0;
        for (const Row& row : m_rows)
            total += heightOf(row, width) + cardSpacing;
        m_cachedWidth = width;
        m_cachedTotal = total - cardSpacing;
    }
    return m_cachedTotal;
}

int TranscriptList::topOf(int row) const
{
    // Extends the prefix sums only as far as asked, from the first invalid top; row may be at most
    // the row count. Example: heights 100 and 60 give tops 0, 118 and 196.
    if (m_tops.size() != m_rows.size() + 1)
        m_tops.resize(m_rows.size() + 1);
    for (; m_validTops < row; ++m_validTops)
        m_tops[static_cast<std::size_t>(m_validTops) + 1]
            = m_tops[static_cast<std::size_t>(m_validTops)]
            + heightOf(m_rows[static_cast<std::size_t>(m_validTops)], m_width) + cardSpacing;
    return m_tops[static_cast<std::size_t>(row)];
}

int TranscriptList::rowAt(int y) const
{
    const int count = static_cast<int>(m_rows.size());
    // Calling topOf(count) fills every top before upper_bound reads them; a y past the end gives
    // the last row, and an empty list gives 0.
    if (count == 0 || y >= topOf(count))
        return std::max(count - 1, 0);
    // Example with tops 0, 118, 196: y = 110 finds 118 at index 1, so row 0; a y in the gap below
    // a card belongs to that card's row.
    const auto found = std::upper_bound(m_tops.begin(), m_tops.end(), y);
    return std::clamp(static_cast<int>(found - m_tops.begin()) - 1, 0, std::max(count - 1, 0));
}

void TranscriptList::invalidateFrom(int row)
{
    // Only lowers the valid count, never raises it; a negative row counts as 0.
    m_validTops = std::min(m_validTops, std::max(row, 0));
    m_cachedWidth = -1;
}

int TranscriptList::heightForWidth(int width) const
{
    return totalHeight(width);
}

QSize TranscriptList::sizeHint() const
{
    // Before the first resize m_width is 0, so 640 stands in for the width.
    const int width = m_width > 0 ? m_width : 640;
    return { width, heightForWidth(width) };
}

QSize TranscriptList::minimumSizeHint() const
{
    return { 320, 0 };
}

TranscriptCardView* TranscriptList::cardFor(int row) const
{
    if (row < 0 || row >= static_cast<int>(m_rows.size()))
        return nullptr;
    // Cards are looked up by the row's source id; rows without a card give nullptr.
    const auto shown = m_shown.find(m_model.source(row).id);
    return shown == m_shown.end() ? nullptr : shown->second;
}

QRect TranscriptList::rowRect(int row) const
{
    return { 0, topOf(row), m_width, heightOf(m_rows[static_cast<std::size_t>(row)], m_width) };
}

void TranscriptList::rowsChanged()
{
    // updateGeometry makes the layout ask heightForWidth again; place brings the cards in line
    // with the new rows.
    updateGeometry();
    place();
}

bool TranscriptList::event(QEvent* event)
{
    // A new parent may put the list inside another scroll area, or none.
    if (event->type() == QEvent::ParentChange)
        followScrollArea();
    return QWidget::event(event);
}

void TranscriptList::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // A new width drops every top; heights measured at the old width stop counting in heightOf, so
    // rows are estimated again until shown.
    if (width() != m_width) {
        m_width = width();
        invalidateFrom(0);
    }
    place();
}

void TranscriptList::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    // Scrolling can move the list inside the viewport, which changes its visible part.
    place();
}

void TranscriptList::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    followScrollArea();
    place();
}

void TranscriptList::followScrollArea()
{
    QAbstractScrollArea* found = nullptr;
    for (QWidget* ancestor = parentWidget(); ancestor != nullptr && found == nullptr;
         ancestor = ancestor->parentWidget())
        found = qobject_cast<QAbstractScrollArea*>(ancestor);
    if (found == m_scrollArea)
        return;
    // Removes every connection from the old bar to this list before following the new one.
    if (m_scrollArea)
        disconnect(m_scrollArea->verticalScrollBar(), nullptr, this, nullptr);
    m_scrollArea = found;
    if (m_scrollArea)
        connect(m_scrollArea->verticalScrollBar(), &QScrollBar::valueChanged, this,
            &TranscriptList::place);
}

QRect TranscriptList::visiblePart() const
{
    const QWidget* frame = m_scrollArea ? m_scrollArea->viewport() : window();
    // Without a frame that contains the list, the whole list counts as visible.
    if (frame == nullptr || !frame->isAncestorOf(this))
        return rect();
    return rect() & QRect(mapFrom(frame, QPoint(0, 0)), frame->size());
}

void TranscriptList::keepInView(int delta)
{
    if (delta == 0 || !m_scrollArea)
        return;
    // The page grows through the layout only later; the bar's range is widened now so the
    // content under the reader stays where it is.
    QScrollBar* bar = m_scrollArea->verticalScrollBar();
    // Example: a card above the view grew by 40 while the bar stood at 500; the bar goes to 540,
    // raising its maximum first if needed.
    const int value = bar->value() + delta;
    if (value > bar->maximum())
        bar->setMaximum(value);
    bar->setValue(value);
}

void TranscriptList::orderTabs(std::vector<TranscriptCardView*> cards)
{
    if (cards == m_tabOrder)
        return;
    // Moving a widget in the focus chain leaves the others in their order. A card stays where it
    // is while every card before it stayed too and it followed the same card before; from the
    // first card that moves on, each is placed after the one before it. A line landing at the
    // end moves only the new card.
    std::unordered_map<const TranscriptCardView*, std::size_t> before;
    for (std::size_t place = 0; place < m_tabOrder.size(); ++place)
        before.emplace(m_tabOrder[place], place);
    const TranscriptCardView* previous = nullptr;
    bool settled = true;
    for (TranscriptCardView* card : cards) {
        const auto was = before.find(card);
        settled = settled && was != before.end()
            && (previous == nullptr
                || (was->second > 0 && m_tabOrder[was->second - 1] == previous));
        if (!settled) {
            // Example: old order A, B, C and new order B, C, D; B needs no predecessor and C still
            // follows B, so only D is chained after C.
            if (previous != nullptr)
                setTabOrder(previous->lineText(), card->correctButton());
            setTabOrder(card->correctButton(), card->lineText());
        }
        previous = card;
    }
    m_tabOrder = std::move(cards);
}

void TranscriptList::place()
{
    // Setting geometry, showing cards, updateGeometry and moving the scroll bar can all call place
    // again; such a call only asks for one more pass.
    if (m_placing) {
        m_placeAgain = true;
        return;
    }
    if (!isVisible() || m_width <= 0)
        return;
    m_placing = true;
    const int count = static_cast<int>(m_rows.size());
    // Each pass may measure rows and so move the ones below; a few passes settle it.
    for (int pass = 0; pass < 4; ++pass) {
        m_placeAgain = false;
        const QRect visible = visiblePart();
        // With nothing visible, to is -1 and no row is wanted, so every card becomes a spare
        // unless it holds the focus.
        const int from = visible.isEmpty() ? 0 : visible.top() - overscan;
        const int to = visible.isEmpty() ? -1 : visible.bottom() + overscan;

        // Rows in reach keep their cards; the others give theirs back, except a card holding
        // the focus, which stays with its row.
        std::vector<int> wanted;
        if (count > 0 && to >= 0)
            for (int row = rowAt(std::max(from, 0)); row < count && topOf(row) <= to; ++row)
                wanted.push_back(row);
        std::unordered_map<std::string, TranscriptCardView*> kept;
        for (const int row : wanted) {
            const std::string& id = m_model.source(row).id;
            const auto shown = m_shown.find(id);
            if (shown == m_shown.end())
                continue;
            kept.emplace(id, shown->second);
            m_shown.erase(shown);
        }
        // Cards left in m_shown belong to rows out of reach or to removed rows.
        const QWidget* focus = QApplication::focusWidget();
        std::vector<TranscriptCardView*> spare = std::move(m_spare);
        m_spare.clear();
        for (const auto& [id, card] : m_shown) {
            if (focus != nullptr && card->isAncestorOf(focus)) {
                int at = 0;
                // A linear search for the focused card's row; when its source is gone the card
                // becomes a spare after all.
                while (at < count && m_model.source(at).id != id)
                    ++at;
                if (at < count) {
                    kept.emplace(id, card);
                    wanted.push_back(at);
                    continue;
                }
            }
            spare.push_back(card);
        }
        m_shown = std::move(kept);
        // The focused row was appended after the rows in reach, so sorting restores row order for
        // placing and tab order.
        std::sort(wanted.begin(), wanted.end());

        int aboveView = 0;
        const int totalBefore = totalHeight(m_width);
        for (const int row : wanted) {
            const Source& source = m_model.source(row);
            auto shown = m_shown.find(source.id);
            TranscriptCardView* card = nullptr;
            if (shown != m_shown.end()) {
                card = shown->second;
                // A kept card is rebound only when its source changed or a newer revision arrived,
                // so an unchanged line keeps its text selection.
                if (m_stale.erase(source.id) > 0 || card->revision() != source.revision)
                    card->bind(m_model.card(row), source.id, source.revision);
            } else {
                if (!spare.empty()) {
                    card = spare.back();
                    spare.pop_back();
                } else {
                    // New cards are children of the list, so the list deletes them; their signal
                    // is forwarded as the list's own.
                    card = new TranscriptCardView(this);
                    connect(card, &TranscriptCardView::correctRequested, this,
                        &TranscriptList::correctRequested);
                }
                m_stale.erase(source.id);
                card->bind(m_model.card(row), source.id, source.revision);
                m_shown.emplace(source.id, card);
            }
            Row& described = m_rows[static_cast<std::size_t>(row)];
            // Each row is measured once per width, by its card, now that the card is bound.
            if (described.measuredWidth != m_width) {
                const int before = heightOf(described, m_width);
                described.measuredWidth = m_width;
                described.measuredHeight = card->heightForWidth(m_width);
                if (described.measuredHeight != before) {
                    invalidateFrom(row + 1);
                    // When the row's old bottom lay at or above the top of the view, its growth is
                    // added to the scroll position so the content under the reader stays put.
                    if (!visible.isEmpty() && topOf(row) + before <= visible.top())
                        aboveView += described.measuredHeight - before;
                }
            }
        }
        for (TranscriptCardView* card : spare) {
            card->hide();
            // A spare is always rebound when reused, so its stale mark is not needed.
            m_stale.erase(card->sourceID());
        }
        m_spare = std::move(spare);
        std::vector<TranscriptCardView*> ordered;
        for (const int row : wanted) {
            TranscriptCardView* card = m_shown.at(m_model.source(row).id);
            card->setGeometry(rowRect(row));
            card->show();
            ordered.push_back(card);
        }
        orderTabs(std::move(ordered));
        // A measured height that differed from its estimate changes the list's height, so the
        // layout is asked again.
        if (totalHeight(m_width) != totalBefore)
            updateGeometry();
        keepInView(aboveView);
        // Stops once a pass neither was asked to repeat nor changed the total height; at most four
        // passes run.
        if (!m_placeAgain && totalHeight(m_width) == totalBefore)
            break;
    }
    m_placing = false;
}

} // namespace norvail

#include "moc_transcript_list.cpp"
