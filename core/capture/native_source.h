#pragma once

#include "core/capture/capture_types.h"

#include <functional>
#include <memory>
#include <optional>

// The audio sources of a capture run: one object per source and run, started and stopped by the
// adapter on the main thread.
namespace norvail {

class AudioPacketPool;
class AudioSourceSignals;
class EchoCancellationSwitch;

class AudioNativeSource {
public:
    using StartDone = std::function<void(std::optional<AudioCaptureError>)>;

    virtual ~AudioNativeSource() = default;
    // Acquires the device or stream and starts filling the source's pool. `done` runs once, on
    // the main thread (possibly before `start` returns), with the error that ended the start.
    // A source that fails releases what it acquired; the run's shutdown still calls `stop()`.
    virtual void start(StartDone done) = 0;
    // Releases everything the source acquired; never fails. Safe after a failed start, twice, or
    // without a start. `done` runs once, on the main thread.
    virtual void stop(std::function<void()> done) = 0;
};

// Builds the sources of a run from its configuration. Either may throw `AudioCaptureError`. The
// microphone switches the run's echo cancellation (null when the run has none).
class CaptureSourceFactory {
public:
    virtual ~CaptureSourceFactory() = default;
    [[nodiscard]] virtual std::shared_ptr<AudioNativeSource> makeMeetingSource(
        const CaptureConfiguration& configuration, std::shared_ptr<AudioPacketPool> pool,
        std::shared_ptr<AudioSourceSignals> signals)
        = 0;
    [[nodiscard]] virtual std::shared_ptr<AudioNativeSource> makeMicrophoneSource(
        const CaptureConfiguration& configuration, std::shared_ptr<AudioPacketPool> pool,
        std::shared_ptr<AudioSourceSignals> signals, std::shared_ptr<EchoCancellationSwitch> echo)
        = 0;
};

} // namespace norvail
