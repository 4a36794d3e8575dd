/*
 * Shows a card for choosing the stage to record and sends that choice, with a typed reason, to the
 * model as a DecideStage command. refresh recomputes whether the confirmed record supports the
 * picked stage. It enables Confirm only when the stage is supported, no decision is in flight and
 * the reason isn't blank, and it runs on each picker change, reason keystroke and model state
 * change. supported caches its answer by state pointer and stage so keystrokes reuse it.
 */
#include "app/screens/stage/stage_decision_view.h"

#include "app/controllers/async/async.h"
#include "app/design/app_type.h"
#include "app/design/card.h"
#include "app/design/metrics.h"
#include "app/design/norvail_style.h"
#include "app/design/page_heading.h"
#include "app/design/picker.h"
#include "app/design/surface.h"
#include "app/design/tinted_label.h"
#include "app/model/app_model.h"
#include "app/screens/coach/stage_strip.h"
#include "core/presentation/picker_labels.h"
#include "core/review/coverage.h"
#include "core/text/text.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace norvail {

StageDecisionSection::StageDecisionSection(AppModel& model, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
{
    auto* card = CardWidgets::cardIn(this);
    QVBoxLayout* column = card->contentLayout();
    column->setSpacing(Spacing::cardRows);
    column->addWidget(
        new TintedLabel(QStringLiteral("Stage decision"), TextRole::cardTitle(), Tint::ink, card));
    column->addWidget(new StageStrip(model, card));

    auto* row = new QHBoxLayout;
    row->addWidget(
        new TintedLabel(QStringLiteral("Proposed stage"), TextRole::control(), Tint::ink, card));
    m_picker = new Picker(card);
    m_picker->setObjectName(QStringLiteral("stage.picker"));
    m_picker->setMaximumWidth(400);
    for (const Stage stage : allStages)
        m_picker->addItem(QString::fromStdString(stageOptionLabel(stage)), static_cast<int>(stage));
    // The picker opens on Stage::validation rather than the recorded stage.
    m_picker->setCurrentIndex(m_picker->findData(static_cast<int>(Stage::validation)));
    row->addWidget(m_picker, 1);
    row->addStretch();
    m_confirm = new QPushButton(QStringLiteral("Confirm stage"), card);
    m_confirm->setObjectName(QStringLiteral("stage.confirm"));
    setButtonKind(*m_confirm, ButtonKind::primary);
    row->addWidget(m_confirm);
    column->addLayout(row);

    m_reason = new QLineEdit(card);
    m_reason->setObjectName(QStringLiteral("stage.reason"));
    m_reason->setPlaceholderText(QStringLiteral("Why is this stage justified?"));
    column->addWidget(m_reason);

    m_eligibility = new TintedLabel({}, TextRole::footnote(), Tint::secondary, card);
    m_eligibility->setObjectName(QStringLiteral("stage.eligibility"));
    m_eligibility->setWrapping(true);
    column->addWidget(m_eligibility);

    connect(m_picker, &QComboBox::currentIndexChanged, this, &StageDecisionSection::refresh);
    connect(m_reason, &QLineEdit::textChanged, this, &StageDecisionSection::refresh);
    connect(m_confirm, &QPushButton::clicked, this, &StageDecisionSection::confirm);
    connect(&m_model, &AppModel::stateChanged, this, &StageDecisionSection::refresh);
    refresh();
}

Stage StageDecisionSection::targetStage() const
{
    return static_cast<Stage>(m_picker->currentData().toInt());
}

bool StageDecisionSection::supported()
{
    std::shared_ptr<const OpportunityState> state = m_model.state();
    const Stage stage = targetStage();
    // The cache compares the state by pointer identity: typing "a" then "ab" with the same state
    // and stage calls eligible once, while any new state object forces a fresh answer even if its
    // content is equal.
    if (!m_support || m_support->state != state || m_support->stage != stage) {
        // Only accepted claims count, and the state is dereferenced, so a state must exist
        // whenever refresh runs.
        const bool answer = eligible(*state, stage, CountedClaims::acceptedOnly);
        m_support = Support { std::move(state), stage, answer };
    }
    return m_support->eligible;
}

void StageDecisionSection::refresh()
{
    const bool supported = this->supported();
    m_eligibility->setText(supported
            ? QStringLiteral("Current confirmed evidence supports this stage.")
            : QStringLiteral("Confirm the missing evidence before advancing. A booked meeting "
                             "alone is insufficient."));
    m_confirm->setEnabled(supported && !m_deciding && !isBlank(m_reason->text().toStdString()));
}

void StageDecisionSection::confirm()
{
    // Guards a second click arriving before refresh has disabled the button.
    if (m_deciding)
        return;
    m_deciding = true;
    refresh();
    // The stage and reason are passed as arguments, so the coroutine keeps the values from the
    // moment of the click even if the user edits the field meanwhile.
    launch([](QPointer<StageDecisionSection> section, AppModel* model, Stage stage,
               std::string reason) -> QCoro::Task<> {
        auto deciding = model->send(commands::DecideStage { stage, std::move(reason) });
        co_await deciding;
        // The QPointer is null if the section was destroyed during the await; returning then
        // avoids touching freed widgets.
        if (!section)
            co_return;
        section->m_deciding = false;
        // The reason is cleared however the command ended; clearing it also triggers refresh
        // through textChanged before the explicit call.
        section->m_reason->clear();
        section->refresh();
    }(this, &m_model, targetStage(), m_reason->text().toStdString()));
}

QWidget* makeStageDecisionView(AppModel& model, QWidget* parent)
{
    auto* page = new QWidget(parent);
    page->setObjectName(QStringLiteral("screen.stage"));
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(Spacing::page);
    column->addWidget(new PageHeading(QStringLiteral("Advanced"),
        QStringLiteral("A separate stage decision."),
        QStringLiteral("Confirmed evidence can support a stage. Moving it is always your explicit "
                       "decision, with a reason."),
        page));
    column->addWidget(new StageDecisionSection(model, page));
    column->addStretch();
    return page;
}

} // namespace norvail

#include "moc_stage_decision_view.cpp"
