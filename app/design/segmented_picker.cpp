/*
 * Draws a row of mutually exclusive choices on a rounded track. SegmentedPicker paints only the
 * strip-coloured track and lays its SegmentButtons in a horizontal layout inset by two pixels, so
 * a chosen segment's card shape sits inside the track. A QButtonGroup keyed by id keeps one
 * segment checked, and its idToggled signal is narrowed to currentChanged for the newly checked
 * id. Each segment reads its colours from its palette on every paint.
 */
#include "app/design/segmented_picker.h"

#include "app/design/app_type.h"
#include "app/design/norvail_style.h"
#include "app/design/palette.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QStyleOptionFocusRect>

namespace norvail {

static constexpr int segmentTextSize = 13;
static constexpr int segmentHorizontalPadding = 12;
static constexpr int segmentVerticalPadding = 6;
static constexpr int trackInset = 2;
// The segment radius is the track radius less the inset (9 - 2 = 7), so a chosen segment's corners
// run parallel to the track's corners.
static constexpr qreal trackRadius = 9;
static constexpr qreal segmentRadius = 7;

SegmentButton::SegmentButton(const QString& text, QWidget* parent)
    : QAbstractButton(parent)
{
    setText(text);
    setCheckable(true);
    setFont(AppType::body(segmentTextSize, QFont::Medium));
    // Tab focus only: a click does not move focus to a segment, so the focus ring appears only
    // when the segment is reached with the keyboard.
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QSize SegmentButton::sizeHint() const
{
    const QFontMetrics metrics(font());
    // For example, text 40 wide with a font height of 16 gives a size of 64 by 28.
    return QSize(metrics.horizontalAdvance(text()), metrics.height())
        + QSize(2 * segmentHorizontalPadding, 2 * segmentVerticalPadding);
}

void SegmentButton::paintEvent(QPaintEvent*)
{
    const Palette colors = Palette::of(*this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled())
        painter.setOpacity(0.4);
    if (isChecked()) {
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), segmentRadius, segmentRadius);
        painter.fillPath(shape, colors.card());
        painter.setPen(QPen(colors.border(), 1));
        // The half-pixel inset puts the one-pixel border on whole pixels, inside the filled shape.
        painter.drawRoundedRect(
            QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), segmentRadius, segmentRadius);
    }
    if (hasFocus())
        drawFocusRing(painter, QRectF(rect()), segmentRadius, *this);
    painter.setPen(isChecked() ? colors.ink() : colors.secondaryStyle());
    painter.drawText(rect(), Qt::AlignCenter | Qt::TextShowMnemonic, text());
}

SegmentedPicker::SegmentedPicker(QWidget* parent)
    : QWidget(parent)
    , m_group(new QButtonGroup(this))
    , m_row(new QHBoxLayout(this))
{
    m_group->setExclusive(true);
    m_row->setContentsMargins(trackInset, trackInset, trackInset, trackInset);
    m_row->setSpacing(0);
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    // idToggled fires for the segment being unchecked as well as the one being checked. Only the
    // checked one is reported, so a change emits the signal once.
    connect(m_group, &QButtonGroup::idToggled, this, [this](int id, bool checked) {
        if (checked)
            Q_EMIT currentChanged(id);
    });
}

void SegmentedPicker::addSegment(const QString& text, int id)
{
    auto* segment = new SegmentButton(text, this);
    m_group->addButton(segment, id);
    m_row->addWidget(segment);
    // The first segment becomes current here, and because the connection already exists,
    // currentChanged is emitted with its id at once.
    if (m_group->checkedButton() == nullptr)
        segment->setChecked(true);
}

void SegmentedPicker::setCurrent(int id)
{
    if (QAbstractButton* segment = m_group->button(id))
        segment->setChecked(true);
}

int SegmentedPicker::current() const
{
    return m_group->checkedId();
}

void SegmentedPicker::paintEvent(QPaintEvent*)
{
    const Palette colors = Palette::of(*this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath track;
    track.addRoundedRect(QRectF(rect()), trackRadius, trackRadius);
    painter.fillPath(track, colors.strip());
}

} // namespace norvail

#include "moc_segmented_picker.cpp"
