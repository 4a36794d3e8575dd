#pragma once

#include <cstdint>
#include <optional>
#include <string>

// Plain copies of what the sound server reports about its objects, taken out of libpulse's
// callbacks so that they outlive them and can be built by hand in tests.
namespace norvail {

// Port types as `pa_device_port_type` numbers them (PulseAudio 14 and later).
enum class PulsePortType : std::uint32_t {
    unknown = 0,
    aux = 1,
    speaker = 2,
    headphones = 3,
    line = 4,
    mic = 5,
    headset = 6,
    handset = 7,
    earpiece = 8,
    spdif = 9,
    hdmi = 10,
    tv = 11,
    radio = 12,
    video = 13,
    usb = 14,
    bluetooth = 15,
    portable = 16,
    handsfree = 17,
    car = 18,
    hifi = 19,
    phone = 20,
    network = 21,
    analog = 22,
};

struct ServerFacts {
    std::string defaultSinkName;
    std::string defaultSourceName;
    friend bool operator==(const ServerFacts&, const ServerFacts&) = default;
};

// An output device. The bus, form factor and API are the sink's "device.*" properties (empty
// when unset); `raop` is true for an AirPlay (RAOP) sink.
struct SinkFacts {
    std::uint32_t index = 0;
    std::string name;
    std::string description;
    std::string monitorSourceName;
    std::uint32_t rate = 0;
    std::uint8_t channels = 0;
    std::optional<std::string> activePortName;
    PulsePortType activePortType = PulsePortType::unknown;
    std::string deviceBus;
    std::string formFactor;
    std::string deviceApi;
    bool raop = false;
    friend bool operator==(const SinkFacts&, const SinkFacts&) = default;
};

// An input device, or the monitor of a sink (`monitorOfSink` set).
struct SourceFacts {
    std::uint32_t index = 0;
    std::string name;
    std::string description;
    std::optional<std::uint32_t> monitorOfSink;
    bool valid = true; // false for PA_SOURCE_INVALID_STATE
    std::uint32_t rate = 0;
    std::uint8_t channels = 0;
    friend bool operator==(const SourceFacts&, const SourceFacts&) = default;
};

// One application's playback stream.
struct SinkInputFacts {
    std::uint32_t index = 0;
    std::uint32_t sink = 0;
    std::optional<std::int32_t> processID; // application.process.id, when it is a number
    bool corked = false;
    std::uint32_t rate = 0;
    std::uint8_t channels = 0;
    std::string applicationName; // application.name, empty when unset
    friend bool operator==(const SinkInputFacts&, const SinkInputFacts&) = default;
};

// A loaded module of the server.
struct ModuleFacts {
    std::uint32_t index = 0;
    std::string name;
    std::string argument;
    friend bool operator==(const ModuleFacts&, const ModuleFacts&) = default;
};

} // namespace norvail
