#include "app/capture/system_capture.h"
#include "app/controllers/async/async.h"
#include "app/controllers/async/qt_main_executor.h"
#include "platform/speech/vosk_runtime.h"
#include "tests/support/qt/qt_test_registry.h"
#include "tests/support/temporary_folder.h"

#include <QTest>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace norvail {

namespace fs = std::filesystem;

class SystemCaptureTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void aSpanishCallTellsAMissingPackFromARuntimeThatCannotRun_data();
    void aSpanishCallTellsAMissingPackFromARuntimeThatCannotRun();
};

void SystemCaptureTest::aSpanishCallTellsAMissingPackFromARuntimeThatCannotRun_data()
{
    QTest::addColumn<QString>("runtime");
    QTest::newRow("no runtime") << QString("missing");
    QTest::newRow("a runtime that does not load") << QString("text");
    QTest::newRow("the installed runtime") << QString("installed");
}

// The capture the application builds, with the runtime where `scripts/run` installs it and a
// data folder without any model pack: a Spanish call asks for the pack and names the folder to
// unpack it into when the runtime runs here, and says the device cannot run packs when it does
// not. Either way no audio source was started.
void SystemCaptureTest::aSpanishCallTellsAMissingPackFromARuntimeThatCannotRun()
{
    QFETCH(QString, runtime);
    test::TemporaryFolder application;
    test::TemporaryFolder data;
    const fs::path library = VoskRuntime::defaultLibraryPath(application.path());
    fs::create_directories(library.parent_path());
    if (runtime == "text") {
        std::ofstream(library) << "not a library";
    } else if (runtime == "installed") {
        const fs::path fetched = NORVAIL_VOSK_LIBRARY;
        if (!fs::exists(fetched))
            QSKIP("the model-pack runtime was not fetched");
        fs::copy_file(fetched, library);
    }

    QtMainExecutor main;
    SteadyCaptureClock clock;
    SystemCapture capture(main, clock, data.path(), library);
    const std::shared_ptr<CaptureAdapter> adapter = capture.makeAdapter();
    CaptureConfiguration configuration;
    configuration.meeting = false;
    configuration.localeIdentifier = "es-MX";
    std::optional<std::string> refusal;
    launch([](CaptureAdapter& started, CaptureConfiguration asked,
               std::optional<std::string>& answer) -> QCoro::Task<> {
        try {
            co_await started.start(asked);
            answer = "started";
        } catch (const AudioCaptureError& error) {
            answer = error.what();
        }
    }(*adapter, configuration, refusal));
    QTRY_VERIFY_WITH_TIMEOUT(refusal.has_value(), 30'000);

    const std::string expected = runtime == "installed"
        ? "Local speech assets for es-ES are not installed. Unpack a Vosk model for es-ES into "
            + (data.path() / "speech-models" / "es-ES").string()
            + "/ before starting; audio capture has not begun."
        : "The local speech assets for es-ES are unsupported on this device.";
    QCOMPARE(*refusal, expected);
    const std::optional<CaptureDiagnosticsSnapshot> diagnostics = adapter->diagnosticsSnapshot();
    QVERIFY(diagnostics.has_value());
    QVERIFY(!diagnostics->secondsSinceAcquisition.has_value()); // refused before acquisition
}

} // namespace norvail

NORVAIL_QT_TEST(norvail::SystemCaptureTest);
#include "system_capture_test.moc"
