#pragma once

#include "app/screens/consent/consent_card.h"

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;

namespace norvail {

class StatusPill;

// "The notice": the draft's fields, publication, the preview as the lead sees it, the version
// history and the minimum accepted version.
class ConsentNoticeCard final : public ConsentCard {
    Q_OBJECT
public:
    ConsentNoticeCard(AppModel& model, ConsentStoreModel& store, QWidget* parent);

    [[nodiscard]] const ConsentNotice& draft() const noexcept { return m_draft; }
    // Starts the draft over from a newly published notice, and never offers a minimum below the
    // stored one.
    void sync() override;
    void refresh() override;

private:
    // Puts the draft's texts and signals into the editor's fields.
    void showDraft();
    void publish();

    ConsentNotice m_draft;
    std::int64_t m_loadedVersion = 0;
    bool m_material = false;
    std::int64_t m_minimum = 1;
    // Set while the card writes into its own fields, so their change signals are ignored.
    bool m_filling = false;

    StatusPill* m_noticePill = nullptr;
    std::map<std::string, QLabel*> m_captions;
    QLineEdit* m_noticeName = nullptr;
    QPlainTextEdit* m_noticeShort = nullptr;
    QPlainTextEdit* m_noticeDetails = nullptr;
    QLineEdit* m_acceptLabel = nullptr;
    QLineEdit* m_declineLabel = nullptr;
    std::map<ConsentSignal, QCheckBox*> m_noticeSignals;
    QCheckBox* m_materialBox = nullptr;
    QPushButton* m_publish = nullptr;
    QPushButton* m_discard = nullptr;
    QLabel* m_invalidHint = nullptr;
    // The lead's view of the draft, a NoticePreview.
    QWidget* m_preview = nullptr;
    QVBoxLayout* m_history = nullptr;
    // The titles and texts the history entries were built from, newest first.
    std::vector<std::pair<std::string, std::string>> m_shownHistory;
    QWidget* m_minimumRow = nullptr;
    QComboBox* m_minimumPicker = nullptr;
    QPushButton* m_raiseMinimum = nullptr;
};

} // namespace norvail
