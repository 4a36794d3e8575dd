#pragma once

#include "platform/pulse/pulse_facts.h"

#include "core/capture/ports.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace norvail {

class PulseConnection;

// Sources whose names start with this are Norvail's own (an earlier version's echo canceller's);
// never offered.
inline constexpr std::string_view ownSourcePrefix = "norvail_";

// Microphones are offered with `uid` = the source's name on the sound server (stable across
// restarts of the device) and `name` = its description.
// The sources that are real inputs: not a sink's monitor, not one of ours, valid, with at least
// one channel and a non-empty name and description; ordered by description in the localized
// standard order, equal descriptions by name.
[[nodiscard]] std::vector<MicrophoneDevice> microphoneDevices(std::vector<SourceFacts> sources);

// The microphones the server offers now; empty when it cannot be asked.
[[nodiscard]] std::vector<MicrophoneDevice> availableMicrophones(PulseConnection& connection);

// The source named `uid` when it is a real input (as `microphoneDevices` filters), else nothing.
// An empty `uid` gives nothing.
[[nodiscard]] std::optional<SourceFacts> connectedInput(
    PulseConnection& connection, const std::string& uid);

// Whether one source passes the filter of `microphoneDevices`.
[[nodiscard]] bool isMicrophone(const SourceFacts& source);

} // namespace norvail
