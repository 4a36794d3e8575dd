/*
 * Turns the server's playback streams into one entry per process, completed from /proc. The first
 * pass groups streams by process id and takes the display name from the named stream with the
 * highest index. The second pass reads each process and falls back to the executable's file name.
 * The list is then sorted by name and process id.
 */
#include "platform/pulse/playing_applications.h"

#include "platform/pulse/pulse_connection.h"

#include <algorithm>
#include <map>

namespace norvail {

std::vector<PlayingApplication> playingApplications(const std::vector<SinkInputFacts>& inputs,
    std::int32_t ownProcessID, const std::filesystem::path& proc)
{
    std::map<std::int32_t, PlayingApplication> byProcess;
    std::map<std::int32_t, std::uint32_t> newest;
    for (const SinkInputFacts& input : inputs) {
        if (!input.processID || *input.processID == ownProcessID)
            continue;
        PlayingApplication& application = byProcess[*input.processID];
        application.processID = *input.processID;
        ++application.streams;
        const auto found = newest.find(*input.processID);
        // Comparing with `>=` against the largest index seen keeps the name of the newest named
        // stream. For example, index 7 named "A" followed by index 3 named "B" leaves "A", since 3
        // < 7.
        if (!input.applicationName.empty()
            && (found == newest.end() || input.index >= found->second)) {
            application.name = input.applicationName;
            application.named = true;
            newest[*input.processID] = input.index;
        }
    }
    std::vector<PlayingApplication> list;
    for (auto& [processID, application] : byProcess) {
        const std::optional<ProcessFacts> facts = readProcess(processID, proc);
        // A process that /proc no longer shows is still listed, marked terminated, with an empty
        // executable and no start time.
        application.terminated = !facts || facts->zombie;
        if (facts) {
            application.executable = facts->executable;
            application.startTime = facts->startTime;
        }
        if (application.name.empty())
            application.name = std::filesystem::path(application.executable).filename().string();
        list.push_back(std::move(application));
    }
    std::stable_sort(
        list.begin(), list.end(), [](const PlayingApplication& a, const PlayingApplication& b) {
            return a.name != b.name ? a.name < b.name : a.processID < b.processID;
        });
    return list;
}

std::vector<PlayingApplication> playingApplications(
    PulseConnection& connection, std::int32_t ownProcessID)
{
    return playingApplications(connection.sinkInputs(), ownProcessID);
}

} // namespace norvail
