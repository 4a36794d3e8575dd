/*
 * Tests the pure filter microphoneDevices on hand-made SourceFacts, then availableMicrophones and
 * connectedInput against a live server, then MicrophoneDeviceMonitor. The monitor is driven
 * through TestMainExecutor, and the test counts how often it calls its observer as inputs come and
 * go.
 */
#include "platform/pulse/microphone_device.h"
#include "platform/pulse/microphone_device_monitor.h"
#include "platform/pulse/pulse_connection.h"

#include "pulse_test_support.h"

#include <gtest/gtest.h>

using namespace norvail;
using namespace norvail::test;

// A valid 48 kHz mono source, so each case below changes only the field it tests.
static SourceFacts source(std::string name, std::string description)
{
    SourceFacts facts;
    facts.name = std::move(name);
    facts.description = std::move(description);
    facts.rate = 48000;
    facts.channels = 1;
    return facts;
}

TEST(MicrophoneDevices, OffersRealInputsInLocalizedOrder)
{
    SourceFacts monitor = source("out.monitor", "Monitor of Out");
    monitor.monitorOfSink = 0;
    SourceFacts invalid = source("gone", "Gone");
    invalid.valid = false;
    SourceFacts silent = source("none", "No channels");
    silent.channels = 0;
    // Monitors, invalid sources, sources with zero channels, norvail_ec_ names, an empty
    // description and an empty name are all dropped. The rest sort by description with embedded
    // numbers compared by value (Mic 2 before Mic 10), and equal descriptions sort by name (usb_a
    // before usb_b).
    const std::vector<MicrophoneDevice> devices = microphoneDevices({
        source("usb_b", "USB Mic"),
        source("mic10", "Mic 10"),
        monitor,
        source("norvail_ec_1234", "Echo-cancelled microphone"),
        invalid,
        silent,
        source("unnamed", ""),
        source("", "No name"),
        source("mic2", "Mic 2"),
        source("usb_a", "USB Mic"),
    });
    EXPECT_EQ(devices,
        (std::vector<MicrophoneDevice> {
            { "mic2", "Mic 2" },
            { "mic10", "Mic 10" },
            { "usb_a", "USB Mic" },
            { "usb_b", "USB Mic" },
        }));
}

namespace {

// A fake microphone: a source remapped from a null sink's monitor, named `description`.
std::uint32_t loadMicrophone(
    PulseConnection& connection, const std::string& name, const std::string& description)
{
    // The description goes through source_properties in nested quotes, so a description holding
    // spaces stays one property value.
    return connection.loadModule("module-remap-source",
        "master=mic_sink.monitor source_name=" + name + " source_properties='device.description=\""
            + description + "\"'",
        "test microphone");
}

} // namespace

TEST(MicrophoneDevices, ListsTheServersInputsWithoutMonitorsOrOurOwn)
{
    const auto connection = PulseConnection::connect("Norvail test");
    static_cast<void>(loadMicrophone(*connection, "mic_ten", "Mic 10"));
    static_cast<void>(loadMicrophone(*connection, "mic_two", "Mic 2"));
    static_cast<void>(loadMicrophone(*connection, "norvail_ec_test", "Norvail echo canceller"));

    // ci_mic, the server's own input, comes first with its third field set to true. The test
    // sources follow in the same number-aware order as above, and the norvail_ec_ source is left
    // out.
    EXPECT_EQ(availableMicrophones(*connection),
        (std::vector<MicrophoneDevice> {
            { "ci_mic", "CI-Microphone", true },
            { "mic_two", "Mic 2" },
            { "mic_ten", "Mic 10" },
        }));

    // connectedInput holds only for a name that availableMicrophones would list. An empty name, an
    // unknown name, a monitor and one of our own echo cancellers all fail.
    EXPECT_TRUE(connectedInput(*connection, "mic_two"));
    EXPECT_FALSE(connectedInput(*connection, ""));
    EXPECT_FALSE(connectedInput(*connection, "no_such_source"));
    EXPECT_FALSE(connectedInput(*connection, "ci_sink.monitor"));
    EXPECT_FALSE(connectedInput(*connection, "norvail_ec_test"));
}

TEST(MicrophoneDeviceMonitor, FollowsInputsComingAndGoingAndNotifiesOnlyOnChange)
{
    const auto connection = PulseConnection::connect("Norvail test");
    TestMainExecutor main;
    MicrophoneDeviceMonitor monitor(*connection, main);
    int notified = 0;
    monitor.setObserver([&] { ++notified; });
    // start reads the list at once and notifies once, before the executor has run anything.
    monitor.start();
    EXPECT_EQ(
        monitor.devices(), (std::vector<MicrophoneDevice> { { "ci_mic", "CI-Microphone", true } }));
    EXPECT_EQ(notified, 1);

    const std::uint32_t module = loadMicrophone(*connection, "headset", "Headset");
    // The new source reaches the monitor through server events, which runUntil pumps on `main`
    // until the predicate holds or it gives up.
    EXPECT_TRUE(main.runUntil([&] { return monitor.devices().size() == 2; }));
    EXPECT_EQ(monitor.devices().front(), (MicrophoneDevice { "ci_mic", "CI-Microphone", true }));
    EXPECT_EQ(notified, 2);

    // A new output brings only a monitor source: the list stays equal and nobody is told. The
    // removal after it is heard once the output's change was.
    static_cast<void>(
        connection->loadModule("module-null-sink", "sink_name=speakers", "test output"));
    connection->unloadModule(module);
    EXPECT_TRUE(main.runUntil([&] { return monitor.devices().size() == 1; }));
    // Only one more notification: the null sink's monitor source left the list unchanged.
    EXPECT_EQ(notified, 3);

    // Idle, the list keeps its last value, while a monitor that still watches hears the change.
    monitor.stop();
    MicrophoneDeviceMonitor watching(*connection, main);
    watching.start();
    static_cast<void>(loadMicrophone(*connection, "late", "Late"));
    EXPECT_TRUE(main.runUntil([&] { return watching.devices().size() == 2; }));
    // The stopped monitor still holds its old single entry, while refresh reads the server again
    // even when stopped.
    EXPECT_EQ(monitor.devices().size(), 1u);
    monitor.refresh();
    EXPECT_EQ(monitor.devices().size(), 2u);
}
