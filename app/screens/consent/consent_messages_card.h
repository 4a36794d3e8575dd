#pragma once

#include "app/screens/consent/consent_card.h"
#include "core/consent/consent_messages.h"

#include <map>
#include <optional>
#include <string>

class QPushButton;

namespace norvail {

class ElidedText;

// "Ask in writing": the request messages for the current notice, each with its copy button.
class ConsentMessagesCard final : public ConsentCard {
    Q_OBJECT
public:
    ConsentMessagesCard(AppModel& model, ConsentStoreModel& store, QWidget* parent);

    void refresh() override;

private:
    std::map<ConsentMessageKind, ElidedText*> m_messageTexts;
    std::map<ConsentMessageKind, QPushButton*> m_messageCopy;
    std::map<ConsentMessageKind, std::string> m_messages;
    std::optional<ConsentMessageKind> m_copied;
};

} // namespace norvail
