#pragma once

#include "app/screens/live/live_devices.h"
#include "platform/pulse/playing_applications.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

namespace norvail {

class Executor;
class PulseConnection;

// The connection to the sound server open now, or a new one when the last went away; null while
// no server answers. Called on the main thread.
using PulseConnector = std::function<std::shared_ptr<PulseConnection>()>;

// The live call controls' route and microphone monitors and application list on the sound
// server, with the monitors' listeners delivered on `main` (the main thread's executor), which
// must outlive them. A started monitor keeps a connection from `connect`: it connects when it
// starts and, every `retryPeriod` while started, connects again once a server answers, when
// there was none or its connection went away (the server restarted, as after a suspend). Until
// then it reads as a system without a sound server: no loudspeakers, no microphone, no
// application.
[[nodiscard]] LiveCallDevices pulseCallDevices(PulseConnector connect, Executor& main,
    std::chrono::milliseconds retryPeriod = std::chrono::seconds { 3 });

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
