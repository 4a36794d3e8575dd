#pragma once

#include "app/design/surface.h"

#include <QString>
#include <optional>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

namespace norvail {

class AppModel;
class EvaluationRows;
class RevealService;
class SegmentedPicker;
class StatusPill;

// "AI provider": the selected provider with one keyring key each, the exact model id and, for
// Claude, an optional workspace id; the coaching mode; and one request over fictional text. The
// card keeps only the key being typed and the line confirming the last save or removal; every
// change goes through the model, which refuses it while provider settings are locked. The
// fictional evaluation runs close the card.
class ProviderCard final : public Surface {
    Q_OBJECT
public:
    explicit ProviderCard(AppModel& model, QWidget* parent = nullptr);

    // Where an evaluation report is shown; without one its button stays hidden.
    void setReveal(RevealService* reveal);

protected:
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();
    [[nodiscard]] bool ratesConfirmed() const;
    void providerChanged();
    void saveKey();
    void removeKey();
    void setCredentialStatus(std::optional<QString> status);

    AppModel& m_model;
    bool m_built = false;
    bool m_refreshing = false;
    bool m_ratesConfirmed = false;
    std::optional<QString> m_credentialStatus;
    StatusPill* m_pill;
    SegmentedPicker* m_picker;
    QLabel* m_sends;
    QLabel* m_keyStates[3];
    QLabel* m_keySymbols[3];
    QLineEdit* m_key;
    QLabel* m_anthropicKeyHint;
    QPushButton* m_saveKey;
    QPushButton* m_removeKey;
    QLabel* m_credential;
    QWidget* m_modelBlock;
    QLineEdit* m_modelID;
    QLabel* m_effort;
    QWidget* m_workspaceBlock;
    QLineEdit* m_workspace;
    QWidget* m_coaching;
    QPushButton* m_test;
    QProgressBar* m_busy;
    QPushButton* m_cancel;
    QLabel* m_status;
    QLabel* m_elapsed;
    // The evaluation rows go below the second divider, in this layout.
    EvaluationRows* m_evaluationRows = nullptr;
};

} // namespace norvail
