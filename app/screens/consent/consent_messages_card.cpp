/*
 * Shows the booking, email and meeting chat request messages, each as an elided text with its own
 * copy button. The constructor builds one row per kind and records its text and button in two maps
 * keyed by kind. refresh asks messages for the current texts, keeps them in m_messages and fills
 * each row, disabling the button of a kind that got no text. Copying reads m_messages, so nothing
 * is copied until refresh has run.
 */
#include "app/screens/consent/consent_messages_card.h"

#include "app/design/app_type.h"
#include "app/design/card.h"
#include "app/design/elided_text.h"
#include "app/design/metrics.h"
#include "app/design/text_label.h"
#include "app/screens/consent/qt_values.h"
#include "core/json/json_coding.h"
#include "core/presentation/consent_rules.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace norvail {

using namespace CardWidgets;

ConsentMessagesCard::ConsentMessagesCard(AppModel& model, ConsentStoreModel& store, QWidget* parent)
    : ConsentCard(model, store, parent)
{
    setObjectName(QStringLiteral("consent.messagesCard"));
    auto* column = contentLayout();
    column->setSpacing(Spacing::cardRows);
    column->addWidget(headingLabel(QStringLiteral("Ask in writing"), this));
    column->addWidget(secondaryLabel(
        QStringLiteral("Norvail has no consent page yet. Send one of these messages, then log the "
                       "reply below against the notice version it names. Norvail does not read "
                       "these cues yet, so you are asking ahead of the feature."),
        12, this));
    // Only these three kinds get rows; any other kind that messages returns is not shown.
    for (ConsentMessageKind kind : { ConsentMessageKind::booking, ConsentMessageKind::email,
             ConsentMessageKind::meetingChat }) {
        const QString raw = qs(rawValue(kind));
        auto* row = new QHBoxLayout;
        row->setSpacing(Spacing::group);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(Spacing::snug);
        texts->addWidget(textLabel(qs(title(kind)), TextRole::control(QFont::DemiBold),
            QPalette::WindowText, WordWrap::off, this));
        auto* text = new ElidedText({}, 3, this);
        text->setFont(TextRole::footnote());
        // Object names come from the kind's raw value, so each row's text and button can be found
        // by name.
        text->setObjectName(QStringLiteral("messages.%1").arg(raw));
        texts->addWidget(text);
        row->addLayout(texts, 1);
        auto* copy = button(QStringLiteral("Copy"), ButtonKind::secondary,
            QStringLiteral("messages.copy.%1").arg(raw), this);
        row->addWidget(copy, 0, Qt::AlignTop);
        column->addLayout(row);
        m_messageTexts[kind] = text;
        m_messageCopy[kind] = copy;
        connect(copy, &QPushButton::clicked, this, [this, kind] {
            // Reads the texts from the last refresh; a kind with no text there copies nothing.
            const auto found = m_messages.find(kind);
            if (found == m_messages.end())
                return;
            QGuiApplication::clipboard()->setText(qs(found->second));
            // One kind at a time is marked Copied; copying another kind moves the mark.
            m_copied = kind;
            refresh();
        });
    }
}

void ConsentMessagesCard::refresh()
{
    m_messages = messages(book(), ConsentRules::consultantName(book()));
    for (const auto& [kind, text] : m_messageTexts) {
        const auto found = m_messages.find(kind);
        text->setText(found == m_messages.end() ? QString() : qs(found->second));
        // at always finds the kind: the constructor gives both maps the same keys.
        QPushButton* copy = m_messageCopy.at(kind);
        copy->setEnabled(found != m_messages.end());
        copy->setText(m_copied == kind ? QStringLiteral("Copied") : QStringLiteral("Copy"));
    }
}

} // namespace norvail

#include "moc_consent_messages_card.cpp"
