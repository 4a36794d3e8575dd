#pragma once

#include "app/screens/live/live_devices.h"
#include "platform/pulse/playing_applications.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

namespace norvail {

class Executor;
class PulseConnection;

// The live call controls' route and microphone monitors on the sound server, with their
// listeners delivered on `main` (the main thread's executor), and the application list the
// caller makes. `connection` and `main` must outlive every monitor made.
[[nodiscard]] LiveCallDevices pulseCallDevices(PulseConnection& connection, Executor& main,
    std::function<std::unique_ptr<RunningApplications>()> makeRunningApplications);

// The entries of `playing` whose process belongs to `user` (read from `proc`), in their order. A
// name the application did not give itself is left out, so it shows as "Process N".
[[nodiscard]] std::vector<audiosources::RunningApplication> ownApplications(
    const std::vector<PlayingApplication>& playing, std::uint32_t user,
    const std::filesystem::path& proc = "/proc");

// The applications of our own user playing sound on `connection`'s server, asked anew at every
// `list()`; `connection` must outlive it.
[[nodiscard]] std::unique_ptr<RunningApplications> pulseRunningApplications(
    PulseConnection& connection);

} // namespace norvail
