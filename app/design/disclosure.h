#pragma once

#include "app/design/palette.h"

#include <QPushButton>
#include <QWidget>

class QFont;
class QHBoxLayout;
class QPainter;
class QRectF;
class QVBoxLayout;
class QVariantAnimation;

namespace norvail {

class TintedLabel;

// Draws the chevron of a disclosure or a menu centred in `box`: pointing along `direction`'s
// reading order at `turn` 0, down at `turn` 1, in between while it turns.
void drawChevron(QPainter& painter, const QRectF& box, qreal turn, const QColor& color,
    Qt::LayoutDirection direction);

// The sign that a group opens: a chevron pointing along the reading direction while the group is
// closed, turned a quarter to point down while it is open. It turns in a short animation while
// shown and at once while hidden. Drawn in the colour `tint` stands for in its scheme.
class DisclosureChevron final : public QWidget {
    Q_OBJECT
public:
    DisclosureChevron(int size, Tint tint, QWidget* parent = nullptr);

    void setExpanded(bool expanded);
    [[nodiscard]] bool expanded() const noexcept { return m_expanded; }
    // How far the chevron has turned: 0 closed, 1 open.
    [[nodiscard]] qreal turn() const noexcept { return m_turn; }
    void setLook(int size, Tint tint);
    [[nodiscard]] Tint tint() const noexcept { return m_tint; }
    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QVariantAnimation* m_animation;
    int m_size;
    Tint m_tint;
    bool m_expanded = false;
    qreal m_turn = 0;
};

// The flat button that heads a group which opens and closes: its whole rectangle is the button,
// a chevron sits at its leading edge, and the caller adds the rest of the heading (a title,
// counts) to `row()`. It only shows the state; its owner keeps it and calls `setExpanded`.
class DisclosureButton final : public QPushButton {
    Q_OBJECT
public:
    DisclosureButton(const QString& accessibleName, int chevronSize, Tint chevronTint,
        QWidget* parent = nullptr);

    [[nodiscard]] QHBoxLayout& row() const noexcept { return *m_row; }
    [[nodiscard]] DisclosureChevron& chevron() const noexcept { return *m_chevron; }
    void setExpanded(bool expanded);
    [[nodiscard]] bool expanded() const noexcept { return m_chevron->expanded(); }
    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;

private:
    QHBoxLayout* m_row;
    DisclosureChevron* m_chevron;
};

// The chevron size that goes with a heading in `font`.
[[nodiscard]] int chevronSizeFor(const QFont& font);

// A titled group whose content shows only while it is expanded; pressing the title, or the
// chevron before it, toggles it.
class Disclosure : public QWidget {
    Q_OBJECT
public:
    explicit Disclosure(const QString& title, QWidget* parent = nullptr);

    // The content shown while expanded; the disclosure takes ownership.
    void setContent(QWidget* content);
    [[nodiscard]] bool expanded() const noexcept { return m_expanded; }
    void setExpanded(bool expanded);
    [[nodiscard]] QString title() const;
    // The title's font and colour; the chevron takes the same colour and a size to match.
    void setTitleLook(const QFont& font, Tint tint);
    [[nodiscard]] DisclosureButton* toggle() const noexcept { return m_toggle; }

Q_SIGNALS:
    void expandedChanged(bool expanded);

private:
    DisclosureButton* m_toggle;
    TintedLabel* m_title;
    QVBoxLayout* m_column;
    QWidget* m_content = nullptr;
    bool m_expanded = false;
};

} // namespace norvail
