#pragma once

#include "core/capture/pcm.h"
#include "core/clock/clock.h"
#include "core/record/enumerations.h"

#include <array>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>

// The vocabulary of capture: host-time conversions, what one run captures, the events it
// delivers and its one error type.
namespace norvail {

// The raw value of a channel ("microphone", "meeting", …), which starts capture texts about it.
[[nodiscard]] std::string_view channelName(Channel channel) noexcept;

// Host time is CLOCK_MONOTONIC, which the sound server's own clock shares; a host tick is one
// nanosecond of it. `CaptureClock` (core/clock) reads it as seconds.
[[nodiscard]] double secondsForHostTime(std::uint64_t hostNanoseconds) noexcept;
// A media time on the host clock in seconds; nothing when it is invalid or not numeric, or when
// it does not fit the host tick range.
[[nodiscard]] std::optional<double> secondsForPresentationTime(PresentationTime time) noexcept;

// Which engine captures the meeting audio: `defaultOutput` records the default output's monitor,
// or the process picked at start; `selectedApplication` the chosen application's streams, with
// identity checks; `process` the chosen process's streams, or all output. The raw values in
// settings keep their first spelling ("screenCaptureKit", "selectedApplication", "processTap").
enum class CaptureBackend { defaultOutput, selectedApplication, process };
inline constexpr std::array<CaptureBackend, 3> allCaptureBackends = { CaptureBackend::defaultOutput,
    CaptureBackend::selectedApplication, CaptureBackend::process };
[[nodiscard]] std::string_view rawValue(CaptureBackend backend) noexcept;
// Exactly the three raw values, letter case included.
[[nodiscard]] std::optional<CaptureBackend> captureBackendFromRawValue(
    std::string_view raw) noexcept;
// How the live call screen names a backend.
[[nodiscard]] std::string_view label(CaptureBackend backend) noexcept;

// The meeting application the consultant chose: its process, its executable's real path and
// when it started.
struct AudioApplicationSelection {
    std::int32_t processID = 0;
    std::string executablePath;
    Date launchDate = 0;

    friend bool operator==(const AudioApplicationSelection&, const AudioApplicationSelection&)
        = default;
};

// What one capture run captures and how.
struct CaptureConfiguration {
    CaptureBackend backend = CaptureBackend::defaultOutput;
    std::optional<std::int32_t> processID;
    std::optional<AudioApplicationSelection> selectedApplication;
    bool microphone = true;
    std::optional<std::string> microphoneDeviceUID;
    bool meeting = true;
    std::string localeIdentifier = "en-US";
    bool allowAssetDownload = false;
    bool fastSpeechResults = true;
    bool echoCancellation = true;

    explicit CaptureConfiguration(std::optional<std::string> deviceUID = std::nullopt)
        : microphoneDeviceUID(std::move(deviceUID))
    {
    }

    // The selected-application backend still lacks a consistent application choice.
    [[nodiscard]] bool needsMeetingApplication() const noexcept;

    friend bool operator==(const CaptureConfiguration&, const CaptureConfiguration&) = default;
};

// One result of a capture run, delivered in order to the live call controller.
struct CaptureEvent {
    struct Transcript {
        std::string text;
        Channel channel = Channel::microphone;
        double startUptime = 0;
        double endUptime = 0;
        friend bool operator==(const Transcript&, const Transcript&) = default;
    };
    struct Partial {
        std::string text;
        Channel channel = Channel::microphone;
        friend bool operator==(const Partial&, const Partial&) = default;
    };
    struct Activity {
        norvail::Activity activity = norvail::Activity::unknown;
        friend bool operator==(const Activity&, const Activity&) = default;
    };
    struct Meters {
        double microphone = 0;
        double meeting = 0;
        friend bool operator==(const Meters&, const Meters&) = default;
    };
    // Audio or events were lost.
    struct Gap {
        std::string text;
        friend bool operator==(const Gap&, const Gap&) = default;
    };
    struct Status {
        std::string text;
        friend bool operator==(const Status&, const Status&) = default;
    };
    // Capture stopped; the text says why.
    struct Failure {
        std::string text;
        friend bool operator==(const Failure&, const Failure&) = default;
    };

    std::variant<Transcript, Partial, Activity, Meters, Gap, Status, Failure> value;

    friend bool operator==(const CaptureEvent&, const CaptureEvent&) = default;
};

// The one error of capture. `what()` is the sentence shown to the consultant.
class AudioCaptureError : public std::runtime_error {
public:
    enum class Kind { unavailable, cancelled };

    [[nodiscard]] static AudioCaptureError unavailable(std::string message);
    [[nodiscard]] static AudioCaptureError cancelled();

    [[nodiscard]] Kind kind() const noexcept { return m_kind; }
    [[nodiscard]] std::string errorDescription() const { return what(); }

private:
    AudioCaptureError(Kind kind, const std::string& message);
    Kind m_kind;
};

inline constexpr std::string_view captureCancelledMessage
    = "Capture was cancelled. Start a new capture explicitly to resume.";

} // namespace norvail
