/*
 * Classifies one output as loudspeakers from its active port's type and name and its bus. HDMI and
 * AirPlay count as loudspeakers whatever their bus.
 */
#include "platform/pulse/output_route.h"

#include "core/text/text.h"

using namespace norvail;

bool norvail::likelySpeakers(const SinkFacts& sink)
{
    if (sink.activePortType == PulsePortType::hdmi || sink.raop)
        return true;
    if (sink.deviceBus != "pci")
        return false;
    if (sink.activePortType == PulsePortType::speaker)
        return true;
    return sink.activePortName && containsText(lowercased(*sink.activePortName), "speaker");
}
