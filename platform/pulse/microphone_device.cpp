/*
 * Filters the sound server's sources down to real microphones and orders them for the picker.
 * `isMicrophone` is the one filter. `microphoneDevices` applies it to a whole list and
 * `connectedInput` applies it to one chosen device, so the picker and a later lookup agree on what
 * counts as an input.
 */
#include "platform/pulse/microphone_device.h"

#include "platform/pulse/pulse_connection.h"

#include "core/text/collation.h"

#include <algorithm>

using namespace norvail;

bool norvail::isMicrophone(const SourceFacts& source)
{
    return !source.monitorOfSink && source.valid && source.channels > 0 && !source.name.empty()
        && !source.description.empty() && !source.name.starts_with(ownSourcePrefix);
}

std::vector<MicrophoneDevice> norvail::microphoneDevices(std::vector<SourceFacts> sources)
{
    std::vector<MicrophoneDevice> devices;
    for (SourceFacts& source : sources) {
        if (isMicrophone(source))
            devices.push_back(
                { std::move(source.name), std::move(source.description), /*alive=*/true });
    }
    // The sort is stable with a final tie-break on `uid`, so two devices sharing one description
    // keep a fixed order from one read to the next.
    std::stable_sort(devices.begin(), devices.end(), [](const auto& a, const auto& b) {
        const std::weak_ordering order = localizedStandardCompare(a.name, b.name);
        if (order != std::weak_ordering::equivalent)
            return order == std::weak_ordering::less;
        return a.uid < b.uid;
    });
    return devices;
}

std::vector<MicrophoneDevice> norvail::availableMicrophones(PulseConnection& connection)
{
    return microphoneDevices(connection.sources());
}

std::optional<SourceFacts> norvail::connectedInput(
    PulseConnection& connection, const std::string& uid)
{
    if (uid.empty())
        return std::nullopt;
    std::optional<SourceFacts> source = connection.sourceByName(uid);
    // Only an exact name match counts. A source that is found but fails the filter, such as a
    // monitor or one of ours, also gives nothing.
    if (!source || source->name != uid || !isMicrophone(*source))
        return std::nullopt;
    return source;
}
