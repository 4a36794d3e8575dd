#pragma once

#include "core/capture/capture_authority.h"
#include "core/capture/capture_types.h"
#include "core/capture/ports.h"
#include "core/concurrency/executor.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

// Which running application a run records, and the one pass of Norvail's application chooser
// that lets the consultant pick it.
namespace norvail {

namespace pickerText {
inline constexpr std::string_view unavailable = "The selected meeting application is unavailable. "
                                                "Select it again; capture scope was not broadened.";
inline constexpr std::string_view exitedOrChanged
    = "The selected meeting application exited or changed. Select it again and start explicitly.";
inline constexpr std::string_view pending
    = "Another selection of Norvail's audio source is pending. Finish it before starting again.";
inline constexpr std::string_view timedOut
    = "Norvail's audio source selection timed out after 60 seconds. Start again explicitly.";
// "Norvail's audio source picker could not open (code N). Start again explicitly."
[[nodiscard]] std::string couldNotOpen(int code);
// The refusal of a pick that is not the chosen application: "Norvail's audio source selection
// did not match …", then which process was picked and which one the run records.
[[nodiscard]] std::string mismatch(
    const PickedApplication& picked, const AudioApplicationSelection& selected);
} // namespace pickerText

// A running instance of the meeting application: its process, its executable's real path and
// its start time.
struct MeetingApplicationIdentity {
    AudioApplicationSelection selection;

    // The identity of a running process other than ours; throws `pickerText::unavailable`.
    [[nodiscard]] static MeetingApplicationIdentity capture(
        ProcessProbe& probe, std::int32_t processID);
    // Throws `pickerText::exitedOrChanged` unless the same instance still runs.
    void currentApplication(ProcessProbe& probe) const;
};

// One pass of the chooser for one run. Only one pass at a time may use the chooser; callbacks
// that reach a pass after it left the state they concern do nothing. Main thread only.
class ApplicationPickerRequest final
    : public std::enable_shared_from_this<ApplicationPickerRequest> {
public:
    static constexpr std::chrono::seconds deadline { 60 };
    enum class State { idle, awaiting, selected, starting, running, stopping, finished };
    using Done = std::function<void(std::optional<AudioCaptureError>)>;

    struct Ports {
        ContentPicker& picker;
        ProcessProbe& probe;
        Executor& main;
    };

    ApplicationPickerRequest(MeetingApplicationIdentity identity,
        std::shared_ptr<AudioCaptureAuthority> authority, Ports ports);
    ~ApplicationPickerRequest();

    // Shows the chooser; `done` runs once, with nothing when the chosen application was picked.
    void select(Done done);
    // Around the start of the stream recording the pick; both throw `AudioCaptureError`.
    void willStart(std::uint64_t stream);
    void didStart(std::uint64_t stream);
    // The stream was refused and one more will be started for the same pick.
    void prepareRetry(std::uint64_t stream);
    // Ends the pass; later calls change nothing.
    void finish(const AudioCaptureError& error);

    [[nodiscard]] State state() const noexcept { return m_state; }
    // The generation of the pass that owns the chooser, if any.
    [[nodiscard]] static std::optional<std::uint64_t> owner() noexcept;

private:
    void answered(std::uint64_t generation, const ContentPicker::Outcome& outcome);
    void expire(std::uint64_t generation);
    [[nodiscard]] bool owns() const noexcept;
    void check() const;

    const std::uint64_t m_generation;
    const MeetingApplicationIdentity m_identity;
    const std::shared_ptr<AudioCaptureAuthority> m_authority;
    Ports m_ports;
    State m_state = State::idle;
    Done m_continuation;
    CancelToken m_deadline;
    std::optional<std::uint64_t> m_stream;
    std::optional<std::uint64_t> m_retiredRetryStream;
};

} // namespace norvail
