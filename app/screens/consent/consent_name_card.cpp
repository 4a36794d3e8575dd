/*
 * Lets the consultant type and save their name in the log. sync fills the field from the log only
 * while it is empty, so typed text survives later log changes. refresh enables Save only when
 * maySaveName accepts the typed text, and saving passes that text with a fresh id to setConsultant
 * through apply.
 */
#include "app/screens/consent/consent_name_card.h"

#include "app/design/card.h"
#include "app/design/metrics.h"
#include "app/screens/consent/qt_values.h"
#include "core/json/json_coding.h"
#include "core/presentation/consent_rules.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace norvail {

using namespace CardWidgets;

ConsentNameCard::ConsentNameCard(AppModel& model, ConsentStoreModel& store, QWidget* parent)
    : ConsentCard(model, store, parent)
{
    setObjectName(QStringLiteral("consent.yourNameCard"));
    auto* column = contentLayout();
    column->setSpacing(Spacing::group);
    column->addWidget(headingLabel(QStringLiteral("Your name"), this));
    column->addWidget(secondaryLabel(QStringLiteral("Shown wherever the notice says {consultant}, "
                                                    "and used for your own consent below."),
        12, this));
    auto* row = new QHBoxLayout;
    m_yourName = new QLineEdit(this);
    m_yourName->setObjectName(QStringLiteral("consent.yourName"));
    m_yourName->setPlaceholderText(QStringLiteral("Your name"));
    m_yourName->setMaximumWidth(320);
    m_saveName = button(QStringLiteral("Save name"), ButtonKind::secondary,
        QStringLiteral("consent.saveName"), this);
    row->addWidget(m_yourName);
    row->addWidget(m_saveName);
    row->addStretch();
    column->addLayout(row);
    // Each keystroke checks again whether the name may be saved.
    connect(m_yourName, &QLineEdit::textChanged, this, [this] { refresh(); });
    connect(m_saveName, &QPushButton::clicked, this, [this] {
        const std::string typed = utf8(m_yourName->text());
        // A new id is made on every press; the change receives it with the typed name and its
        // result is dropped.
        const std::string id = randomUUIDString();
        apply([&](ConsentBook& log) { (void)setConsultant(log, typed, id); });
    });
}

void ConsentNameCard::sync()
{
    // A field that already holds text, typed or loaded earlier, is left alone.
    if (m_yourName->text().isEmpty())
        m_yourName->setText(qs(ConsentRules::consultantName(book())));
}

void ConsentNameCard::refresh()
{
    m_saveName->setEnabled(ConsentRules::maySaveName(book(), utf8(m_yourName->text())));
}

} // namespace norvail

#include "moc_consent_name_card.cpp"
