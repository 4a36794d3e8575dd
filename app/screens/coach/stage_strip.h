#pragma once

#include "core/record/enumerations.h"

#include <QWidget>
#include <optional>
#include <tuple>

class QLabel;

namespace norvail {

class AppModel;

// Where the open opportunity stands: five capsule bars, filled up to the recorded stage, the
// stage titles under them and one line on what the stage means, what the draft record would
// support instead, or that the stage's support needs review (in orange).
class StageStrip final : public QWidget {
    Q_OBJECT
public:
    explicit StageStrip(AppModel& model, QWidget* parent = nullptr);

    [[nodiscard]] QString statusText() const;
    [[nodiscard]] bool statusNeedsReview() const noexcept { return m_needsReview; }
    // How many bars are filled (1 for Lead to 5 for Stage 3).
    [[nodiscard]] int filledBars() const noexcept { return m_filled; }

protected:
    void changeEvent(QEvent* event) override;

private:
    class Bars;

    // Redraws only when the stages or the review flag changed, unless always.
    enum class Redraw { ifChanged, always };
    void refresh(Redraw redraw = Redraw::ifChanged);

    AppModel& m_model;
    Bars* m_bars;
    QList<QLabel*> m_titles;
    QLabel* m_status;
    int m_filled = 1;
    int m_current = 0;
    bool m_needsReview = false;
    std::optional<std::tuple<Stage, Stage, bool>> m_shown;
};

} // namespace norvail
