/*
 * Builds the card parts by handing each one to the design's textLabel, actionButton, fonts and
 * tints. Each function creates a new widget under the given parent and returns it.
 */
#include "app/design/card.h"

#include "app/design/app_type.h"
#include "app/design/metrics.h"
#include "app/design/plain_text.h"
#include "app/design/surface.h"
#include "app/design/text_label.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace norvail::CardWidgets {

Surface* cardIn(QWidget* owner)
{
    auto* outer = new QVBoxLayout(owner);
    // No margins, so the card covers the owner's whole area.
    outer->setContentsMargins(0, 0, 0, 0);
    auto* card = new Surface(owner);
    outer->addWidget(card);
    return card;
}

QLabel* headingLabel(const QString& text, QWidget* parent)
{
    return textLabel(text, TextRole::sectionTitle(), QPalette::WindowText, WordWrap::off, parent);
}

QLabel* secondaryLabel(const QString& text, int size, QWidget* parent)
{
    return textLabel(text, AppType::body(size), secondaryStyleRole, WordWrap::on, parent);
}

QLabel* tintedLabel(const QString& text, int size, Tint color, QWidget* parent, bool bold)
{
    // Bold maps to DemiBold, the weight the bundled semibold file supplies.
    auto* label = textLabel(text, AppType::body(size, bold ? QFont::DemiBold : QFont::Normal),
        QPalette::WindowText, WordWrap::on, parent);
    tint(*label, color);
    return label;
}

QPushButton* button(const QString& text, ButtonKind kind, const QString& name, QWidget* parent)
{
    return actionButton(text, kind, name, parent);
}

QWidget* titled(const QString& title, QWidget* control, int size, QWidget* parent)
{
    auto* box = new QWidget(parent);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    auto* label = textLabel(title, AppType::body(size), QPalette::WindowText, WordWrap::off, box);
    // The buddy makes the label's mnemonic move focus to the control.
    label->setBuddy(control);
    // The control is moved into the box, which then owns it.
    control->setParent(box);
    control->setAccessibleName(title);
    row->addWidget(label);
    row->addWidget(control);
    // Maximum width keeps the box at its hint instead of stretching across a row.
    box->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
    return box;
}

} // namespace norvail::CardWidgets
