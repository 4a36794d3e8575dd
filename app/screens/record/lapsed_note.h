#pragma once

#include "core/presentation/lapse_marks.h"

#include <QWidget>
#include <optional>

class QLabel;

namespace norvail {

class TintedLabel;

// The small orange warning under a record entry whose quotes no longer hold: hidden without a
// mark, otherwise the triangle and the note's text, with the help as its tooltip.
class LapsedNote final : public QWidget {
    Q_OBJECT
public:
    explicit LapsedNote(QWidget* parent = nullptr);

    void setMark(std::optional<LapseMark> mark);
    [[nodiscard]] std::optional<LapseMark> mark() const noexcept { return m_mark; }
    [[nodiscard]] QString text() const;

protected:
    void changeEvent(QEvent* event) override;

private:
    void refreshIcon();

    std::optional<LapseMark> m_mark;
    QLabel* m_icon;
    TintedLabel* m_text;
};

} // namespace norvail
