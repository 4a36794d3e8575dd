#include "app/shell/instance_guard.h"
#include "app/shell/platform_choice.h"
#include "tests/support/qt/qt_test_registry.h"
#include "tests/support/temporary_folder.h"

#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <chrono>
#include <future>

namespace norvail {

class ShellTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void platformChoice_data();
    void platformChoice();
    void aSecondGuardOnTheSameFolderFails();
    void aSecondProcessSendsOpenAndExitsZero_data();
    void aSecondProcessSendsOpenAndExitsZero();
    void aSecondProcessWhoseFirstDoesNotAnswerSaysSoAndFails();
    void aTerminationSignalQuitsAsTheMenuDoes();
};

void ShellTest::platformChoice_data()
{
    QTest::addColumn<QString>("platform");
    QTest::addColumn<QString>("display");
    QTest::addColumn<QString>("expected");
    // A null QString stands for an unset variable.
    QTest::newRow("X display, nothing chosen") << QString() << ":0"
                                               << "xcb";
    QTest::newRow("Wayland desktop with XWayland") << QString() << ":1"
                                                   << "xcb";
    QTest::newRow("empty choice counts as none") << ""
                                                 << ":0"
                                                 << "xcb";
    QTest::newRow("user chose wayland") << "wayland"
                                        << ":0" << QString();
    QTest::newRow("user chose offscreen") << "offscreen" << QString() << QString();
    QTest::newRow("no display") << QString() << QString() << QString();
    QTest::newRow("empty display") << QString() << "" << QString();
}

void ShellTest::platformChoice()
{
    QFETCH(QString, platform);
    QFETCH(QString, display);
    QFETCH(QString, expected);
    const auto optional = [](const QString& text) {
        return text.isNull() ? std::nullopt : std::optional<std::string>(text.toStdString());
    };
    QCOMPARE(preferredPlatform(optional(platform), optional(display)), optional(expected));
}

void ShellTest::aSecondGuardOnTheSameFolderFails()
{
    test::TemporaryFolder home;
    test::TemporaryFolder runtime;
    test::TemporaryFolder otherRuntime;
    InstanceGuard first(runtime.path(), home.path() / "one" / "Norvail");
    QVERIFY(first.acquire());
    QVERIFY(std::filesystem::exists(home.path() / "one" / "Norvail" / ".instance.lock"));
    // The same folder spelled another way, from a process with another runtime folder (no
    // XDG_RUNTIME_DIR), meets the same lock and still reaches the first.
    InstanceGuard second(otherRuntime.path(), home.path() / "one" / "." / "Norvail" / "");
    QVERIFY(!second.acquire());
    QCOMPARE(second.serverName(), first.serverName());
    // Another storage folder (a development home) is another instance.
    InstanceGuard other(runtime.path(), home.path() / "two" / "Norvail");
    QVERIFY(other.acquire());
    QSignalSpy opened(&first, &InstanceGuard::openRequested);
    // The first answers from its event loop, which runs here while another thread waits.
    std::future<bool> answered
        = std::async(std::launch::async, [&second] { return second.notifyRunning(); });
    QTRY_VERIFY_WITH_TIMEOUT(
        answered.wait_for(std::chrono::seconds(0)) == std::future_status::ready, 30'000);
    QVERIFY(answered.get());
    QCOMPARE(opened.count(), 1);
    // A first whose event loop does not run (stopped or hung) takes the connection and the
    // message in the kernel but never answers: that is no hand-over.
    QVERIFY(!second.notifyRunning(std::chrono::milliseconds(300)));
}

void ShellTest::aSecondProcessSendsOpenAndExitsZero_data()
{
    QTest::addColumn<QString>("spelling");
    QTest::addColumn<bool>("runtimeFolder");
    QTest::newRow("same path, same runtime folder") << QString() << true;
    QTest::newRow("path with ./, no XDG_RUNTIME_DIR") << QStringLiteral("/./") << false;
}

void ShellTest::aSecondProcessSendsOpenAndExitsZero()
{
    QFETCH(QString, spelling);
    QFETCH(bool, runtimeFolder);
    test::TemporaryFolder home;
    test::TemporaryFolder runtime;
    const QString root = QString::fromStdString(home.path().string());
    InstanceGuard first(runtime.path(), home.path() / "data" / "Norvail");
    QVERIFY(first.acquire());
    QSignalSpy opened(&first, &InstanceGuard::openRequested);
    QProcess second;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("HOME", root);
    if (runtimeFolder)
        environment.insert("XDG_RUNTIME_DIR", QString::fromStdString(runtime.path().string()));
    else
        environment.remove("XDG_RUNTIME_DIR");
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    second.setProcessEnvironment(environment);
    second.start(QStringLiteral(NORVAIL_BINARY), { QStringLiteral("--dev-home"), root + spelling });
    QVERIFY(second.waitForStarted());
    // The second process starts the whole application under the sanitizers, which on a loaded
    // machine takes a while: the waits are generous.
    QTRY_COMPARE_WITH_TIMEOUT(opened.count(), 1, 120'000);
    // It may have ended while the wait above ran the event loop.
    QVERIFY(second.state() == QProcess::NotRunning || second.waitForFinished(120'000));
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 0);
}

void ShellTest::aSecondProcessWhoseFirstDoesNotAnswerSaysSoAndFails()
{
    test::TemporaryFolder home;
    test::TemporaryFolder runtime;
    const QString root = QString::fromStdString(home.path().string());
    InstanceGuard first(runtime.path(), home.path() / "data" / "Norvail");
    QVERIFY(first.acquire());
    QProcess second;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("HOME", root);
    environment.insert("XDG_RUNTIME_DIR", QString::fromStdString(runtime.path().string()));
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    second.setProcessEnvironment(environment);
    // A relative development home is the same folder as the absolute one.
    second.setWorkingDirectory(root);
    second.start(QStringLiteral(NORVAIL_BINARY), { QStringLiteral("--dev-home"), "." });
    QVERIFY(second.waitForStarted());
    // This thread blocks without an event loop, so the first is as good as stopped.
    QVERIFY(second.waitForFinished(120'000));
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 1);
    QVERIFY2(second.readAllStandardError().contains(
                 QByteArray("Norvail is already running with the data folder ")
                 + std::filesystem::canonical(home.path()).c_str()
                 + "/data/Norvail, and it did not answer."),
        "the second process did not say why it stopped");
}

void ShellTest::aTerminationSignalQuitsAsTheMenuDoes()
{
    test::TemporaryFolder home;
    const QString root = QString::fromStdString(home.path().string());
    const QString ready = root + "/ready";
    QProcess application;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("HOME", root);
    environment.insert("XDG_RUNTIME_DIR", root);
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    environment.insert("NORVAIL_READY_FILE", ready);
    // No sound server: the machine's own is never touched.
    environment.insert("PULSE_SERVER", "unix:" + root + "/no-sound-server");
    application.setProcessEnvironment(environment);
    application.start(QStringLiteral(NORVAIL_BINARY), { QStringLiteral("--dev-home"), root });
    QVERIFY(application.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(ready), 30000);
    QCOMPARE(application.state(), QProcess::Running);
    application.terminate(); // SIGTERM
    QVERIFY(application.waitForFinished(30000));
    QCOMPARE(application.exitStatus(), QProcess::NormalExit);
    QCOMPARE(application.exitCode(), 0);
}

} // namespace norvail

NORVAIL_QT_TEST(norvail::ShellTest);
#include "shell_test.moc"
