/*
 * Builds a plain-text, non-interactive QLabel coloured by a palette role, with word wrap on
 * request.
 */
#include "app/design/text_label.h"

#include <QLabel>

namespace norvail {

QLabel* textLabel(const QString& text, const QFont& font, QPalette::ColorRole role, WordWrap wrap,
    QWidget* parent)
{
    auto* label = new QLabel(parent); // owned by `parent`, or by the layout it joins
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    label->setForegroundRole(role);
    label->setWordWrap(wrap == WordWrap::on);
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    // A wrapping label gets a Minimum vertical policy, so a layout never squeezes it below the
    // height of its wrapped text.
    if (wrap == WordWrap::on)
        label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    label->setText(text);
    return label;
}

} // namespace norvail
