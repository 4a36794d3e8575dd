#pragma once

#include "core/consent/consent_book.h"

#include <QWidget>
#include <array>

namespace norvail {

class AppModel;
class ConsentCard;
class ConsentHeaderCard;
class ConsentNameCard;
class ConsentNoticeCard;
class ConsentMessagesCard;
class ConsentPeopleCard;
class ConsentLogCard;
class ConsentReadinessCard;
class ConsentStoreModel;
class FileDialogs;

// "Consent & notices": the header card and, while expanded, the name, notice, messages, people,
// log and readiness cards, which are inert while the consent log reports a problem. Each card
// keeps only what is being edited on it; the log changes through the consent store alone.
class ConsentView final : public QWidget {
    Q_OBJECT
public:
    // Without file dialogs the log is not offered for export.
    ConsentView(AppModel& model, FileDialogs* dialogs, QWidget* parent = nullptr);
    ~ConsentView() override;

    [[nodiscard]] const ConsentNotice& draft() const noexcept;
    [[nodiscard]] bool expanded() const noexcept { return m_expanded; }

private:
    // The cards below the header, top to bottom.
    [[nodiscard]] std::array<ConsentCard*, 6> bodyCards() const noexcept;
    // Copies what the cards need from the stored log into the fields being edited.
    void sync();
    // Redraws every card from the log and the fields.
    void refresh();
    void setExpanded(bool expanded);

    AppModel& m_model;
    ConsentStoreModel* m_store;
    bool m_expanded = false;

    ConsentHeaderCard* m_header = nullptr;
    QWidget* m_body = nullptr;
    ConsentNameCard* m_name = nullptr;
    ConsentNoticeCard* m_notice = nullptr;
    ConsentMessagesCard* m_messages = nullptr;
    ConsentPeopleCard* m_people = nullptr;
    ConsentLogCard* m_log = nullptr;
    ConsentReadinessCard* m_readiness = nullptr;
};

} // namespace norvail
