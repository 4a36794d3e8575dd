/*
 * Builds the modal sheet for a new opportunity and guards its single creation. refresh recomputes
 * the length notes and the Create button from both fields on every edit. create marks the sheet
 * busy, reads the chosen language and starts the model's creation as a coroutine. That coroutine
 * reaches the sheet only through a QPointer, so it accepts the sheet only if the sheet still
 * exists when creation returns.
 */
#include "app/screens/new_opportunity/new_opportunity_view.h"

#include "app/controllers/async/async.h"
#include "app/design/app_type.h"
#include "app/design/metrics.h"
#include "app/design/norvail_style.h"
#include "app/design/picker.h"
#include "app/design/plain_text.h"
#include "app/design/text_label.h"
#include "app/design/tinted_label.h"
#include "app/model/app_model.h"
#include "core/presentation/opportunity_name_rule.h"
#include "core/presentation/picker_labels.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace norvail {

NewOpportunityView::NewOpportunityView(AppModel& model, QWidget* parent)
    : QDialog(parent)
    , m_model(model)
{
    setObjectName(QStringLiteral("sheet.newOpportunity"));
    setWindowTitle(QStringLiteral("New opportunity"));
    // Window modality blocks only the parent window chain, not the rest of the application.
    setWindowModality(Qt::WindowModal);
    // Closing deletes the sheet, which is why create's coroutine checks a QPointer before calling
    // accept.
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedWidth(470);
    setFont(TextRole::text());

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(32, 32, 32, 32);
    column->setSpacing(Spacing::sheet);
    column->addWidget(textLabel(QStringLiteral("A new conversation."), AppType::heading(34),
        QPalette::WindowText, WordWrap::on, this));

    m_company = new QLineEdit(this);
    m_company->setObjectName(QStringLiteral("newOpportunity.company"));
    m_company->setPlaceholderText(QStringLiteral("Company"));
    column->addWidget(m_company);
    m_title = new QLineEdit(this);
    m_title->setObjectName(QStringLiteral("newOpportunity.title"));
    m_title->setPlaceholderText(QStringLiteral("Workflow or opportunity"));
    column->addWidget(m_title);
    m_lengthNote = new TintedLabel({}, TextRole::footnote(), Tint::orange, this);
    m_lengthNote->setObjectName(QStringLiteral("newOpportunity.lengthNote"));
    m_lengthNote->setWrapping(true);
    m_lengthNote->hide();
    column->addWidget(m_lengthNote);

    auto* languageRow = new QHBoxLayout;
    languageRow->addWidget(textLabel(QStringLiteral("Coaching language"), TextRole::text(),
        QPalette::WindowText, WordWrap::off, this));
    m_language = new Picker(this);
    m_language->setObjectName(QStringLiteral("newOpportunity.language"));
    // Each item's data is the Language value as an int; create casts currentData back to Language.
    for (const Language language : { Language::english, Language::spanish })
        m_language->addItem(qtext(languageLabel(language)), static_cast<int>(language));
    languageRow->addWidget(m_language, 1);
    column->addLayout(languageRow);

    column->addWidget(textLabel(
        QStringLiteral("A local opportunity. Creating it starts no recording or cloud processing."),
        TextRole::footnote(), secondaryStyleRole, WordWrap::on, this));

    auto* buttons = new QHBoxLayout;
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("newOpportunity.cancel"));
    // With auto-default off, a focused Cancel never becomes the default button, so Return cannot
    // cancel.
    cancel->setAutoDefault(false);
    setButtonKind(*cancel, ButtonKind::secondary);
    m_create = new QPushButton(QStringLiteral("Create opportunity"), this);
    m_create->setObjectName(QStringLiteral("newOpportunity.create"));
    // Auto-default is off here too, so this button is the default through setDefault alone and not
    // because it has focus.
    m_create->setAutoDefault(false);
    // Return in either field creates, once the names are acceptable.
    m_create->setDefault(true);
    setButtonKind(*m_create, ButtonKind::primary);
    buttons->addWidget(cancel);
    buttons->addStretch();
    buttons->addWidget(m_create);
    column->addLayout(buttons);

    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_create, &QPushButton::clicked, this, &NewOpportunityView::create);
    // Both fields feed the same refresh because the length notes and acceptability depend on the
    // company and the title together.
    connect(m_company, &QLineEdit::textChanged, this, &NewOpportunityView::refresh);
    connect(m_title, &QLineEdit::textChanged, this, &NewOpportunityView::refresh);
    // Runs once before any typing, so the note and the button already match the empty fields.
    refresh();
}

void NewOpportunityView::refresh()
{
    // A name past its limit could never be saved: say so while it is typed, with the count.
    const std::string notes
        = nameLengthNotes(m_company->text().toStdString(), m_title->text().toStdString());
    m_lengthNote->setText(qtext(notes));
    // An empty notes string means both names are within their limits, and the note is hidden.
    m_lengthNote->setVisible(!notes.empty());
    // m_creating keeps the button disabled even for acceptable names. Nothing here clears it, so
    // it stays disabled for the rest of the sheet's life.
    m_create->setEnabled(!m_creating
        && nameIsAcceptable(m_company->text().toStdString(), m_title->text().toStdString()));
}

void NewOpportunityView::create()
{
    // A second click or Return that arrives before the disabled state takes effect returns here
    // instead of creating twice.
    if (m_creating)
        return;
    // Set before refresh, so that refresh disables the button.
    m_creating = true;
    refresh();
    const auto language = static_cast<Language>(m_language->currentData().toInt());
    // The values are lambda parameters, not captures, so they live in the coroutine frame; the
    // lambda temporary itself is gone after this statement. Both texts are copied when create
    // runs, so later edits change nothing.
    launch([](QPointer<NewOpportunityView> sheet, AppModel* model, std::string company,
               std::string title, Language chosen) -> QCoro::Task<> {
        auto creating = model->createOpportunity(std::move(company), std::move(title), chosen);
        co_await creating;
        // Null once the sheet has been closed and deleted during the await.
        if (sheet)
            sheet->accept();
    }(this, &m_model, m_company->text().toStdString(), m_title->text().toStdString(), language));
}

} // namespace norvail

#include "moc_new_opportunity_view.cpp"
