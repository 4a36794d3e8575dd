#pragma once

#include "app/screens/consent/consent_card.h"

#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

class QCheckBox;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace norvail {

class StatusPill;

// "Call readiness": whether everyone chosen as on video, and the consultant, agreed in writing
// to the chosen signals, with the consultant's own agreement and withdrawal.
class ConsentReadinessCard final : public ConsentCard {
    Q_OBJECT
public:
    ConsentReadinessCard(AppModel& model, ConsentStoreModel& store, QWidget* parent);

    void refresh() override;

private:
    std::set<std::string> m_participants;
    std::set<ConsentSignal> m_requested { ConsentSignal::face, ConsentSignal::voice };
    // Set while the card writes into its own toggles, so their change signals are ignored.
    bool m_filling = false;

    StatusPill* m_readyPill = nullptr;
    QVBoxLayout* m_participantRows = nullptr;
    // The people the rows were built for (id, name), and each one's box.
    std::optional<std::vector<std::pair<std::string, std::string>>> m_shownPeople;
    std::map<std::string, QCheckBox*> m_participantBoxes;
    std::map<ConsentSignal, QCheckBox*> m_readinessSignals;
    QPushButton* m_agree = nullptr;
    QPushButton* m_withdrawMine = nullptr;
    QLabel* m_nameWarning = nullptr;
    QVBoxLayout* m_result = nullptr;
};

} // namespace norvail
