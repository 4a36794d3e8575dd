#pragma once

#include "app/screens/consent/consent_card.h"

class QLabel;
class QPushButton;

namespace norvail {

class StatusPill;
class SymbolLabel;

// The head of the consent section: the notice version, the log's problem, the warning with
// suggested wording when the notice describes features Norvail does not use, and the button
// that folds the other cards.
class ConsentHeaderCard final : public ConsentCard {
    Q_OBJECT
public:
    ConsentHeaderCard(AppModel& model, ConsentStoreModel& store, QWidget* parent);

    // Whether the other cards show, which the fold button names.
    void setExpanded(bool expanded) noexcept { m_expanded = expanded; }
    void refresh() override;

Q_SIGNALS:
    // The fold button was pressed.
    void toggleRequested();

private:
    bool m_expanded = false;
    bool m_copiedSuggestion = false;
    StatusPill* m_versionPill = nullptr;
    SymbolLabel* m_problem = nullptr;
    QWidget* m_overstates = nullptr;
    QLabel* m_suggestedShort = nullptr;
    QLabel* m_suggestedDetails = nullptr;
    QPushButton* m_copyWording = nullptr;
    QPushButton* m_toggle = nullptr;
};

} // namespace norvail
