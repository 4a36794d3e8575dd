#pragma once

#include "app/design/symbol.h"
#include "app/design/tinted_label.h"

#include <QWidget>

class QLabel;

namespace norvail {

// A symbol beside a plain-text label, both drawn in one Palette colour of the scheme they are
// shown in; the symbol stands on the first line of the text and the text wraps onto as many
// lines as it needs. The property "symbol" holds the system name of the symbol shown.
class SymbolLabel final : public QWidget {
    Q_OBJECT
public:
    SymbolLabel(Symbol symbol, int symbolSize, const QString& text, const QFont& font, Tint tint,
        QWidget* parent = nullptr);

    [[nodiscard]] QString text() const;
    // An equal text leaves the label untouched.
    void setText(const QString& text);
    void setTint(Tint tint);
    void setSymbol(Symbol symbol);
    [[nodiscard]] Symbol symbol() const noexcept { return m_symbol; }
    [[nodiscard]] TintedLabel* label() const noexcept { return m_text; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void drawSymbol();

    Symbol m_symbol;
    int m_symbolSize;
    QLabel* m_icon;
    TintedLabel* m_text;
};

} // namespace norvail
