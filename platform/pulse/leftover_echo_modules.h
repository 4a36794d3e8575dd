#pragma once

#include "platform/pulse/pulse_facts.h"

#include <cstddef>
#include <vector>

namespace norvail {

class PulseConnection;

// Earlier versions of Norvail cancelled echo with the sound server's echo-cancel module, naming
// its devices "norvail_ec_…"; one that was stopped without unloading it (a crash, a kill) left
// the module recording the microphone, its devices listed on the desktop.

// The modules among `modules` that such a version loaded.
[[nodiscard]] std::vector<ModuleFacts> leftoverEchoModules(const std::vector<ModuleFacts>& modules);

// Unloads them; how many there were.
std::size_t removeLeftoverEchoModules(PulseConnection& connection);

} // namespace norvail
