/*
 * Builds the "Fictional evaluation" rows of the provider card: an explanation, one run button per
 * variant, a busy bar and Stop, a status line and a report button. The buttons only call the
 * model's evaluation controller, which does the actual running. Many model and controller signals
 * feed one refresh. Refresh recomputes the explanation and decides whether the buttons are usable
 * from readiness, the settings lock, the API key and rate confirmation. A reveal service can be
 * set later with setReveal, and until then the report button stays hidden.
 */
#include "app/screens/settings/evaluation_rows.h"

#include "app/controllers/reveal_service.h"
#include "app/design/app_type.h"
#include "app/design/metrics.h"
#include "app/design/norvail_style.h"
#include "app/design/plain_text.h"
#include "app/design/tinted_label.h"
#include "app/model/app_model.h"
#include "core/provider/usage_policy.h"

#include <QHBoxLayout>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace norvail {

namespace {

QString qText(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// "Run live profile…" or "Run original profile…".
QString runLabel(EvaluationVariant variant)
{
    // The variant's title is lowercased and wrapped, so a title of "Live profile" gives "Run live
    // profile…". The ellipsis signals that a choice follows the click.
    return QStringLiteral("Run %1\u2026").arg(qText(title(variant)).toLower());
}

} // namespace

EvaluationRows::EvaluationRows(AppModel& model, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
{
    setObjectName(QStringLiteral("settings.evaluation"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(Spacing::cardSections);
    column->addWidget(new TintedLabel(
        QStringLiteral("Fictional evaluation"), AppType::heading(20), Tint::ink, this));
    m_explanation = new TintedLabel({}, TextRole::footnote(), Tint::secondary, this);
    m_explanation->setObjectName(QStringLiteral("evaluation.explanation"));
    m_explanation->setWrapping(true);
    column->addWidget(m_explanation);

    auto* runRow = new QHBoxLayout;
    m_runLive = new QPushButton(runLabel(EvaluationVariant::live), this);
    m_runLive->setObjectName(QStringLiteral("evaluation.run.live"));
    m_runFull = new QPushButton(runLabel(EvaluationVariant::full), this);
    m_runFull->setObjectName(QStringLiteral("evaluation.run.full"));
    for (QPushButton* button : { m_runLive, m_runFull }) {
        setButtonKind(*button, ButtonKind::secondary);
        runRow->addWidget(button);
    }
    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("evaluation.progress"));
    // A range of 0 to 0 turns the bar into an endless busy indicator. No percentage is shown.
    m_progress->setRange(0, 0);
    m_progress->setTextVisible(false);
    m_progress->setFixedSize(60, 6);
    runRow->addWidget(m_progress);
    m_stop = new QPushButton(QStringLiteral("Stop"), this);
    m_stop->setObjectName(QStringLiteral("evaluation.stop"));
    setButtonKind(*m_stop, ButtonKind::plain);
    runRow->addWidget(m_stop);
    runRow->addStretch();
    column->addLayout(runRow);

    m_status = new TintedLabel({}, TextRole::footnote(), Tint::secondary, this);
    m_status->setObjectName(QStringLiteral("evaluation.status"));
    m_status->setWrapping(true);
    column->addWidget(m_status);
    m_showReport = new QPushButton(QStringLiteral("Show report in folder"), this);
    m_showReport->setObjectName(QStringLiteral("evaluation.showReport"));
    setButtonKind(*m_showReport, ButtonKind::plain);
    m_showReport->setFont(TextRole::footnote());
    tint(*m_showReport, Tint::blue);
    column->addWidget(m_showReport, 0, Qt::AlignLeft);

    EvaluationController& evaluation = m_model.evaluation();
    // Each button passes only its own variant. Choosing the input and running it is left to the
    // controller.
    connect(m_runLive, &QPushButton::clicked, this,
        [this] { m_model.evaluation().chooseAndRun(m_model, EvaluationVariant::live); });
    connect(m_runFull, &QPushButton::clicked, this,
        [this] { m_model.evaluation().chooseAndRun(m_model, EvaluationVariant::full); });
    connect(m_stop, &QPushButton::clicked, this, [this] { m_model.evaluation().cancel(); });
    // The last report is looked up at click time. Nothing happens when there is no report or no
    // reveal service.
    connect(m_showReport, &QPushButton::clicked, this, [this] {
        const std::optional<std::filesystem::path> report = m_model.evaluation().lastReport();
        if (!report)
            return;
        if (m_reveal != nullptr)
            m_reveal->reveal(*report);
    });

    // These signals cover everything refresh depends on: the run, the lock, readiness, the
    // provider, its model and key, and the coaching mode. Each one triggers a full recompute.
    connect(&evaluation, &EvaluationController::changed, this, [this] { refresh(); });
    connect(&m_model.ai(), &AnalysisController::changed, this, [this] { refresh(); });
    connect(&m_model.live(), &LiveCallController::changed, this, [this] { refresh(); });
    connect(&m_model.drafts(), &DraftController::changed, this, [this] { refresh(); });
    connect(&m_model.prepare(), &PrepareController::changed, this, [this] { refresh(); });
    connect(&m_model, &AppModel::readyChanged, this, [this] { refresh(); });
    connect(&m_model, &AppModel::cloudStartingChanged, this, [this] { refresh(); });
    connect(&m_model, &AppModel::selectedProviderChanged, this, [this] { refresh(); });
    connect(&m_model, &AppModel::providerModelsChanged, this, [this] { refresh(); });
    connect(&m_model, &AppModel::providerKeysChanged, this, [this] { refresh(); });
    connect(&m_model, &AppModel::coachingModeChanged, this, [this] { refresh(); });
    refresh();
}

void EvaluationRows::refresh()
{
    const EvaluationController& evaluation = m_model.evaluation();
    const QString name = qText(displayName(m_model.provider()));
    // The Fast + thinker text warns about the extra quick-pick and thinker requests. The
    // single-model text promises one request per pause. Both insert the provider's display name.
    m_explanation->setText(m_model.coachingMode() == CoachingMode::fastAndThinker
            ? QStringLiteral(
                "Replays a folder of scripted fictional calls through %1 to measure response "
                "time and collect its suggestions for review. With Fast + thinker, the live run "
                "sends a quick pick after each scripted turn once a plan exists, plus thinker "
                "requests, so expect several potentially billable requests per pause, within "
                "your saved limits. It never reads an opportunity or starts capture.")
                  .arg(name)
            : QStringLiteral(
                "Replays a folder of scripted fictional calls through %1 to measure response "
                "time and collect its suggestions for review. It sends one potentially billable "
                "request per pause in each script, within your saved limits. It never reads an "
                "opportunity or starts capture.")
                  .arg(name));

    const bool running = evaluation.running();
    // Rate confirmation is checked for this exact provider and model against the current
    // wall-clock time, so the result holds as of the last refresh.
    const bool ratesConfirmed = isConfirmed(m_model.ai().policy(), m_model.providerModel(),
        m_model.provider(), m_model.wallClock().now());
    // A run locks the provider settings itself; the row stays usable so that it can be stopped.
    const bool usable = m_model.ready() && (running || !m_model.providerSettingsLocked())
        && m_model.hasAPIKey() && ratesConfirmed;
    // Stop shares the same enabled state as the run buttons, but it is shown only while a run is
    // going.
    for (QPushButton* button : { m_runLive, m_runFull, m_stop })
        button->setEnabled(usable);
    m_progress->setVisible(running);
    m_stop->setVisible(running);
    m_status->setText(QString::fromStdString(evaluation.status()));
    // Hidden until both a reveal service and a last report exist.
    m_showReport->setVisible(m_reveal != nullptr && evaluation.lastReport().has_value());
}

} // namespace norvail

#include "moc_evaluation_rows.cpp"
