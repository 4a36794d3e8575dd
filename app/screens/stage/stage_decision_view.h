#pragma once

#include "core/record/enumerations.h"

#include <QWidget>
#include <memory>
#include <optional>

class QComboBox;
class QLineEdit;
class QPushButton;

namespace norvail {

class AppModel;
class TintedLabel;
struct OpportunityState;

// The stage decision card: the stage strip of the recorded stage, a picker that starts at
// Stage 0, a reason, the eligibility line from the confirmed record alone, and "Confirm stage",
// which sends the decision with the reason as typed and then empties the reason. The button rests
// while its decision is being applied.
class StageDecisionSection final : public QWidget {
    Q_OBJECT
public:
    explicit StageDecisionSection(AppModel& model, QWidget* parent = nullptr);

    [[nodiscard]] Stage targetStage() const;

private:
    void refresh();
    void confirm();
    [[nodiscard]] bool supported();

    // Whether a state supports a stage, kept while both stay: typing a reason refreshes on every
    // keystroke, and the answer needs the whole current record.
    struct Support {
        std::shared_ptr<const OpportunityState> state;
        Stage stage;
        bool eligible;
    };

    AppModel& m_model;
    QComboBox* m_picker;
    QLineEdit* m_reason;
    QPushButton* m_confirm;
    TintedLabel* m_eligibility;
    bool m_deciding = false;
    std::optional<Support> m_support;
};

// The "Stage decision" page: its heading over the decision card.
[[nodiscard]] QWidget* makeStageDecisionView(AppModel& model, QWidget* parent = nullptr);

} // namespace norvail
