#pragma once

#include "platform/pulse/process_probe.h"
#include "platform/pulse/pulse_facts.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// The applications playing audio right now, one entry per process, with what /proc says about
// each: the list Norvail's chooser offers and the meeting-application picker reads.
namespace norvail {

class PulseConnection;

struct PlayingApplication {
    std::int32_t processID = 0;
    std::string name; // application.name of its newest stream; else the executable's file name
    std::string executable; // real path; empty when unreadable
    std::optional<Date> startTime;
    bool terminated = false; // gone or a zombie by the time /proc was read
    int streams = 0; // playback streams of the process
    bool named = false; // `name` is the application's own (application.name)
    friend bool operator==(const PlayingApplication&, const PlayingApplication&) = default;
};

// Groups `inputs` by process id (streams without one are left out), skipping `ownProcessID`,
// and reads each process from `proc`. Ordered by name, then process id.
[[nodiscard]] std::vector<PlayingApplication> playingApplications(
    const std::vector<SinkInputFacts>& inputs, std::int32_t ownProcessID,
    const std::filesystem::path& proc = "/proc");

// The same, asked of the sound server (synchronously, capped at the connection's query limit).
[[nodiscard]] std::vector<PlayingApplication> playingApplications(
    PulseConnection& connection, std::int32_t ownProcessID);

} // namespace norvail
