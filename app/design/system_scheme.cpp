/*
 * Tracks the desktop's light or dark preference. The base class holds the current scheme and emits
 * changed only when setScheme receives a different value. The portal subclass starts from the
 * application palette, subscribes to the portal's SettingChanged signal and then sends one
 * asynchronous Read. Whichever brings a value decides, except that a Read answer arriving after a
 * change signal is dropped. Both paths turn the portal's value into a scheme through
 * schemeOfPortalValue.
 */
#include "app/design/system_scheme.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QPalette>

namespace norvail {

static constexpr char portalService[] = "org.freedesktop.portal.Desktop";
static constexpr char portalPath[] = "/org/freedesktop/portal/desktop";
static constexpr char settingsInterface[] = "org.freedesktop.portal.Settings";
static constexpr char appearanceGroup[] = "org.freedesktop.appearance";
static constexpr char colorSchemeKey[] = "color-scheme";

SystemScheme::SystemScheme(ColorScheme initial, QObject* parent)
    : QObject(parent)
    , m_scheme(initial)
{
}

void SystemScheme::setScheme(ColorScheme scheme)
{
    if (scheme == m_scheme)
        return;
    m_scheme = scheme;
    Q_EMIT changed(dark());
}

ColorScheme paletteScheme()
{
    // A Window colour with lightness below 0.5 counts as dark; exactly 0.5 counts as light.
    return QGuiApplication::palette().color(QPalette::Window).lightnessF() < 0.5
        ? ColorScheme::dark
        : ColorScheme::light;
}

// The portal's value: 1 (prefer dark) is dark; 0 (no preference), 2 (prefer light) and anything
// that is not a number are light. Read wraps the value in one more variant than the signal does.
static ColorScheme schemeOfPortalValue(QVariant value)
{
    // At most four QDBusVariant layers are unwrapped; a value nested deeper stays wrapped, is not
    // a number below, and so reads as light.
    for (int depth = 0; depth < 4 && value.metaType() == QMetaType::fromType<QDBusVariant>();
         ++depth)
        value = value.value<QDBusVariant>().variant();
    const QMetaType type = value.metaType();
    const bool number = type == QMetaType::fromType<uint>() || type == QMetaType::fromType<int>();
    // Only a uint or int equal to 1 gives dark; a string "1" or a double 1.0 gives light.
    return number && value.toUInt() == 1 ? ColorScheme::dark : ColorScheme::light;
}

PortalSystemScheme::PortalSystemScheme(QDBusConnection bus, QObject* parent)
    : SystemScheme(paletteScheme(), parent)
    , m_bus(std::move(bus))
{
    // Without a connected bus no subscription or request is made, so the palette scheme stays for
    // the object's lifetime.
    if (!m_bus.isConnected())
        return;
    // QtDBus connects bus signals by slot signature only.
    m_bus.connect(QString::fromLatin1(portalService), QString::fromLatin1(portalPath),
        QString::fromLatin1(settingsInterface), QStringLiteral("SettingChanged"), this,
        SLOT(settingChanged(QString, QString, QDBusVariant)));

    QDBusMessage read = QDBusMessage::createMethodCall(QString::fromLatin1(portalService),
        QString::fromLatin1(portalPath), QString::fromLatin1(settingsInterface),
        QStringLiteral("Read"));
    read << QString::fromLatin1(appearanceGroup) << QString::fromLatin1(colorSchemeKey);
    // The watcher is parented to this object, so a call that is never answered is cleaned up with
    // it.
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(read), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, &PortalSystemScheme::readAnswered);
}

void PortalSystemScheme::readAnswered(QDBusPendingCallWatcher* watcher)
{
    // deleteLater, not delete: the watcher is the sender of the finished signal being handled, and
    // its reply is still read below.
    watcher->deleteLater();
    const QDBusMessage reply = watcher->reply();
    // A change signal that came first is newer than this answer; no portal keeps the fallback.
    if (m_changeSeen || reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return;
    setScheme(schemeOfPortalValue(reply.arguments().constFirst()));
}

void PortalSystemScheme::settingChanged(
    const QString& group, const QString& key, const QDBusVariant& value)
{
    if (group != QLatin1String(appearanceGroup) || key != QLatin1String(colorSchemeKey))
        return;
    // Set before setScheme, so a Read answer still on its way is ignored even when this value
    // equals the current scheme.
    m_changeSeen = true;
    setScheme(schemeOfPortalValue(value.variant()));
}

} // namespace norvail

#include "moc_system_scheme.cpp"
