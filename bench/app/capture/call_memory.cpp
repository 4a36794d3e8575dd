// Drives one call through the capture the application builds (the sound server's meeting and
// microphone sources, local speech, the run's strand) without a window, and prints the resident
// memory before the call, right after it started, its peak during the call and after it ended.
// Run by call_memory.sh against a private sound server.
//
//   norvail_call_memory SECONDS
#include "app/capture/system_capture.h"
#include "app/controllers/async/async.h"
#include "app/controllers/async/qt_main_executor.h"
#include "bench/app/capture/resident_memory.h"
#include "platform/speech/vosk_runtime.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <variant>

namespace {

using norvail::bench::residentMegabytes;

struct Figures {
    double idle = 0;
    double started = 0;
    double peak = 0;
    double ended = 0;
    int finals = 0;
};

} // namespace

int main(int argc, char** argv)
{
    using namespace norvail;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 120;
    QTemporaryDir data;

    QtMainExecutor main;
    SteadyCaptureClock clock;
    auto capture = std::make_unique<SystemCapture>(main, clock, data.path().toStdString(),
        VoskRuntime::defaultLibraryPath(QCoreApplication::applicationDirPath().toStdString()));
    Figures figures;
    figures.idle = residentMegabytes();

    QTimer sampler;
    QObject::connect(&sampler, &QTimer::timeout,
        [&figures] { figures.peak = std::max(figures.peak, residentMegabytes()); });
    sampler.start(250);

    int status = 0;
    launch([](SystemCapture& system, Figures& measured, int callSeconds, int& outcome,
               QtMainExecutor& executor) -> QCoro::Task<> {
        std::shared_ptr<CaptureAdapter> adapter = system.makeAdapter();
        std::unique_ptr<CaptureEvents> events;
        try {
            events = co_await adapter->start(CaptureConfiguration());
        } catch (const AudioCaptureError& error) {
            std::fprintf(stderr, "the call did not start: %s\n", error.what());
            outcome = 1;
            QCoreApplication::quit();
            co_return;
        }
        measured.started = residentMegabytes();
        // At the end the intake closes and the run finishes its final lines; the stream then ends.
        executor.postAfter(
            std::chrono::seconds(callSeconds),
            [adapter] {
                adapter->stopAcquisition();
                launch([](std::shared_ptr<CaptureAdapter> running) -> QCoro::Task<> {
                    co_await running->stop(RunEnding::finalize);
                }(adapter));
            },
            CancelToken());
        while (std::optional<CaptureEvent> event = co_await events->next()) {
            if (std::holds_alternative<CaptureEvent::Transcript>(event->value))
                ++measured.finals;
            if (const auto* failure = std::get_if<CaptureEvent::Failure>(&event->value)) {
                std::fprintf(stderr, "the call failed: %s\n", failure->text.c_str());
                outcome = 1;
            }
        }
        co_await adapter->stop(RunEnding::finalize);
        events.reset();
        adapter.reset();
        // The run's last references go on its strand; give them a moment before measuring.
        executor.postAfter(
            std::chrono::seconds(2), [] { QCoreApplication::quit(); }, CancelToken());
    }(*capture, figures, seconds, status, main));
    QApplication::exec();
    figures.peak = std::max(figures.peak, residentMegabytes());
    figures.ended = residentMegabytes();
    std::printf("idle %.1f MB, started %.1f MB, peak %.1f MB, ended %.1f MB, %d final lines\n",
        figures.idle, figures.started, figures.peak, figures.ended, figures.finals);
    return status;
}
