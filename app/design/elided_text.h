#pragma once

#include <QFont>
#include <QStringList>
#include <QWidget>

#include <limits>
#include <optional>

namespace norvail {

// The lines `text` takes in `font` at `width` when at most `maximumLines` may show: wrapped at
// word boundaries (anywhere inside a word too long for a line), and, when more lines would be
// needed, the last one cut at a grapheme-cluster boundary and ended with "…".
[[nodiscard]] QStringList elidedLines(
    const QString& text, const QFont& font, qreal width, int maximumLines);

// Plain text drawn in at most a number of lines, the last ending in "…" when the text is longer.
// The text is laid out in its own direction (a Hebrew name reads right to left, its punctuation
// included) and starts at the widget's leading edge, where the heading above it starts, whatever
// its direction.
class ElidedText : public QWidget {
    Q_OBJECT
public:
    // As a maximum: the text wraps onto as many lines as it needs and is never cut.
    static constexpr int everyLine = std::numeric_limits<int>::max();

    explicit ElidedText(const QString& text = {}, int maximumLines = 1, QWidget* parent = nullptr);

    void setText(const QString& text);
    [[nodiscard]] const QString& text() const noexcept { return m_text; }
    void setMaximumLines(int maximumLines);
    // The lines drawn at the current width.
    [[nodiscard]] QStringList shownLines() const;

    [[nodiscard]] bool hasHeightForWidth() const override { return true; }
    [[nodiscard]] int heightForWidth(int width) const override;
    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // The lines of the last paint, kept until the text, the width or the font changes.
    struct LineCache {
        int width;
        QFont font;
        QStringList lines;
    };

    QString m_text;
    int m_maximumLines;
    mutable std::optional<LineCache> m_cache;
};

} // namespace norvail
