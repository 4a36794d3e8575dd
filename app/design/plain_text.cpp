/*
 * Converts and wraps text so Qt shows it exactly as written, and colours widget text by tint. tint
 * keeps the chosen Tint in a dynamic property. Its first call also installs a scheme follower that
 * reads that property back on every scheme change, so a later call only rewrites the property and
 * repaints at once.
 */
#include "app/design/plain_text.h"

#include "app/design/scheme_follower.h"

#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QWidget>

namespace norvail {

QString qtext(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QString isolated(const QString& name)
{
    static constexpr QChar firstStrongIsolate(0x2068);
    static constexpr QChar popDirectionalIsolate(0x2069);
    return firstStrongIsolate + name + popDirectionalIsolate;
}

QString plainToolTip(const QString& text)
{
    // For example "a<b" becomes "<qt>a&lt;b</qt>", which shows as "a<b". An empty text gives a
    // null string, which removes the tip.
    return text.isEmpty() ? QString() : QStringLiteral("<qt>%1</qt>").arg(text.toHtmlEscaped());
}

void setPlainToolTip(QWidget& widget, const QString& text)
{
    widget.setToolTip(plainToolTip(text));
}

QString menuEntryText(const QString& text)
{
    // "R&D" becomes "R&&D", which the menu draws as "R&D".
    return QString(text).replace(QLatin1Char('&'), QStringLiteral("&&"));
}

void setTextIfChanged(QLabel& label, const QString& text)
{
    if (label.text() != text)
        label.setText(text);
}

QPushButton* actionButton(
    const QString& text, ButtonKind kind, const QString& name, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    setButtonKind(*button, kind);
    button->setObjectName(name);
    return button;
}

static constexpr char tintProperty[] = "norvailTint";
static constexpr char tintFollowedProperty[] = "norvailTintFollowed";

static void applyTint(QWidget& widget, const Palette& colors)
{
    const QColor color = colors.color(static_cast<Tint>(widget.property(tintProperty).toInt()));
    QPalette palette = widget.palette();
    // When the colours already match, setPalette and the palette change it would send are both
    // skipped.
    if (palette.color(QPalette::WindowText) == color
        && palette.color(QPalette::ButtonText) == color)
        return;
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::ButtonText, color);
    palette.setColor(QPalette::Text, color);
    widget.setPalette(palette);
}

void tint(QWidget& widget, Tint tint)
{
    widget.setProperty(tintProperty, static_cast<int>(tint));
    // The flag means a follower already exists. Without it, each call would add one more follower.
    if (widget.property(tintFollowedProperty).toBool()) {
        applyTint(widget, Palette::of(widget));
        return;
    }
    widget.setProperty(tintFollowedProperty, true);
    followScheme(widget, [&widget](const Palette& colors) { applyTint(widget, colors); });
}

} // namespace norvail
