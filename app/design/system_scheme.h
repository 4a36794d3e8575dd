#pragma once

#include "app/design/palette.h"

#include <QDBusConnection>
#include <QObject>

class QDBusPendingCallWatcher;
class QDBusVariant;

namespace norvail {

// The desktop's light or dark preference, which the "system" appearance and window-icon choices
// follow. `changed` fires only when the preference actually changes.
class SystemScheme : public QObject {
    Q_OBJECT
public:
    [[nodiscard]] bool dark() const noexcept { return m_scheme == ColorScheme::dark; }
    [[nodiscard]] ColorScheme scheme() const noexcept { return m_scheme; }

Q_SIGNALS:
    void changed(bool dark);

protected:
    explicit SystemScheme(ColorScheme initial, QObject* parent = nullptr);
    void setScheme(ColorScheme scheme);

private:
    ColorScheme m_scheme;
};

// The scheme of the initial application palette: dark when its Window colour is dark.
[[nodiscard]] ColorScheme paletteScheme();

// The preference as the desktop portal's settings interface reports it ("color-scheme" in
// "org.freedesktop.appearance": 1 is dark, anything else light), read once without blocking and
// followed through its change signal. Without a bus or a portal, and until the portal answers,
// the initial application palette decides.
class PortalSystemScheme final : public SystemScheme {
    Q_OBJECT
public:
    explicit PortalSystemScheme(
        QDBusConnection bus = QDBusConnection::sessionBus(), QObject* parent = nullptr);

private Q_SLOTS:
    // QtDBus delivers bus signals only to slots named by signature.
    void settingChanged(const QString& group, const QString& key, const QDBusVariant& value);

private:
    void readAnswered(QDBusPendingCallWatcher* watcher);

    QDBusConnection m_bus;
    bool m_changeSeen = false;
};

} // namespace norvail
