#pragma once

#include "platform/pulse/pulse_facts.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace norvail {

class PulseConnection;

// An input offered for the microphone: `id` is the source's name on the sound server (stable
// across restarts of the device), `name` its description.
struct MicrophoneDevice {
    std::string id;
    std::string name;
    friend bool operator==(const MicrophoneDevice&, const MicrophoneDevice&) = default;
};

// Sources whose names start with this are Norvail's own (the echo canceller's); never offered.
inline constexpr std::string_view ownSourcePrefix = "norvail_";

// The sources that are real inputs: not a sink's monitor, not one of ours, valid, with at least
// one channel and a non-empty name and description; ordered by description in the localized
// standard order, equal descriptions by name.
[[nodiscard]] std::vector<MicrophoneDevice> microphoneDevices(std::vector<SourceFacts> sources);

// The microphones the server offers now; empty when it cannot be asked.
[[nodiscard]] std::vector<MicrophoneDevice> availableMicrophones(PulseConnection& connection);

// The source named `id` when it is a real input (as `microphoneDevices` filters), else nothing.
// An empty `id` gives nothing.
[[nodiscard]] std::optional<SourceFacts> connectedInput(
    PulseConnection& connection, const std::string& id);

// Whether one source passes the filter of `microphoneDevices`.
[[nodiscard]] bool isMicrophone(const SourceFacts& source);

} // namespace norvail
