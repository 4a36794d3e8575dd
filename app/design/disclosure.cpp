/*
 * A collapsible section. Disclosure holds a heading button and one content widget whose visibility
 * follows its expanded flag. The heading button lays out a chevron and a title label in its own
 * row. The chevron animates a turn from 0 (closed) to 1 (open) that drawChevron paints. A click
 * toggles Disclosure::setExpanded, which turns the chevron, shows or hides the content and emits
 * expandedChanged.
 */
#include "app/design/disclosure.h"

#include "app/design/metrics.h"
#include "app/design/tinted_label.h"

#include <QFontInfo>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>

namespace norvail {

static constexpr int disclosureSpacing = 8;
static constexpr int turnMilliseconds = 150;

DisclosureChevron::DisclosureChevron(int size, Tint tint, QWidget* parent)
    : QWidget(parent)
    , m_animation(new QVariantAnimation(this))
    , m_size(size)
    , m_tint(tint)
{
    // Clicks on the chevron pass through to the button beneath it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_animation->setDuration(turnMilliseconds);
    m_animation->setEasingCurve(QEasingCurve::InOutCubic);
    // Every animation step stores the turn and repaints.
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_turn = value.toReal();
        update();
    });
}

void DisclosureChevron::setExpanded(bool expanded)
{
    if (expanded == m_expanded)
        return;
    m_expanded = expanded;
    const qreal target = expanded ? 1.0 : 0.0;
    m_animation->stop();
    // A hidden chevron jumps straight to its end position, since an animation would not be seen.
    if (!isVisible()) {
        m_turn = target;
        update();
        return;
    }
    // Starting from the current turn lets a reversal mid-way continue from where the chevron is.
    m_animation->setStartValue(m_turn);
    m_animation->setEndValue(target);
    m_animation->start();
}

void DisclosureChevron::setLook(int size, Tint tint)
{
    if (size == m_size && tint == m_tint)
        return;
    m_size = size;
    m_tint = tint;
    // The size hint depends on the size, so the layout must ask again.
    updateGeometry();
    update();
}

QSize DisclosureChevron::sizeHint() const
{
    return { m_size, m_size };
}

void drawChevron(QPainter& painter, const QRectF& box, qreal turn, const QColor& color,
    Qt::LayoutDirection direction)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // The smaller side is used so the mark fits a box that is not square.
    const qreal side = std::min(box.width(), box.height());
    painter.translate(box.center());
    // Closed it points where reading goes; open it points down in both directions.
    if (direction == Qt::RightToLeft)
        painter.scale(-1, 1);
    // The turn maps to 0 through 90 degrees, so a turn of 0.5 draws the chevron at 45 degrees.
    painter.rotate(90.0 * turn);
    QPainterPath chevron;
    // Two strokes meet at a tip at 0.15 side to the right of centre, spanning 0.6 side tall and
    // 0.3 side wide.
    chevron.moveTo(-0.15 * side, -0.3 * side);
    chevron.lineTo(0.15 * side, 0);
    chevron.lineTo(-0.15 * side, 0.3 * side);
    // The stroke is side/7, never thinner than 1.5: a 14-pixel box gives 2.0, and a 9-pixel box
    // gives 1.5 instead of about 1.29.
    QPen pen(color, std::max(1.5, side / 7.0));
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(chevron);
    painter.restore();
}

void DisclosureChevron::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    drawChevron(
        painter, QRectF(rect()), m_turn, Palette::of(*this).color(m_tint), layoutDirection());
}

DisclosureButton::DisclosureButton(
    const QString& accessibleName, int chevronSize, Tint chevronTint, QWidget* parent)
    : QPushButton(parent)
    , m_row(new QHBoxLayout(this))
    , m_chevron(new DisclosureChevron(chevronSize, chevronTint, this))
{
    setFlat(true);
    setCursor(Qt::PointingHandCursor);
    // The labels of the heading draw in their own colours: children inherit a button's Button
    // background role and so draw in ButtonText, not in the WindowText their tints set.
    setBackgroundRole(QPalette::Window);
    setAccessibleName(accessibleName);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // The room the style keeps round the heading for the focus ring is part of the button's place:
    // left out, a heading at its container's edge lost that room from its own size and was cut.
    setAttribute(Qt::WA_LayoutUsesWidgetRect);
    m_row->setContentsMargins(0, 0, 0, 0);
    m_row->setSpacing(Spacing::symbolToText);
    m_row->addWidget(m_chevron, 0, Qt::AlignVCenter);
}

void DisclosureButton::setExpanded(bool expanded)
{
    m_chevron->setExpanded(expanded);
}

// The heading laid out in the row is the button's content; the push button's own hint knows only
// its (empty) text.
QSize DisclosureButton::sizeHint() const
{
    return m_row->sizeHint().grownBy(contentsMargins());
}

QSize DisclosureButton::minimumSizeHint() const
{
    // Like sizeHint, the minimum comes from the row's layout plus the button's margins.
    return m_row->minimumSize().grownBy(contentsMargins());
}

int chevronSizeFor(const QFont& font)
{
    // A point-sized font reports no pixel size, so the size is taken from the font Qt resolves.
    const int pixels = font.pixelSize() > 0 ? font.pixelSize() : QFontInfo(font).pixelSize();
    // Three quarters of the text size, kept between 9 and 18: 14 px gives 11 (10.5 rounded), 10 px
    // gives 9, and 28 px gives 18.
    return std::clamp(qRound(pixels * 0.75), 9, 18);
}

Disclosure::Disclosure(const QString& title, QWidget* parent)
    : QWidget(parent)
    , m_column(new QVBoxLayout(this))
{
    const QFont font = TextRole::control(QFont::DemiBold);
    m_toggle = new DisclosureButton(title, chevronSizeFor(font), Tint::ink, this);
    m_title = new TintedLabel(title, font, Tint::ink, m_toggle);
    // The title sits inside the button; letting mouse events through keeps the whole heading
    // clickable.
    m_title->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_toggle->row().addWidget(m_title);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(disclosureSpacing);
    // AlignLeading keeps the heading at its own width on the reading-start side.
    m_column->addWidget(m_toggle, 0, Qt::AlignLeading);
    connect(m_toggle, &QPushButton::clicked, this, [this] { setExpanded(!m_expanded); });
}

void Disclosure::setContent(QWidget* content)
{
    // The previous content is scheduled for deletion, so a widget cannot be reused after it has
    // been replaced.
    if (m_content != nullptr)
        m_content->deleteLater();
    m_content = content;
    if (m_content == nullptr)
        return;
    m_column->addWidget(m_content);
    // New content takes the current expanded state at once.
    m_content->setVisible(m_expanded);
}

void Disclosure::setExpanded(bool expanded)
{
    if (expanded == m_expanded)
        return;
    m_expanded = expanded;
    m_toggle->setExpanded(expanded);
    if (m_content != nullptr)
        m_content->setVisible(expanded);
    Q_EMIT expandedChanged(expanded);
}

QString Disclosure::title() const
{
    return m_title->text();
}

void Disclosure::setTitleLook(const QFont& font, Tint tint)
{
    m_title->setFont(font);
    m_title->setTint(tint);
    // The chevron follows the new font's size and the same tint; the toggle's hint comes from its
    // row, so its geometry is refreshed too.
    m_toggle->chevron().setLook(chevronSizeFor(font), tint);
    m_toggle->updateGeometry();
}

} // namespace norvail

#include "moc_disclosure.cpp"
