/*
 * Tests the likelySpeakers rule over a table of sink descriptions, then OutputRouteMonitor against
 * a live server. The monitor follows the default sink as pactl changes it, notifies only on a
 * change, forgets its sink when stopped, and reads the route again when restarted.
 */
#include "platform/pulse/output_route.h"
#include "platform/pulse/output_route_monitor.h"

#include "pulse_test_support.h"

#include <gtest/gtest.h>

using namespace norvail;
using namespace norvail::test;

// One table row holds the sink fields that likelySpeakers reads, plus the expected answer.
struct SpeakerCase {
    std::string_view name;
    PulsePortType portType;
    std::optional<std::string> portName;
    std::string bus;
    std::string formFactor;
    bool raop;
    bool expected;
};

TEST(OutputRoute, LikelySpeakersFollowsPortBusAndTransport)
{
    // The rows show that HDMI and RAOP sinks count regardless of bus. On an internal pci device, a
    // speaker port type or a port name containing Speaker counts. Headphones, USB (even with a
    // speaker port), Bluetooth and a portless null sink do not.
    const SpeakerCase cases[] = {
        { "HDMI or DisplayPort output", PulsePortType::hdmi, "hdmi-output-0", "pci", "", false,
            true },
        { "AirPlay receiver", PulsePortType::unknown, std::nullopt, "", "", true, true },
        { "built-in speaker port", PulsePortType::speaker, "analog-output-speaker", "pci",
            "internal", false, true },
        { "built-in port named for speakers", PulsePortType::unknown, "analog-output-Speaker",
            "pci", "internal", false, true },
        { "built-in headphone jack", PulsePortType::headphones, "analog-output-headphones", "pci",
            "internal", false, false },
        { "USB headset", PulsePortType::unknown, "analog-output", "usb", "headset", false, false },
        { "USB speaker port", PulsePortType::speaker, "analog-output-speaker", "usb", "speaker",
            false, false },
        { "Bluetooth headphones", PulsePortType::headphones, "headphone-output", "bluetooth",
            "headphone", false, false },
        { "null sink", PulsePortType::unknown, std::nullopt, "", "", false, false },
    };
    for (const SpeakerCase& c : cases) {
        // Labels any failure with the row's name.
        SCOPED_TRACE(c.name);
        // The fields the table leaves out keep their defaults.
        SinkFacts sink;
        sink.activePortType = c.portType;
        sink.activePortName = c.portName;
        sink.deviceBus = c.bus;
        sink.formFactor = c.formFactor;
        sink.raop = c.raop;
        EXPECT_EQ(likelySpeakers(sink), c.expected);
    }
}

TEST(OutputRouteMonitor, FollowsTheDefaultOutputAndNotifiesOnChange)
{
    const auto connection = PulseConnection::connect("Norvail test");
    // An AirPlay-like sink: a null sink that carries the RAOP receiver's address property.
    static_cast<void>(connection->loadModule(
        "module-null-sink", "sink_name=air sink_properties=raop.ip=192.0.2.7", "test output"));
    TestMainExecutor main;
    OutputRouteMonitor monitor(*connection, main);
    int notified = 0;
    monitor.setObserver([&] { ++notified; });

    monitor.start();
    EXPECT_TRUE(monitor.started());
    // ci_sink is the default at first, and unlike the microphone monitor, start does not notify.
    EXPECT_EQ(monitor.watchedSink(), "ci_sink");
    EXPECT_FALSE(monitor.likelySpeakers());
    EXPECT_EQ(notified, 0);

    shell("pactl set-default-sink air");
    EXPECT_TRUE(main.runUntil([&] { return monitor.likelySpeakers(); }));
    EXPECT_EQ(monitor.watchedSink(), "air");
    // Exactly one notification for the switch.
    EXPECT_EQ(notified, 1);

    // A refresh of an unchanged route changes nothing and tells nobody.
    monitor.refresh();
    // Neither refresh nor a second start on a started monitor notifies while the route is
    // unchanged.
    monitor.start();
    EXPECT_EQ(notified, 1);

    shell("pactl set-default-sink ci_sink");
    EXPECT_TRUE(main.runUntil([&] { return !monitor.likelySpeakers(); }));
    EXPECT_EQ(monitor.watchedSink(), "ci_sink");
    EXPECT_EQ(notified, 2);

    monitor.stop();
    EXPECT_FALSE(monitor.started());
    // After stop there is no watched sink at all, not merely an old one.
    EXPECT_FALSE(monitor.watchedSink());
    // Stopped, it misses the change that a started monitor hears.
    OutputRouteMonitor watching(*connection, main);
    watching.start();
    EXPECT_FALSE(watching.likelySpeakers());
    shell("pactl set-default-sink air");
    EXPECT_TRUE(main.runUntil([&] { return watching.likelySpeakers(); }));
    // The stopped monitor keeps its last answer.
    EXPECT_FALSE(monitor.likelySpeakers());
    // Started again, it registers anew and reads the current route.
    monitor.start();
    // start reads the route synchronously, with no executor run needed.
    EXPECT_TRUE(monitor.likelySpeakers());
    EXPECT_EQ(monitor.watchedSink(), "air");
}
