/*
 * Shows one audio channel's level as a caption over a thin rounded bar. LevelMeter turns a raw
 * level into a fill fraction through callcontrols::meterFraction and hands it to the private Bar.
 * Bar paints a full-width track and then a blue part covering that fraction of its width. A
 * fraction equal to the current one is dropped, so frequent level updates repaint only when the
 * fill moves.
 */
#include "app/screens/live/level_meter.h"

#include "app/design/app_type.h"
#include "app/design/metrics.h"
#include "app/design/palette.h"
#include "app/design/text_label.h"
#include "core/presentation/call_controls_rules.h"

#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace norvail {

class LevelMeter::Bar final : public QWidget {
public:
    explicit Bar(QWidget* parent)
        : QWidget(parent)
    {
        setFixedHeight(6);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    void setFraction(double fraction)
    {
        m_fraction = fraction;
        // Bar keeps the fraction exactly as given, and update only schedules a repaint. LevelMeter
        // passes it nothing but meterFraction results.
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const Palette palette = Palette::of(*this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(palette.strip());
        const QRectF whole(rect());
        painter.drawRoundedRect(whole, 3, 3);
        // At zero only the track is drawn. At 0.5 on a 200-pixel-wide bar, the blue part covers
        // the left 100 pixels with the same corner radius.
        if (m_fraction > 0) {
            painter.setBrush(palette.blue());
            painter.drawRoundedRect(
                QRectF(whole.left(), whole.top(), whole.width() * m_fraction, whole.height()), 3,
                3);
        }
    }

private:
    double m_fraction = 0;
};

LevelMeter::LevelMeter(const QString& label, QWidget* parent)
    : QWidget(parent)
    , m_bar(new Bar(this))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(Spacing::symbolToText);
    column->addWidget(
        textLabel(label, TextRole::caption(), secondaryStyleRole, WordWrap::off, this));
    column->addWidget(m_bar);
    // The bar's accessible name extends the caption, so a screen reader hears "Microphone audio
    // level" for a meter labelled "Microphone".
    m_bar->setAccessibleName(label + QStringLiteral(" audio level"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void LevelMeter::setLevel(double level)
{
    const double fraction = callcontrols::meterFraction(level);
    // Exact comparison suffices here, because both values come from the same function. An
    // unchanged fill skips the repaint.
    if (fraction == m_fraction)
        return;
    m_fraction = fraction;
    m_bar->setFraction(fraction);
}

} // namespace norvail

#include "moc_level_meter.cpp"
