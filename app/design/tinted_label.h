#pragma once

#include "app/design/palette.h"

#include <QLabel>

namespace norvail {

// A plain-text label drawn in one Palette colour (at an opacity) of the scheme it is shown in,
// following scheme changes. `setText` leaves an equal text untouched.
class TintedLabel : public QLabel {
    Q_OBJECT
public:
    TintedLabel(const QString& text, const QFont& font, Tint tint, QWidget* parent = nullptr);

    void setTint(Tint tint, qreal opacity = 1.0);
    [[nodiscard]] Tint tint() const noexcept { return m_tint; }
    [[nodiscard]] qreal opacity() const noexcept { return m_opacity; }
    // The colour the text is drawn in now.
    [[nodiscard]] QColor textColor() const;
    void setText(const QString& text);
    void setWrapping(bool wrap);

protected:
    void changeEvent(QEvent* event) override;

private:
    void applyTint();

    Tint m_tint;
    qreal m_opacity = 1.0;
    bool m_applying = false;
};

} // namespace norvail
