#pragma once

#include "platform/pulse/pulse_facts.h"

namespace norvail {

// Whether a call played on this output is likely heard through loudspeakers, so that the
// microphone picks up the other side: an HDMI or DisplayPort output, an AirPlay (RAOP) sink, or a
// built-in (PCI) card playing through its speaker port. Headphones, USB and Bluetooth devices,
// null and virtual sinks and anything unknown are not.
[[nodiscard]] bool likelySpeakers(const SinkFacts& sink);

} // namespace norvail
