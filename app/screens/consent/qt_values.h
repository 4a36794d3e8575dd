#pragma once

#include "app/design/plain_text.h"
#include "core/clock/clock.h"

#include <QDateTime>
#include <QString>
#include <string>
#include <string_view>

// Conversions between the core's values and Qt's, for the consent and settings cards.
namespace norvail::CardWidgets {

[[nodiscard]] inline QString qs(std::string_view text)
{
    return qtext(text);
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

} // namespace norvail::CardWidgets
