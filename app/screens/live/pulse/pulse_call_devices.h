#pragma once

#include "app/screens/live/live_devices.h"

#include <functional>
#include <memory>

namespace norvail {

class Executor;
class PulseConnection;

// The live call controls' route and microphone monitors on the sound server, with their
// listeners delivered on `main` (the main thread's executor), and the application list the
// caller makes. `connection` and `main` must outlive every monitor made.
[[nodiscard]] LiveCallDevices pulseCallDevices(PulseConnection& connection, Executor& main,
    std::function<std::unique_ptr<RunningApplications>()> makeRunningApplications);

} // namespace norvail
