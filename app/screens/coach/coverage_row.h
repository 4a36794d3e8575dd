#pragma once

#include "core/record/enumerations.h"

#include <QWidget>

class QLabel;

namespace norvail {

class AppModel;

// One discovery checkpoint and how well the draft record covers it: a mark, the checkpoint's
// title and the coverage in one word. Read by accessibility as one element.
class CoverageRow final : public QWidget {
    Q_OBJECT
public:
    CoverageRow(AppModel& model, Checkpoint checkpoint, QWidget* parent = nullptr);

    [[nodiscard]] Coverage coverage() const noexcept { return m_coverage; }
    [[nodiscard]] QString word() const;
    // The system name of the mark's symbol ("circle.dotted", …).
    [[nodiscard]] QString markName() const noexcept { return m_markName; }
    [[nodiscard]] QColor markColor() const noexcept { return m_markColor; }

protected:
    void changeEvent(QEvent* event) override;

private:
    enum class Redraw { ifChanged, always };
    void refresh(Redraw redraw = Redraw::ifChanged);

    AppModel& m_model;
    Checkpoint m_checkpoint;
    QLabel* m_mark;
    QLabel* m_title;
    QLabel* m_word;
    Coverage m_coverage = Coverage::missing;
    QString m_markName;
    QColor m_markColor;
};

} // namespace norvail
