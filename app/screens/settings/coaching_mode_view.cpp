/*
 * Builds the "Live coaching" picker with two modes, plus a block of text describing the chosen
 * mode, its lanes and the selected model. The view keeps no state of its own beyond its child
 * widgets. A picker choice is written straight to the model, and then refresh runs. Every model or
 * controller change signal it listens to also calls refresh. Refresh reads the mode, the lock
 * state, the provider and the model name fresh each time, so the labels always match the model.
 */
#include "app/screens/settings/coaching_mode_view.h"

#include "app/design/app_type.h"
#include "app/design/card.h"
#include "app/design/metrics.h"
#include "app/design/segmented_picker.h"
#include "app/design/text_label.h"
#include "app/model/app_model.h"
#include "core/presentation/coaching_mode_text.h"

#include <QLabel>
#include <QVBoxLayout>

namespace norvail {

CoachingModeView::CoachingModeView(AppModel& model, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
{
    setObjectName(QStringLiteral("settings.coachingMode"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(Spacing::labelToField);
    column->addWidget(textLabel(QStringLiteral("Live coaching"), TextRole::caption(),
        secondaryStyleRole, WordWrap::off, this));
    m_picker = new SegmentedPicker(this);
    m_picker->setObjectName(QStringLiteral("coaching.mode"));
    m_picker->setMaximumWidth(320);
    // Each segment's id is the enum's integer value, so the id from currentChanged casts straight
    // back to a CoachingMode. A new mode needs its own segment here.
    m_picker->addSegment(QStringLiteral("Single model"), static_cast<int>(CoachingMode::single));
    m_picker->addSegment(
        QStringLiteral("Fast + thinker"), static_cast<int>(CoachingMode::fastAndThinker));
    // Titled as the page's other pickers are; the title also names it to assistive technology.
    column->addWidget(
        CardWidgets::titled(QStringLiteral("Coaching mode"), m_picker, 13, this), 0, Qt::AlignLeft);
    m_explanation = textLabel({}, TextRole::footnote(), secondaryStyleRole, WordWrap::on, this);
    m_lanes = textLabel({}, TextRole::footnote(), secondaryStyleRole, WordWrap::on, this);
    m_lanes->setObjectName(QStringLiteral("coaching.lanes"));
    m_models = textLabel({}, TextRole::caption(), secondaryStyleRole, WordWrap::on, this);
    column->addWidget(m_explanation);
    column->addWidget(m_lanes);
    column->addWidget(m_models);

    // There is no draft and no Save step: a click changes the model's coaching mode at once.
    // Refresh is idempotent, so if coachingModeChanged also fires, the second run only repeats the
    // same texts.
    connect(m_picker, &SegmentedPicker::currentChanged, this, [this](int id) {
        m_model.setCoachingMode(static_cast<CoachingMode>(id));
        refresh();
    });
    connect(&m_model, &AppModel::coachingModeChanged, this, [this] { refresh(); });
    connect(&m_model, &AppModel::selectedProviderChanged, this, [this] { refresh(); });
    connect(&m_model, &AppModel::providerModelsChanged, this, [this] { refresh(); });
    // Any of these signals reruns refresh. Refresh rereads the lock state, provider and model, so
    // each source only has to announce that something changed.
    connect(&m_model.ai(), &AnalysisController::changed, this, [this] { refresh(); });
    connect(&m_model.live(), &LiveCallController::changed, this, [this] { refresh(); });
    connect(&m_model.evaluation(), &EvaluationController::changed, this, [this] { refresh(); });
    refresh();
}

void CoachingModeView::refresh()
{
    const CoachingMode mode = m_model.coachingMode();
    {
        // The blocker stops setCurrent from emitting currentChanged. Without it, every refresh
        // would write the mode back to the model and refresh again. The inner scope ends the
        // blocking before the rest of the method.
        const QSignalBlocker quiet(m_picker);
        m_picker->setCurrent(static_cast<int>(mode));
    }
    // Disabling the view disables the picker and every label with it. Refresh applies the model's
    // current lock state each time it runs.
    setEnabled(!m_model.providerSettingsLocked());
    m_explanation->setText(mode == CoachingMode::single
            ? QStringLiteral("One request after each finished passage extracts evidence and "
                             "chooses the next question. This is the default.")
            : QStringLiteral("A thinker prepares a short, cited plan of next questions. After each "
                             "finished sentence a fast request picks one, so a question can appear "
                             "sooner. Both use the same validation as Single model."));
    // The model name is read once and used in both the lane line and the cost note, so the two
    // texts name the same model.
    const std::string model = m_model.providerModel();
    m_lanes->setText(QString::fromStdString(CoachingModeText::laneLine(m_model.provider(), model)));
    m_models->setText(
        QStringLiteral("Both lanes use the one selected model, %1, with its saved key and "
                       "confirmed rates. Fast + thinker sends more requests per call, so it costs "
                       "more within the same limits.")
            .arg(QString::fromStdString(model)));
}

} // namespace norvail

#include "moc_coaching_mode_view.cpp"
