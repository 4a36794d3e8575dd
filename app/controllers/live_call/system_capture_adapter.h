#pragma once

#include "app/controllers/live_call/capture_port.h"
#include "core/capture/audio_capture_adapter.h"

#include <QObject>
#include <memory>

namespace norvail {

// The live call's capture over the capture library's adapter: each callback of the library
// resumes the awaiting flow on the main thread. The library's main executor must be the Qt main
// thread's, and every port must outlive this object.
class SystemCaptureAdapter final : public CaptureAdapter {
public:
    explicit SystemCaptureAdapter(AudioCaptureAdapter::Ports ports);
    ~SystemCaptureAdapter() override;

    QCoro::Task<std::unique_ptr<CaptureEvents>> start(CaptureConfiguration configuration) override;
    double stopAcquisition() override;
    QCoro::Task<> stop(RunEnding ending) override;
    void invalidate() override;
    [[nodiscard]] std::optional<std::string> microphoneShutdownWarning() const override;
    [[nodiscard]] std::optional<CaptureDiagnosticsSnapshot> diagnosticsSnapshot() const override;

    // Whether a run exists (starting, running or finishing).
    [[nodiscard]] bool hasSession() const { return m_adapter.hasSession(); }

private:
    AudioCaptureAdapter m_adapter;
    // Flows waiting on the adapter are resumed only while this lives.
    QObject m_context;
};

} // namespace norvail
