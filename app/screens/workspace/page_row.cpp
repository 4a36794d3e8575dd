/*
 * A checkable sidebar button for one workspace page. It paints its own symbol, its title and a
 * rounded card behind it when checked, and a child label shows a count at the right edge.
 * `setBadge` updates that label and runs the resize layout again, so the width at which the title
 * is cut follows the badge. `paintEvent` reads that width from the label's geometry.
 */
#include "app/screens/workspace/page_row.h"

#include "app/design/app_type.h"
#include "app/design/metrics.h"
#include "app/design/norvail_style.h"
#include "app/design/palette.h"
#include "app/design/plain_text.h"
#include "app/design/symbol.h"

#include <QFontMetrics>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>

namespace norvail {

PageRow::PageRow(WorkspacePage page, QWidget* parent)
    : QAbstractButton(parent)
    , m_page(page)
    , m_badgeLabel(new QLabel(this))
{
    m_badgeLabel->setObjectName(QStringLiteral("badge"));
    m_badgeLabel->setTextFormat(Qt::PlainText);
    m_badgeLabel->setFont(TextRole::badge());
    tint(*m_badgeLabel, Tint::subtle);
    m_badgeLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_badgeLabel->hide();
    // The row is checkable but not exclusive within a group: the owner sets each row's checked
    // state itself.
    setCheckable(true);
    setAutoExclusive(false);
    setCursor(Qt::PointingHandCursor);
    setFont(AppType::body());
    setText(QString::fromUtf8(title(page).data(), static_cast<qsizetype>(title(page).size())));
    setObjectName(QStringLiteral("page.%1").arg(
        QString::fromUtf8(rawValue(page).data(), static_cast<qsizetype>(rawValue(page).size()))));
    setAccessibleName(text());
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void PageRow::setBadge(int count)
{
    // An equal count returns early, so the row does not repaint.
    if (count == m_badge)
        return;
    m_badge = count;
    m_badgeLabel->setText(count > 0 ? QString::number(count) : QString());
    m_badgeLabel->setAccessibleName(
        count > 0 ? QStringLiteral("%1 quotes to confirm").arg(count) : QString());
    m_badgeLabel->setVisible(count > 0);
    // Called directly with no event to place the label again for its new text width; `resizeEvent`
    // never reads its argument.
    resizeEvent(nullptr);
    update();
}

QSize PageRow::sizeHint() const
{
    const QFontMetrics metrics(font());
    // The hint is 176 wide and one text line plus 22 high, matching the 11-pixel top and bottom
    // insets in `paintEvent`.
    return { 176, metrics.height() + 22 };
}

void PageRow::paintEvent(QPaintEvent*)
{
    const Palette palette = Palette::of(*this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (isChecked()) {
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 10, 10);
        painter.fillPath(shape, palette.card());
    }
    if (showsFocusRing(*this))
        drawFocusRing(painter, QRectF(rect()), 10, *this);
    const QColor foreground = isChecked() ? palette.ink() : palette.secondary();
    // The content box is inset 12 horizontally and 11 vertically. The title starts 28 in, past the
    // 16-pixel symbol and a gap.
    const QRect inner = rect().adjusted(12, 11, -12, -11);
    const int iconSize = 16;
    const QPixmap icon
        = SymbolIcon::pixmap(symbol(m_page), iconSize, foreground, devicePixelRatioF());
    painter.drawPixmap(
        inner.left() + 1, inner.center().y() - iconSize / 2 + 1, iconSize, iconSize, icon);
    int right = inner.right();
    // With a badge, the title stops 10 left of the label: a label starting at x 180 ends the text
    // at x 170, and the rest is cut with an ellipsis.
    if (m_badge > 0)
        right = m_badgeLabel->geometry().left() - 10;
    painter.setFont(font());
    painter.setPen(foreground);
    const QRect textRect(inner.left() + 28, inner.top(), right - inner.left() - 28, inner.height());
    painter.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft,
        QFontMetrics(font()).elidedText(text(), Qt::ElideRight, textRect.width()));
}

void PageRow::resizeEvent(QResizeEvent*)
{
    const int width = m_badgeLabel->sizeHint().width();
    // The label is right-aligned 12 inside the row's edge and spans the full height, so its
    // vertical centring lines up with the title.
    m_badgeLabel->setGeometry(rect().right() - 12 - width, 0, width, height());
}

} // namespace norvail

#include "moc_page_row.cpp"
