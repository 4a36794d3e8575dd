/*
 * Builds a caption-over-editor field whose editor changes height with its wrapped text.
 * GrowingTextEdit recomputes a fixed height whenever the document size, the widget size or the
 * font changes. That height comes from the wrapped line count clamped to its bounds, and scrolling
 * turns on only past the maximum. LabeledField stacks a secondary label over such an editor and
 * re-emits each text change with the full plain text.
 */
#include "app/design/labeled_field.h"

#include "app/design/app_type.h"
#include "app/design/text_label.h"

#include <QAbstractTextDocumentLayout>
#include <QEvent>
#include <QLabel>
#include <QTextBlock>
#include <QTextLayout>
#include <QVBoxLayout>
#include <QtMath>

#include <algorithm>

namespace norvail {

static constexpr int fieldLabelSize = 12;
static constexpr int fieldSpacing = 6;
static constexpr int fieldMinimumLines = 1;
static constexpr int fieldMaximumLines = 4;

GrowingTextEdit::GrowingTextEdit(int minimumLines, int maximumLines, QWidget* parent)
    : TextEditor(parent)
    , m_minimumLines(minimumLines)
    , m_maximumLines(maximumLines)
{
    // Wrapping at the widget width makes the line count depend on the width, which is why
    // resizeEvent refits.
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Edits re-wrap the document and report it through documentSizeChanged; the call below sets a
    // height before any text arrives.
    connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
        [this] { fitHeight(); });
    fitHeight();
}

void GrowingTextEdit::resizeEvent(QResizeEvent* event)
{
    TextEditor::resizeEvent(event);
    fitHeight();
}

void GrowingTextEdit::changeEvent(QEvent* event)
{
    TextEditor::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        fitHeight();
}

void GrowingTextEdit::fitHeight()
{
    // The plain-text layout measures its document in wrapped lines, not pixels.
    int lines = 0;
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next())
        lines += std::max(1, block.lineCount());
    const int shown = std::clamp(lines, m_minimumLines, m_maximumLines);
    const QMargins margins = contentsMargins();
    // Example: 3 lines at lineSpacing 18, document margin 4, frame 1 and no contents margins give
    // 3 * 18 + 8 + 2 = 64.
    const int height = shown * fontMetrics().lineSpacing() + 2 * qCeil(document()->documentMargin())
        + 2 * frameWidth() + margins.top() + margins.bottom();
    m_visibleLines = shown;
    // The height is set only when it differs, so a resize that keeps the height does not set it
    // again and cause another resize.
    if (height != this->height() || minimumHeight() != height)
        setFixedHeight(height);
    setVerticalScrollBarPolicy(
        lines > m_maximumLines ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
}

LabeledField::LabeledField(const QString& label, QWidget* parent)
    : QWidget(parent)
    , m_label(
          textLabel(label, AppType::body(fieldLabelSize), secondaryStyleRole, WordWrap::off, this))
    , m_editor(new GrowingTextEdit(fieldMinimumLines, fieldMaximumLines, this))
{
    m_editor->setPlaceholderText(QStringLiteral("Not yet known"));
    m_editor->setFont(AppType::body());
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(fieldSpacing);
    column->addWidget(m_label);
    column->addWidget(m_editor);
    // Every edit, including one made through setText, emits the whole plain text.
    connect(m_editor, &QPlainTextEdit::textChanged, this, [this] { Q_EMIT textChanged(text()); });
}

QString LabeledField::text() const
{
    return m_editor->toPlainText();
}

void LabeledField::setText(const QString& text)
{
    // An equal text returns before setPlainText, which would reset the cursor and emit
    // textChanged.
    if (text == m_editor->toPlainText())
        return;
    m_editor->setPlainText(text);
}

} // namespace norvail

#include "moc_labeled_field.cpp"
