/*
 * Shows where the open opportunity stands: five bars, a title under each stage and a status line,
 * all refreshed on each model state change. refresh() compares the current stage, the draft stage
 * and the review flag with the last triple drawn and returns early when they match. Construction
 * and palette changes force a full redraw. The nested Bars widget paints every capsule in one
 * paintEvent and repaints only when its filled count changes.
 */
#include "app/screens/coach/stage_strip.h"

#include "app/design/app_type.h"
#include "app/design/metrics.h"
#include "app/design/palette.h"
#include "app/design/plain_text.h"
#include "app/design/text_label.h"
#include "app/model/app_model.h"
#include "core/presentation/record_view_rules.h"
#include "core/review/coverage.h"

#include <QEvent>
#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace norvail {

// The row of capsules, painted in one pass.
class StageStrip::Bars final : public QWidget {
public:
    explicit Bars(QWidget* parent)
        : QWidget(parent)
    {
        setFixedHeight(4);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    void setFilled(int filled)
    {
        if (filled == m_filled)
            return;
        m_filled = filled;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const Palette palette = Palette::of(*this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        // Five cells share the width left after four 5-pixel gaps; e.g. a width of 225 gives
        // 41-pixel cells at x = 0, 46, 92, 138 and 184.
        constexpr int gap = 5;
        const double cell = (width() - gap * 4) / 5.0;
        for (int index = 0; index < 5; ++index) {
            // Bars with an index below m_filled are drawn in ink, and the rest in the strip
            // colour.
            painter.setBrush(index < m_filled ? palette.ink() : palette.strip());
            painter.drawRoundedRect(QRectF(index * (cell + gap), 0, cell, 4), 2, 2);
        }
    }

private:
    int m_filled = 1;
};

StageStrip::StageStrip(AppModel& model, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_bars(new Bars(this))
    , m_status(textLabel({}, TextRole::footnote(), QPalette::WindowText, WordWrap::on, this))
{
    setObjectName(QStringLiteral("stage.strip"));
    m_status->setObjectName(QStringLiteral("stage.status"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(Spacing::stack);
    auto* cells = new QGridLayout;
    cells->setContentsMargins(0, 0, 0, 0);
    // The horizontal spacing matches the bars' 5-pixel gap and the columns stretch equally, so
    // each title column has the same width as the capsule above it.
    cells->setHorizontalSpacing(5);
    cells->setVerticalSpacing(6);
    // The bars span all five columns of row 0, and the titles fill row 1, one per stage in
    // allStages order.
    cells->addWidget(m_bars, 0, 0, 1, 5);
    int index = 0;
    for (Stage stage : allStages) {
        auto* label = textLabel(
            qtext(title(stage)), TextRole::badge(), QPalette::WindowText, WordWrap::off, this);
        label->setAlignment(Qt::AlignHCenter);
        cells->addWidget(label, 1, index);
        cells->setColumnStretch(index, 1);
        m_titles.append(label);
        ++index;
    }
    column->addLayout(cells);
    column->addWidget(m_status);
    connect(&model, &AppModel::stateChanged, this, [this] { refresh(); });
    refresh(Redraw::always);
}

QString StageStrip::statusText() const
{
    return m_status->text();
}

void StageStrip::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        refresh(Redraw::always);
}

void StageStrip::refresh(Redraw redraw)
{
    const OpportunityState& state = *m_model.state();
    const DerivedCache& derived = m_model.derived();
    const Stage current = norvail::stage(state);
    const Stage draft = derived.draftStage();
    const bool needsReview = derived.stageNeedsReview();
    const std::tuple<Stage, Stage, bool> shown(current, draft, needsReview);
    // m_shown starts empty, so the first comparison never matches.
    if (shown == m_shown && redraw == Redraw::ifChanged)
        return;
    m_shown = shown;
    m_needsReview = needsReview;
    setTextIfChanged(*m_status, qtext(recordview::stageLine(current, draft, m_needsReview)));

    // place becomes the current stage's index in allStages, or the stage count if the stage is not
    // found. For example, the third stage gives place 2 and so 3 filled bars.
    int place = 0;
    for (Stage each : allStages) {
        if (each == current)
            break;
        ++place;
    }
    m_current = place;
    m_filled = place + 1;
    m_bars->setFilled(m_filled);

    // Orange marks a stage whose support needs review; otherwise the status line is secondary.
    tint(*m_status, m_needsReview ? Tint::orange : Tint::secondary);
    for (int index = 0; index < m_titles.size(); ++index)
        tint(*m_titles[index], index == m_current ? Tint::ink : Tint::secondary);
}

} // namespace norvail

#include "moc_stage_strip.cpp"
