#pragma once

#include "app/design/palette.h"

#include <QColor>
#include <QString>
#include <QWidget>

#include <optional>

namespace norvail {

// A short status in a capsule: the text in the body face at 11 medium, padded 10 by 5, in its
// colour over the same colour at 10 % opacity. The colour is that of its tint in the scheme the
// pill is drawn in; without a tint it is the secondary foreground.
class StatusPill : public QWidget {
    Q_OBJECT
public:
    explicit StatusPill(const QString& text = {}, std::optional<Tint> tint = std::nullopt,
        QWidget* parent = nullptr);

    void setText(const QString& text);
    [[nodiscard]] const QString& text() const noexcept { return m_text; }
    void setTint(std::optional<Tint> tint);
    // The colour the pill draws in now.
    [[nodiscard]] QColor effectiveColor() const;

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QString m_text;
    std::optional<Tint> m_tint;
};

} // namespace norvail
