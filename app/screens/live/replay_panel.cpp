/*
 * Builds the demo replay row and keeps its buttons in step with the model. Play toggles the replay
 * directly, while Step and Reset each start a model task through launch. refresh rereads playing
 * state, readiness, the current step and whether a step is running, and sets the play button's
 * label, symbol and enabled state and the step button's enabled state. It runs on each of the four
 * model signals that can change those inputs, and from the play button's scheme follower. The
 * panel paints its own rounded sand background behind the children.
 */
#include "app/screens/live/replay_panel.h"

#include "app/design/app_type.h"
#include "app/design/metrics.h"
#include "app/design/norvail_style.h"
#include "app/design/palette.h"
#include "app/design/plain_text.h"
#include "app/design/scheme_follower.h"
#include "app/design/symbol.h"
#include "app/design/symbol_mark.h"
#include "app/design/text_label.h"
#include "app/model/app_model.h"
#include "core/presentation/record_view_rules.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace norvail {

ReplayPanel::ReplayPanel(AppModel& model, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_play(new QPushButton(this))
    , m_step(new QPushButton(QStringLiteral("Step"), this))
    , m_reset(new QPushButton(this))
{
    setObjectName(QStringLiteral("replay.panel"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(22, 22, 22, 22);
    row->setSpacing(Spacing::panel);
    row->addWidget(new SymbolMark(Symbol::playRectangle, 24, Tint::orange, this));
    auto* texts = new QVBoxLayout;
    texts->setSpacing(Spacing::snug);
    texts->addWidget(textLabel(QStringLiteral("Try a conversation, without recording one."),
        TextRole::text(QFont::DemiBold), QPalette::WindowText, WordWrap::on, this));
    auto* detail = textLabel(QStringLiteral("A fictional call. Simulated observations. Real "
                                            "review and correction logic."),
        TextRole::footnote(), QPalette::WindowText, WordWrap::on, this);
    tint(*detail, Tint::secondary);
    texts->addWidget(detail);
    row->addLayout(texts, 1);
    setButtonKind(*m_play, ButtonKind::primary);
    m_play->setObjectName(QStringLiteral("replay.play"));
    setButtonKind(*m_step, ButtonKind::secondary);
    m_step->setObjectName(QStringLiteral("replay.step"));
    setButtonKind(*m_reset, ButtonKind::plain);
    m_reset->setObjectName(QStringLiteral("replay.reset"));
    m_reset->setToolTip(QStringLiteral("Reset only fictional demo data"));
    m_reset->setAccessibleName(QStringLiteral("Reset only fictional demo data"));
    // An icon keeps the colours it was rendered with, so the reset arrow is rendered again in the
    // scheme's ink colour each time the follower runs.
    followScheme(*m_reset, [this](const Palette& colors) {
        m_reset->setIcon(SymbolIcon::icon(Symbol::arrowCounterclockwise, 16, colors.ink()));
    });
    row->addWidget(m_play);
    row->addWidget(m_step);
    row->addWidget(m_reset);

    // Toggling returns nothing to wait for, unlike stepping and resetting.
    connect(m_play, &QPushButton::clicked, this, [this] { m_model.toggleReplay(); });
    connect(m_step, &QPushButton::clicked, this, [this] {
        // stepReplay returns a task; handing it to launch lets the click handler return at once
        // while the step runs.
        auto stepping = m_model.stepReplay();
        launch(std::move(stepping));
    });
    connect(m_reset, &QPushButton::clicked, this, [this] {
        auto resetting = m_model.resetDemo();
        launch(std::move(resetting));
    });
    // These four signals cover every model value refresh reads: readiness, the step, playing and
    // stepping.
    connect(&model, &AppModel::readyChanged, this, &ReplayPanel::refresh);
    connect(&model, &AppModel::replayStepChanged, this, &ReplayPanel::refresh);
    connect(&model, &AppModel::replayPlayingChanged, this, &ReplayPanel::refresh);
    connect(&model, &AppModel::replaySteppingChanged, this, &ReplayPanel::refresh);
    // The play symbol is drawn in the scheme's background colour.
    followScheme(*m_play, [this](const Palette&) { refresh(); });
}

void ReplayPanel::refresh()
{
    const bool playing = m_model.replayPlaying();
    // The label names the action a click will take, so a playing replay offers "Pause replay".
    m_play->setText(playing ? QStringLiteral("Pause replay") : QStringLiteral("Play replay"));
    const Symbol symbol = playing ? Symbol::pauseFill : Symbol::playFill;
    m_play->setIcon(SymbolIcon::icon(symbol, 14, Palette::of(*this).background()));
    // The symbol's system name is kept as a widget property alongside the icon, which holds only
    // pixels.
    m_play->setProperty("symbol", qtext(systemName(symbol)));
    // Whether play is allowed is decided by the shared record view rules from readiness and the
    // current step, not by the widget.
    m_play->setEnabled(recordview::replayPlayEnabled(m_model.ready(), m_model.replayStep()));
    // The step rule also receives whether a step is already running, in addition to readiness and
    // the step.
    m_step->setEnabled(recordview::replayStepEnabled(
        m_model.ready(), m_model.replayStep(), m_model.replayStepping()));
}

void ReplayPanel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // Only the rounded shape is filled, with corners of radius 20, so the four corners outside it
    // stay unpainted.
    shape.addRoundedRect(QRectF(rect()), 20, 20);
    painter.fillPath(shape, Palette::of(*this).sand());
}

} // namespace norvail

#include "moc_replay_panel.cpp"
