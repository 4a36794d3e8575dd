#pragma once

#include "core/consent/consent_book.h"
#include "core/consent/consent_messages.h"

#include <QWidget>
#include <functional>
#include <map>
#include <optional>
#include <qcoro/qcorotask.h>
#include <set>
#include <string>

class QCheckBox;
class QComboBox;
class QDateTimeEdit;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;

namespace norvail {

class AppModel;
class ConsentStoreModel;
class Disclosure;
class ElidedText;
class FileDialogs;
class StatusPill;
class SymbolLabel;

// "Consent & notices": the header card and, while expanded, the name, notice, messages, people,
// log and readiness cards, which are inert while the consent log reports a problem. The view keeps
// only what is being edited; the log changes through the consent store alone.
class ConsentView final : public QWidget {
    Q_OBJECT
public:
    // Without file dialogs the log is not offered for export.
    ConsentView(AppModel& model, FileDialogs* dialogs, QWidget* parent = nullptr);
    ~ConsentView() override;

    [[nodiscard]] const ConsentNotice& draft() const noexcept { return m_draft; }
    [[nodiscard]] bool expanded() const noexcept { return m_expanded; }

private:
    // Builders, one per card.
    QWidget* buildHeader();
    QWidget* buildYourName();
    QWidget* buildNotice();
    QWidget* buildMessages();
    QWidget* buildPeople();
    QWidget* buildLog();
    QWidget* buildReadiness();

    // Copies what the cards need from the stored log into the fields being edited.
    void sync();
    // Redraws every card from the log and the fields.
    void refresh();
    void refreshHeader();
    void refreshYourName();
    void refreshNotice();
    void refreshMessages();
    void refreshPeople();
    void refreshRecordForm();
    void refreshLog();
    void refreshReadiness();
    // Puts the draft's texts and signals into the editor's fields.
    void showDraft();

    // Applies one change to the log; a refusal goes to the workspace alert. True on success.
    bool apply(const std::function<void(ConsentBook&)>& change);
    [[nodiscard]] Date now() const;
    [[nodiscard]] const ConsentBook& book() const;
    void setExpanded(bool expanded);
    void publish();
    void recordDecision();
    QCoro::Task<> exportLog();
    void resetRecordedAt();

    AppModel& m_model;
    FileDialogs* m_dialogs;
    ConsentStoreModel* m_store;

    // Editing state.
    ConsentNotice m_draft;
    std::int64_t m_loadedVersion = 0;
    bool m_material = false;
    std::int64_t m_minimum = 1;
    std::string m_personID;
    ConsentDecision m_decision = ConsentDecision::agreed;
    ConsentChannel m_channel = ConsentChannel::email;
    std::int64_t m_version = 1;
    std::set<ConsentSignal> m_signals { ConsentSignal::face, ConsentSignal::voice };
    Date m_recordedAt = 0;
    std::string m_filter;
    std::set<std::string> m_participants;
    std::set<ConsentSignal> m_requested { ConsentSignal::face, ConsentSignal::voice };
    std::optional<ConsentMessageKind> m_copied;
    bool m_copiedSuggestion = false;
    bool m_expanded = false;
    // Set while the view writes into its own controls, so their change signals are ignored.
    bool m_filling = false;

    // Header.
    StatusPill* m_versionPill = nullptr;
    SymbolLabel* m_problem = nullptr;
    QWidget* m_overstates = nullptr;
    QLabel* m_suggestedShort = nullptr;
    QLabel* m_suggestedDetails = nullptr;
    QPushButton* m_copyWording = nullptr;
    QPushButton* m_toggle = nullptr;
    QWidget* m_body = nullptr;
    // Your name.
    QLineEdit* m_yourName = nullptr;
    QPushButton* m_saveName = nullptr;
    // Notice.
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
    QWidget* m_preview = nullptr;
    QVBoxLayout* m_history = nullptr;
    QWidget* m_minimumRow = nullptr;
    QComboBox* m_minimumPicker = nullptr;
    QPushButton* m_raiseMinimum = nullptr;
    // Messages.
    std::map<ConsentMessageKind, ElidedText*> m_messageTexts;
    std::map<ConsentMessageKind, QPushButton*> m_messageCopy;
    std::map<ConsentMessageKind, std::string> m_messages;
    // People.
    QLineEdit* m_newName = nullptr;
    QLineEdit* m_newContact = nullptr;
    QPushButton* m_addPerson = nullptr;
    QVBoxLayout* m_peopleRows = nullptr;
    QComboBox* m_personPicker = nullptr;
    QComboBox* m_decisionPicker = nullptr;
    QComboBox* m_channelPicker = nullptr;
    QComboBox* m_versionPicker = nullptr;
    std::map<ConsentSignal, QCheckBox*> m_recordSignals;
    // The version picker, then the signal toggles.
    QHBoxLayout* m_signalRow = nullptr;
    QDateTimeEdit* m_when = nullptr;
    QLineEdit* m_note = nullptr;
    QLabel* m_laterWarning = nullptr;
    QLabel* m_spokenWarning = nullptr;
    QPushButton* m_recordButton = nullptr;
    // Log.
    QComboBox* m_filterPicker = nullptr;
    QPushButton* m_export = nullptr;
    QVBoxLayout* m_logRows = nullptr;
    // Readiness.
    StatusPill* m_readyPill = nullptr;
    QVBoxLayout* m_participantRows = nullptr;
    std::map<ConsentSignal, QCheckBox*> m_readinessSignals;
    QPushButton* m_agree = nullptr;
    QPushButton* m_withdrawMine = nullptr;
    QLabel* m_nameWarning = nullptr;
    QVBoxLayout* m_result = nullptr;
};

} // namespace norvail
