#pragma once

#include "core/capture/capture_authority.h"
#include "core/capture/capture_types.h"

#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <string>

// What the live call controller sees of capture: one adapter kept across the runs of a call,
// each run delivering its events through a stream. Every member is called on the main thread.
namespace norvail {

// How a capture run or a call ends: `finalize` still delivers the final lines up to the cutoff
// before the stream ends; `discard` drops what is pending.
enum class RunEnding { finalize, discard };

// The events of one capture run, in order.
class CaptureEvents {
public:
    virtual ~CaptureEvents() = default;
    // The next event, or nothing once the run is over. At most one call is outstanding; the
    // answer comes on the main thread.
    virtual QCoro::Task<std::optional<CaptureEvent>> next() = 0;
};

class CaptureAdapter {
public:
    virtual ~CaptureAdapter() = default;

    // Opens a new run. Throws `AudioCaptureError`, whose text is for the consultant.
    virtual QCoro::Task<std::unique_ptr<CaptureEvents>> start(CaptureConfiguration configuration)
        = 0;
    // Closes audio intake without waiting and returns the run's cutoff (capture-clock seconds);
    // the current time when no run exists.
    virtual double stopAcquisition() = 0;
    // Ends the run as `ending` says. Never throws.
    virtual QCoro::Task<> stop(RunEnding ending) = 0;
    // Abandons the current run at once; its stream ends without further events.
    virtual void invalidate() = 0;
    // Present after a run when the selected microphone could not be released.
    [[nodiscard]] virtual std::optional<std::string> microphoneShutdownWarning() const = 0;
    // The counters of the last run; none before the first.
    [[nodiscard]] virtual std::optional<CaptureDiagnosticsSnapshot> diagnosticsSnapshot() const = 0;
};

} // namespace norvail
