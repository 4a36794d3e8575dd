/*
 * Tests PortalSystemScheme against a fake portal Settings object exported on a second session-bus
 * connection named fake-portal. The object is registered once, but the portal's well-known name is
 * claimed per test by servePortal and released in cleanup, so a test that doesn't claim it sees no
 * portal. The scheme under test uses the default session connection and starts from the
 * application palette. It emits changed once a Read answer or a matching SettingChanged signal
 * moves it. The tests need a session bus, such as one from dbus-run-session.
 */
#include "app/design/system_scheme.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QPalette>
#include <QSignalSpy>
#include <QTest>

#include <optional>

using namespace norvail;

namespace {

// A stand-in for the desktop portal's settings interface, served from its own connection.
class FakePortalSettings final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    // What Read answers; nothing answers with an error, as a portal without the key does.
    std::optional<QVariant> answer;

public Q_SLOTS:
    // The trailing QDBusMessage parameter makes QtDBus pass in the incoming call. With no answer
    // set, or any other group or key, the reply is marked delayed and a NotFound error is sent
    // through the fake-portal connection instead, so the empty return value is never sent.
    QDBusVariant Read(const QString& group, const QString& key, const QDBusMessage& message)
    {
        if (!answer || group != QStringLiteral("org.freedesktop.appearance")
            || key != QStringLiteral("color-scheme")) {
            message.setDelayedReply(true);
            QDBusConnection::connectToBus(
                QDBusConnection::SessionBus, QStringLiteral("fake-portal"))
                .send(message.createErrorReply(
                    QStringLiteral("org.freedesktop.portal.Error.NotFound"),
                    QStringLiteral("Requested setting not found")));
            return {};
        }
        // QDBusVariant makes the reply a variant around the answer, and that answer may itself
        // hold another variant.
        return QDBusVariant(*answer);
    }
};

} // namespace

static constexpr char portalPath[] = "/org/freedesktop/portal/desktop";

// Gives a variant nested one level deeper, as the row "1 wrapped twice" needs.
static QVariant wrapped(const QVariant& value)
{
    return QVariant::fromValue(QDBusVariant(value));
}

class PortalSystemSchemeTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        m_portalBus = QDBusConnection::connectToBus(
            QDBusConnection::SessionBus, QStringLiteral("fake-portal"));
        QVERIFY2(m_portalBus.isConnected(), "the test runs inside dbus-run-session");
        QVERIFY(m_portalBus.registerObject(
            QString::fromLatin1(portalPath), &m_portal, QDBusConnection::ExportAllSlots));
    }

    void init()
    {
        // Each test starts from a light palette and no answer, so Read replies NotFound until a
        // test sets one.
        QApplication::setPalette(QPalette(Qt::white));
        m_portal.answer.reset();
    }

    void cleanup()
    {
        // Releasing the name means the next test has no portal unless it calls servePortal; the
        // result is ignored, so a test that never claimed the name passes here too.
        m_portalBus.unregisterService(QStringLiteral("org.freedesktop.portal.Desktop"));
    }

    void readAnswer_data()
    {
        QTest::addColumn<QVariant>("answer");
        QTest::addColumn<bool>("dark");
        // Read wraps the value in one variant beyond the one on the wire.
        QTest::newRow("uint 1") << QVariant(1u) << true;
        QTest::newRow("int 1") << QVariant(1) << true;
        QTest::newRow("1 wrapped twice") << wrapped(QVariant(1u)) << true;
        QTest::newRow("0, no preference") << QVariant(0u) << false;
        QTest::newRow("2, prefer light") << QVariant(2u) << false;
        QTest::newRow("7, unknown") << QVariant(7u) << false;
        QTest::newRow("a string") << QVariant(QStringLiteral("1")) << false;
    }

    void readAnswer()
    {
        QFETCH(QVariant, answer);
        QFETCH(bool, dark);
        // Start from the opposite, so the answer must move the scheme.
        QApplication::setPalette(QPalette(dark ? Qt::white : Qt::black));
        m_portal.answer = answer;
        servePortal();
        PortalSystemScheme scheme(QDBusConnection::sessionBus());
        // Before the reply is handled, dark() still follows the palette set above.
        QCOMPARE(scheme.dark(), !dark);
        QSignalSpy changes(&scheme, &SystemScheme::changed);
        QVERIFY(changes.wait(30'000));
        // Exactly one change, carrying the new value as its argument.
        QCOMPARE(changes.size(), 1);
        QCOMPARE(changes.first().first().toBool(), dark);
        QCOMPARE(scheme.dark(), dark);
    }

    void noReplyKeepsThePaletteScheme_data()
    {
        QTest::addColumn<bool>("portal");
        QTest::newRow("portal without the setting") << true;
        QTest::newRow("no portal") << false;
    }

    void noReplyKeepsThePaletteScheme()
    {
        QFETCH(bool, portal);
        QApplication::setPalette(QPalette(Qt::black));
        if (portal)
            servePortal();
        PortalSystemScheme scheme(QDBusConnection::sessionBus());
        QSignalSpy changes(&scheme, &SystemScheme::changed);
        // Once this Read is answered, the scheme's own Read has been answered too, whether with
        // NotFound or with no service at all.
        awaitEarlierReads();
        QCOMPARE(changes.size(), 0);
        QVERIFY(scheme.dark());
    }

    void noBusFollowsThePalette()
    {
        const QDBusConnection none = QDBusConnection::connectToBus(
            QStringLiteral("unix:path=/nonexistent/bus"), QStringLiteral("none"));
        QVERIFY(!none.isConnected());
        QApplication::setPalette(QPalette(Qt::black));
        // With no connection the scheme follows the palette at the moment it is built, for both
        // black and white.
        QVERIFY(PortalSystemScheme(none).dark());
        QApplication::setPalette(QPalette(Qt::white));
        QVERIFY(!PortalSystemScheme(none).dark());
    }

    void followsChangesOfItsKeyOnly()
    {
        m_portal.answer = QVariant(0u);
        servePortal();
        PortalSystemScheme scheme(QDBusConnection::sessionBus());
        awaitEarlierReads();
        QVERIFY(!scheme.dark());
        QSignalSpy changes(&scheme, &SystemScheme::changed);

        // Only the third signal has the portal's group and key, so the first two must be ignored;
        // in-order delivery means both were handled before it.
        emitSettingChanged(QStringLiteral("org.freedesktop.appearance"),
            QStringLiteral("accent-color"), QVariant(1u));
        emitSettingChanged(QStringLiteral("org.gnome.desktop.interface"),
            QStringLiteral("color-scheme"), QVariant(1u));
        emitSettingChanged(QStringLiteral("org.freedesktop.appearance"),
            QStringLiteral("color-scheme"), QVariant(1u));
        QVERIFY(changes.wait(30'000));
        QCOMPARE(changes.size(), 1);
        QVERIFY(scheme.dark());

        // The same value again changes nothing; back to light changes once more.
        emitSettingChanged(QStringLiteral("org.freedesktop.appearance"),
            QStringLiteral("color-scheme"), QVariant(1u));
        // Repeating 1 leaves the scheme dark, so only this switch to 2 should emit.
        emitSettingChanged(QStringLiteral("org.freedesktop.appearance"),
            QStringLiteral("color-scheme"), QVariant(2u));
        QVERIFY(changes.wait(30'000));
        QCOMPARE(changes.size(), 2);
        QCOMPARE(changes.last().first().toBool(), false);
    }

private:
    void servePortal()
    {
        // Claiming the well-known name on the fake connection routes calls for that name to
        // m_portal.
        QVERIFY(m_portalBus.registerService(QStringLiteral("org.freedesktop.portal.Desktop")));
    }

    void emitSettingChanged(const QString& group, const QString& key, const QVariant& value)
    {
        QDBusMessage signal = QDBusMessage::createSignal(QString::fromLatin1(portalPath),
            QStringLiteral("org.freedesktop.portal.Settings"), QStringLiteral("SettingChanged"));
        // The value travels wrapped in a variant, as the portal's signal carries it.
        signal << group << key << QVariant::fromValue(QDBusVariant(value));
        QVERIFY(m_portalBus.send(signal));
    }

    // Sends one more Read on the session connection and waits for its answer. Answers come back
    // in the order of the calls and are handled in that order, so every earlier Read has been
    // handled by then.
    static void awaitEarlierReads()
    {
        QDBusMessage read = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.portal.Desktop"), QString::fromLatin1(portalPath),
            QStringLiteral("org.freedesktop.portal.Settings"), QStringLiteral("Read"));
        read << QStringLiteral("org.freedesktop.appearance") << QStringLiteral("color-scheme");
        QDBusPendingCallWatcher watcher(QDBusConnection::sessionBus().asyncCall(read));
        QSignalSpy answered(&watcher, &QDBusPendingCallWatcher::finished);
        // finished fires for an error reply as well, so this waits correctly whether or not a
        // portal is served.
        QVERIFY(answered.wait(30'000));
    }

    FakePortalSettings m_portal;
    // An empty name refers to no open connection until initTestCase opens the fake-portal one.
    QDBusConnection m_portalBus { QString() };
};

QTEST_MAIN(PortalSystemSchemeTest)
#include "portal_system_scheme_test.moc"
