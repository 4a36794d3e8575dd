/*
 * Builds the recurring pieces of the after-call sections and sheets: wrapping labels, a card that
 * fills a section, and a sheet's modal column with its closing row of buttons. Every helper
 * parents what it creates to the widget or sheet it is given, so Qt deletes those widgets together
 * with it.
 */
#include "app/screens/after_call/section_widgets.h"

#include "app/design/palette.h"
#include "app/design/surface.h"
#include "app/screens/coach/plain_text.h"

#include <QDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace norvail {

TintedLabel* wrappedLabel(const QString& text, const QFont& font, Tint tint, QWidget* parent)
{
    auto* label = new TintedLabel(text, font, tint, parent);
    label->setWrapping(true);
    return label;
}

QLabel* selectableLabel(const QString& text, const QFont& font, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    // Plain text keeps any markup characters in the text from being rendered as rich text. Only
    // the mouse can select, so the label does not take keyboard focus for selection.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setFont(font);
    return label;
}

void setTextIfChanged(QAbstractButton& button, const QString& text)
{
    // Comparing first lets callers run this on every refresh; an equal text leaves the button
    // untouched.
    if (button.text() != text)
        button.setText(text);
}

Surface* sectionCard(QWidget& section, int spacing)
{
    // Zero margins make the single card cover the whole of `section`.
    auto* outer = new QVBoxLayout(&section);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* surface = new Surface(&section);
    outer->addWidget(surface);
    surface->contentLayout()->setSpacing(spacing);
    return surface;
}

QVBoxLayout* sheetColumn(QDialog& sheet, const QString& name, int width, int padding, int spacing)
{
    sheet.setObjectName(name);
    // Window-modal blocks only the parent window. Because the sheet deletes itself on close,
    // callers keep it through a guarded pointer rather than a raw one.
    sheet.setWindowModality(Qt::WindowModal);
    sheet.setAttribute(Qt::WA_DeleteOnClose);
    sheet.setFixedWidth(width);
    auto* column = new QVBoxLayout(&sheet);
    column->setContentsMargins(padding, padding, padding, padding);
    column->setSpacing(spacing);
    return column;
}

std::pair<QPushButton*, QPushButton*> sheetButtons(QDialog& sheet, QVBoxLayout& column,
    const QString& cancelText, const QString& cancelName, const QString& actionText,
    const QString& actionName)
{
    // The row starts without a parent; adding it to `column` below gives it one.
    auto* row = new QHBoxLayout;
    auto* cancel = actionButton(cancelText, ButtonKind::secondary, cancelName, &sheet);
    auto* action = actionButton(actionText, ButtonKind::primary, actionName, &sheet);
    row->addWidget(cancel);
    row->addStretch();
    row->addWidget(action);
    column.addLayout(row);
    // Only cancel is wired here; the action's click is left to the caller, which gets the button
    // back in the returned pair.
    QObject::connect(cancel, &QPushButton::clicked, &sheet, &QDialog::reject);
    return { cancel, action };
}

} // namespace norvail
