#pragma once

#include "app/design/app_type.h"
#include "app/design/norvail_style.h"
#include "app/design/palette.h"
#include "app/design/surface.h"
#include "app/design/text_label.h"
#include "core/clock/clock.h"
#include "core/json/json_coding.h"
#include "core/text/text.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QString>
#include <QVBoxLayout>
#include <QWidget>
#include <string>
#include <string_view>

// Small pieces the consent and settings cards share.
namespace norvail::CardWidgets {

[[nodiscard]] inline QString qs(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

[[nodiscard]] inline std::string utf8(const QString& text)
{
    return text.toUtf8().toStdString();
}

[[nodiscard]] inline QDateTime toDateTime(Date date)
{
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>((date + unixEpochOffset) * 1000.0));
}

[[nodiscard]] inline Date fromDateTime(const QDateTime& time)
{
    return static_cast<double>(time.toMSecsSinceEpoch()) / 1000.0 - unixEpochOffset;
}

// A label in the body face drawn in a fixed colour (orange, green) instead of a palette role.
[[nodiscard]] inline QLabel* tintedLabel(
    const QString& text, int size, const QColor& color, QWidget* parent, bool bold = false)
{
    auto* label = textLabel(text, AppType::body(size, bold ? QFont::DemiBold : QFont::Normal),
        QPalette::WindowText, WordWrap::on, parent);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    return label;
}

[[nodiscard]] inline QLabel* secondaryLabel(const QString& text, int size, QWidget* parent)
{
    return textLabel(text, AppType::body(size), secondaryStyleRole, WordWrap::on, parent);
}

[[nodiscard]] inline QLabel* headingLabel(const QString& text, QWidget* parent)
{
    return textLabel(text, AppType::heading(28), QPalette::WindowText, WordWrap::off, parent);
}

[[nodiscard]] inline QPushButton* button(
    const QString& text, ButtonKind kind, const QString& name, QWidget* parent)
{
    auto* made = new QPushButton(text, parent);
    setButtonKind(*made, kind);
    made->setObjectName(name);
    return made;
}

// A control with its title on its left in the body face at `size`, no wider than the two need:
// the title also names the control to assistive technology.
[[nodiscard]] inline QWidget* titled(
    const QString& title, QWidget* control, int size, QWidget* parent)
{
    auto* box = new QWidget(parent);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    auto* label = textLabel(title, AppType::body(size), QPalette::WindowText, WordWrap::off, box);
    label->setBuddy(control);
    control->setParent(box);
    control->setAccessibleName(title);
    row->addWidget(label);
    row->addWidget(control);
    box->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
    return box;
}

// A card filling `owner`, which lays out nothing else.
[[nodiscard]] inline Surface* cardIn(QWidget* owner)
{
    auto* outer = new QVBoxLayout(owner);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* card = new Surface(owner);
    outer->addWidget(card);
    return card;
}

} // namespace norvail::CardWidgets
