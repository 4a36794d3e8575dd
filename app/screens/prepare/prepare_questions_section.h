#pragma once

#include "core/record/prepare_brief.h"

#include <QWidget>
#include <optional>

class QProgressBar;
class QPushButton;
class QVBoxLayout;

namespace norvail {

class AppModel;
class TintedLabel;

// The "Questions to open with" card: the suggest and cancel buttons, what the request uses and
// may cost, the controller's status for this opportunity, the stale notice, and the current
// brief's questions, likely fit and things to watch for. It only reads and asks; the request
// and its texts belong to the preparation controller.
class PrepareQuestionsSection final : public QWidget {
    Q_OBJECT
public:
    explicit PrepareQuestionsSection(AppModel& model, QWidget* parent = nullptr);

private:
    void refresh();
    void showBrief(
        const std::optional<PrepareBrief>& brief, bool stale, bool hasProfile, bool hasSources);

    AppModel& m_model;
    QProgressBar* m_progress;
    QPushButton* m_cancel;
    QPushButton* m_suggest;
    TintedLabel* m_uses;
    TintedLabel* m_cost;
    TintedLabel* m_status;
    QWidget* m_stale;
    QVBoxLayout* m_block;
    // What the brief block shows now, so it is rebuilt only when that changes.
    std::optional<std::optional<PrepareBrief>> m_shownBrief;
    bool m_shownStale = false;
    bool m_shownProfile = false;
    bool m_shownSources = false;
};

} // namespace norvail
