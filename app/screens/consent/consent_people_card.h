#pragma once

#include "app/screens/consent/consent_card.h"

#include <cstdint>
#include <map>
#include <set>
#include <string>

class QCheckBox;
class QComboBox;
class QDateTimeEdit;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace norvail {

// "People": adding people, their status per signal, withdrawal, and the form that records one
// decision.
class ConsentPeopleCard final : public ConsentCard {
    Q_OBJECT
public:
    ConsentPeopleCard(AppModel& model, ConsentStoreModel& store, QWidget* parent);

    // Points the record form at a newly published notice and its signals.
    void sync() override;
    void refresh() override;
    // Starts the form's date over at the present moment.
    void resetRecordedAt();

private:
    void refreshPeople();
    void refreshRecordForm();
    void recordDecision();

    std::int64_t m_loadedVersion = 0;
    std::string m_personID;
    ConsentDecision m_decision = ConsentDecision::agreed;
    ConsentChannel m_channel = ConsentChannel::email;
    std::int64_t m_version = 1;
    std::set<ConsentSignal> m_signals { ConsentSignal::face, ConsentSignal::voice };
    Date m_recordedAt = 0;
    // Set while the card writes into its own fields, so their change signals are ignored.
    bool m_filling = false;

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
};

} // namespace norvail
