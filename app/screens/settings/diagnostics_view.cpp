/*
 * Builds a read-only card that lists timing rows and capture-counter rows from the diagnostics
 * controller. It also offers a button that reveals the capture report file. DiagnosticsLines turns
 * samples and snapshots into label and figure pairs, and figureRow lays out each pair. Every time
 * the controller emits changed, refresh throws the rows away and rebuilds them from scratch.
 * Nothing here writes back to the model.
 */
#include "app/screens/settings/diagnostics_view.h"

#include "app/controllers/reveal_service.h"
#include "app/design/app_type.h"
#include "app/design/card.h"
#include "app/design/layout_items.h"
#include "app/design/metrics.h"
#include "app/design/norvail_style.h"
#include "app/design/surface.h"
#include "app/design/text_label.h"
#include "app/model/app_model.h"
#include "app/screens/consent/qt_values.h"
#include "core/json/json_coding.h"
#include "core/presentation/diagnostics_lines.h"
#include "core/text/text.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace norvail {

namespace {

QString qs(const std::string& text)
{
    return QString::fromStdString(text);
}

// Each row puts the label on the left and the figures on the right, with a stretch between them.
// The figures use figuresFont so columns of digits line up. The row is created without a parent
// and becomes owned by the view once it is added to m_rows. The object name tells timing rows
// apart from counter rows.
QWidget* figureRow(const DiagnosticsLines::Row& row, const QString& name)
{
    auto* line = new QWidget;
    line->setObjectName(name);
    auto* layout = new QHBoxLayout(line);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* label
        = textLabel(qs(row.label), TextRole::caption(), QPalette::WindowText, WordWrap::off, line);
    label->setObjectName(QStringLiteral("diagnostics.label"));
    layout->addWidget(label);
    layout->addStretch();
    auto* figures = textLabel(
        qs(row.figures), DiagnosticsView::figuresFont(), QPalette::WindowText, WordWrap::off, line);
    figures->setObjectName(QStringLiteral("diagnostics.figures"));
    layout->addWidget(figures);
    return line;
}

} // namespace

DiagnosticsView::DiagnosticsView(AppModel& model, RevealService* reveal, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_reveal(reveal)
{
    setObjectName(QStringLiteral("settings.diagnostics"));
    auto* card = CardWidgets::cardIn(this);
    auto* column = card->contentLayout();
    column->setSpacing(Spacing::cardRows);
    column->addWidget(textLabel(QStringLiteral("Timing, honestly measured"),
        TextRole::sectionTitle(), QPalette::WindowText, WordWrap::off, card));
    column->addWidget(textLabel(
        QStringLiteral("Native callbacks distinguish recognition, processing and presentation "
                       "delay. A fast card is not proof of accurate or useful advice. Replay is "
                       "excluded from live timing."),
        TextRole::control(), secondaryStyleRole, WordWrap::on, card));
    // m_rows holds only the generated rows. That lets refresh empty it without touching the fixed
    // texts and the button around it.
    m_rows = new QVBoxLayout;
    m_rows->setSpacing(Spacing::cardRows);
    column->addLayout(m_rows);
    m_showReport = new QPushButton(QStringLiteral("Show capture counters in file manager"), card);
    setButtonKind(*m_showReport, ButtonKind::plain);
    m_showReport->setFont(TextRole::caption());
    m_showReport->setObjectName(QStringLiteral("diagnostics.showReport"));
    column->addWidget(m_showReport, 0, Qt::AlignLeft);
    column->addWidget(textLabel(
        QStringLiteral("UI callback time includes scheduling and deliberate waiting; it is not a "
                       "hardware pixel-paint measurement. Unknown or missing native timestamps do "
                       "not count as precise measurements. Samples are bounded to the latest 2,000 "
                       "timings per session; no transcript text or keys are included."),
        TextRole::caption(), secondaryStyleRole, WordWrap::on, card));

    // The report path is read again when the button is clicked. Without a report or a reveal
    // service the click does nothing, and refresh hides the button in those cases anyway.
    connect(m_showReport, &QPushButton::clicked, this, [this] {
        if (const auto report = m_model.diagnostics().captureReport(); report && m_reveal)
            m_reveal->reveal(*report);
    });
    connect(&m_model.diagnostics(), &DiagnosticsController::changed, this, [this] { refresh(); });
    refresh();
}

QFont DiagnosticsView::figuresFont()
{
    // The body face's figures are tabular already: every digit has one advance.
    return TextRole::caption();
}

void DiagnosticsView::refresh()
{
    // The old rows are cleared first. Without this, each refresh would append a second copy of
    // every row.
    deleteLayoutItems(*m_rows);
    const DiagnosticsController& diagnostics = m_model.diagnostics();
    // The samples are fetched once, so the rows and the empty check below come from the same list.
    const std::vector<TimingSample> samples = diagnostics.samples();
    for (const DiagnosticsLines::Row& row : DiagnosticsLines::timingRows(samples))
        m_rows->addWidget(figureRow(row, QStringLiteral("diagnostics.timing")));
    // With no samples, the placeholder follows whatever rows timingRows produced for an empty
    // list.
    if (samples.empty()) {
        auto* none = textLabel(QStringLiteral("No real-call samples yet."), AppType::body(),
            secondaryStyleRole, WordWrap::off, nullptr);
        none->setObjectName(QStringLiteral("diagnostics.noSamples"));
        m_rows->addWidget(none);
    }
    const std::optional<CaptureDiagnosticsSnapshot> snapshot = diagnostics.captureSnapshot();
    // Counter rows appear only when the controller has a capture snapshot.
    if (snapshot) {
        for (const DiagnosticsLines::Row& row : DiagnosticsLines::counterRows(*snapshot))
            m_rows->addWidget(figureRow(row, QStringLiteral("diagnostics.counters")));
    }
    // The button shows only when there is a snapshot, a report path and a reveal service, all
    // three.
    m_showReport->setVisible(snapshot && diagnostics.captureReport() && m_reveal != nullptr);
}

} // namespace norvail

#include "moc_diagnostics_view.cpp"
