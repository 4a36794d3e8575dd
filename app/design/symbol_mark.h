#pragma once

#include "app/design/palette.h"
#include "app/design/symbol.h"

#include <QLabel>

namespace norvail {

// A symbol alone, `size` logical pixels square, drawn in the colour its tint has in the scheme
// it is shown in, and drawn again when the scheme changes. The property "symbol" holds the
// system name of the symbol shown.
class SymbolMark final : public QLabel {
    Q_OBJECT
public:
    SymbolMark(Symbol symbol, int size, Tint tint, QWidget* parent = nullptr);

    void setSymbol(Symbol symbol);
    void setTint(Tint tint);
    [[nodiscard]] Symbol symbol() const noexcept { return m_symbol; }
    [[nodiscard]] Tint tint() const noexcept { return m_tint; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void draw();

    Symbol m_symbol;
    int m_size;
    Tint m_tint;
};

} // namespace norvail
