#pragma once

#include "core/capture/capture_types.h"
#include "core/capture/ports.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The rules of the audio source rows: which running applications are offered as meeting
// sources and in what order, what choosing one records, the entries of the two pickers, the
// scope line under the engine picker, and when the chosen microphone counts as missing.
namespace norvail::audiosources {

// One application playing sound, as the system reports it.
struct RunningApplication {
    std::int32_t processID = 0;
    // The name it gives itself; none shows as "Process {pid}".
    std::optional<std::string> name;
    // The real path of its executable; empty when unreadable.
    std::string executablePath;
    std::optional<Date> launchDate;
    bool terminated = false;

    friend bool operator==(const RunningApplication&, const RunningApplication&) = default;
};

// The applications to offer: without `ownProcessID`, sorted stably by name in NFC byte order,
// a missing name as the empty text.
[[nodiscard]] std::vector<RunningApplication> offeredApplications(
    std::vector<RunningApplication> running, std::int32_t ownProcessID);

// What choosing `application` records: nothing when it has terminated, has no executable path
// or no launch date.
[[nodiscard]] std::optional<AudioApplicationSelection> applicationSelection(
    const RunningApplication& application);

// The entry text of one application.
[[nodiscard]] std::string entryTitle(const RunningApplication& application);

// One entry of a picker: its title and what it stands for.
template <typename Value> struct Entry {
    std::string title;
    Value value;
    friend bool operator==(const Entry&, const Entry&) = default;
};

// "All system audio (broad scope)", then "{selectedProcessName} · not currently listed" when the
// chosen process is not in the list, then one entry per application.
[[nodiscard]] std::vector<Entry<std::optional<std::int32_t>>> meetingEntries(
    const std::vector<RunningApplication>& applications, const std::optional<std::int32_t>& chosen,
    std::string_view selectedProcessName);

// "System Default", then "Unavailable microphone" when the chosen device is not in the list,
// then one entry per device.
[[nodiscard]] std::vector<Entry<std::optional<std::string>>> microphoneEntries(
    const std::vector<MicrophoneDevice>& devices, const std::optional<std::string>& chosen);

// The chosen microphone is missing: capture on, a device chosen, and no listed device has it.
[[nodiscard]] bool missingMicrophone(
    const CaptureConfiguration& configuration, const std::vector<MicrophoneDevice>& devices);

// What a change of the chosen process sets: the display name and the recorded application.
struct ProcessChoice {
    std::string selectedProcessName;
    std::optional<AudioApplicationSelection> selectedApplication;
    friend bool operator==(const ProcessChoice&, const ProcessChoice&) = default;
};
[[nodiscard]] ProcessChoice processChoice(const std::vector<RunningApplication>& applications,
    const std::optional<std::int32_t>& processID);

// The line under the engine picker.
[[nodiscard]] std::string_view captureScopeDescription(
    const CaptureConfiguration& configuration) noexcept;

} // namespace norvail::audiosources
