/*
 * Wraps plain text into at most a given number of lines, ends the last shown line with an ellipsis
 * when the text runs on, and paints those lines in a widget. elidedLines lays the text out with
 * QTextLayout and collects trimmed lines up to the limit. On a cut it rebuilds the last line from
 * the rest of its paragraph through withEllipsis, which bisects over grapheme boundaries.
 * ElidedText caches the shownLines result by width and font, and setText and setMaximumLines drop
 * that cache and ask for new geometry. heightForWidth computes fresh lines and leaves the cache
 * alone.
 */
#include "app/design/elided_text.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QStyle>
#include <QTextBoundaryFinder>
#include <QTextLayout>

#include <algorithm>

namespace norvail {

// The single character appended to each cut line, measured together with the kept prefix.
static constexpr QChar ellipsis(0x2026);

// The longest start of `line` that still fits beside the ellipsis, ended on a grapheme-cluster
// boundary, with trailing spaces dropped.
static QString withEllipsis(const QString& line, const QFontMetricsF& metrics, qreal width)
{
    // ends holds the end offset of each grapheme cluster in order, so ends[i] is the length of the
    // prefix made of i + 1 clusters.
    QList<qsizetype> ends;
    QTextBoundaryFinder boundaries(QTextBoundaryFinder::Grapheme, line);
    for (qsizetype end = boundaries.toNextBoundary(); end > 0; end = boundaries.toNextBoundary())
        ends.append(end);
    // Widths grow with the prefix, so the last fitting boundary is found by bisection.
    qsizetype low = 0; // number of boundaries known to fit
    qsizetype high = ends.size();
    while (low < high) {
        // Rounding up keeps middle above low, so every step moves. With 3 boundaries and none
        // fitting, middle goes to 2 and then 1, high falls 3, 1, 0, and low stays 0.
        const qsizetype middle = (low + high + 1) / 2;
        if (metrics.horizontalAdvance(line.left(ends.at(middle - 1)) + ellipsis) <= width)
            low = middle;
        else
            high = middle - 1;
    }
    // When not even one cluster fits, kept is empty and the result is the ellipsis alone, wider
    // than width or not.
    QString kept = line.left(low == 0 ? 0 : ends.at(low - 1));
    while (!kept.isEmpty() && kept.back().isSpace())
        kept.chop(1);
    return kept + ellipsis;
}

QStringList elidedLines(const QString& text, const QFont& font, qreal width, int maximumLines)
{
    // Empty text or a non-positive limit gives no lines; heightForWidth still reserves one line
    // for it.
    if (text.isEmpty() || maximumLines <= 0)
        return {};
    QString shown = text;
    // Newlines become line separators so QTextLayout breaks there inside one layout, and the
    // paragraph end can be found below.
    shown.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(shown, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    QStringList lines;
    bool cut = false;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // A width below 1 is raised to 1, so each line gets a positive width.
        line.setLineWidth(std::max<qreal>(width, 1));
        // One line beyond the limit is created before stopping, and that is how a cut is found.
        // With maximumLines 2 and a text that needs 3, the third line sets cut and lines keeps 2
        // entries.
        if (lines.size() == maximumLines) {
            cut = true;
            break;
        }
        QString part = shown.mid(line.textStart(), line.textLength());
        // Only the stored strings are trimmed; the layout's line ranges still include the trailing
        // spaces.
        while (!part.isEmpty() && (part.back() == QChar::LineSeparator || part.back().isSpace()))
            part.chop(1);
        lines.append(part);
    }
    layout.endLayout();
    if (cut) {
        // The last line carries on to the end of its paragraph, then gives way to the ellipsis.
        const QTextLine last = layout.lineAt(maximumLines - 1);
        // The last kept line is rebuilt from its start to the end of its paragraph, not from its
        // wrapped range alone, so withEllipsis can fill the width before the ellipsis.
        QString rest = shown.mid(last.textStart());
        const qsizetype paragraphEnd = rest.indexOf(QChar::LineSeparator);
        if (paragraphEnd >= 0)
            rest.truncate(paragraphEnd);
        lines.back() = withEllipsis(rest, QFontMetricsF(font), width);
    }
    return lines;
}

// The accessible name carries the full text, not the elided lines.
ElidedText::ElidedText(const QString& text, int maximumLines, QWidget* parent)
    : QWidget(parent)
    , m_text(text)
    , m_maximumLines(maximumLines)
{
    setAccessibleName(text);
    // Height-for-width lets layouts ask heightForWidth; the Minimum vertical policy keeps the
    // widget from going shorter than its hint.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void ElidedText::setText(const QString& text)
{
    // An equal text returns early, so the cache and geometry stay as they are.
    if (text == m_text)
        return;
    m_text = text;
    setAccessibleName(text);
    // Text and line-limit changes drop the cache here; width and font changes are caught by the
    // comparison in shownLines.
    m_cache.reset();
    updateGeometry();
    update();
}

void ElidedText::setMaximumLines(int maximumLines)
{
    if (maximumLines == m_maximumLines)
        return;
    m_maximumLines = maximumLines;
    m_cache.reset();
    updateGeometry();
    update();
}

QStringList ElidedText::shownLines() const
{
    const int width = contentsRect().width();
    // Recomputes when there is no cache or the width or font differs from the last run; m_cache is
    // mutable so this const method can fill it.
    if (!m_cache || m_cache->width != width || m_cache->font != font()) {
        m_cache = LineCache { width, font(), elidedLines(m_text, font(), width, m_maximumLines) };
    }
    return m_cache->lines;
}

int ElidedText::heightForWidth(int width) const
{
    // Lays out fresh at the asked width, because layouts probe widths other than the current one;
    // empty text still gets one line of height.
    const auto count = elidedLines(m_text, font(), width, m_maximumLines).size();
    return static_cast<int>(std::max<qsizetype>(count, 1)) * fontMetrics().lineSpacing();
}

QSize ElidedText::sizeHint() const
{
    // The preferred width is the single-line advance of the text capped at 480, so a longer text
    // is hinted as wrapped at 480.
    const int width = std::min(fontMetrics().horizontalAdvance(m_text), 480);
    return { width, heightForWidth(width) };
}

QSize ElidedText::minimumSizeHint() const
{
    // The width may shrink to zero, because the lines are elided to fit, but the height keeps one
    // line.
    return { 0, fontMetrics().lineSpacing() };
}

void ElidedText::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setPen(palette().color(foregroundRole()));
    // The painter's direction decides the order within each line; the absolute alignment keeps
    // a right-to-left text from being pushed to the far edge.
    painter.setLayoutDirection(m_text.isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
    const Qt::Alignment leading
        = QStyle::visualAlignment(layoutDirection(), Qt::AlignLeading) | Qt::AlignVCenter;
    const QRect area = contentsRect();
    const int lineSpacing = fontMetrics().lineSpacing();
    // Lines stack down from the top of the contents one lineSpacing apart, the same step
    // heightForWidth counts; extra height stays empty below.
    int top = area.top();
    for (const QString& line : shownLines()) {
        painter.drawText(
            QRect(area.left(), top, area.width(), lineSpacing), leading | Qt::TextSingleLine, line);
        top += lineSpacing;
    }
}

} // namespace norvail

#include "moc_elided_text.cpp"
