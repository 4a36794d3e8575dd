#include "app/screens/live/pulse/pulse_call_devices.h"

#include "platform/pulse/pulse_connection.h"

#include "pulse_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

using namespace norvail;
using namespace norvail::test;

namespace {

// A way in to the private server that the test opens and closes, as a sound server comes and
// goes (a restart after a suspend); the server's own socket stays for the test's control.
class ComingAndGoingServer {
public:
    ComingAndGoingServer()
        : m_socket(std::string(std::getenv("NORVAIL_TEST_WORK")) + "/restarting-server")
    {
        const char* before = std::getenv("PULSE_SERVER");
        if (before != nullptr)
            m_before = before;
        ::setenv("PULSE_SERVER", ("unix:" + m_socket).c_str(), 1);
    }
    ~ComingAndGoingServer()
    {
        down();
        if (m_before)
            ::setenv("PULSE_SERVER", m_before->c_str(), 1);
        else
            ::unsetenv("PULSE_SERVER");
    }
    void up()
    {
        m_module = m_control->loadModule(
            "module-native-protocol-unix", "socket=" + m_socket, "opening the test socket");
    }
    // Every client that came in through the socket loses its connection.
    void down()
    {
        if (m_module)
            m_control->unloadModule(*m_module);
        m_module.reset();
    }

    // What the application's connector does: the connection open now, or a new one.
    std::shared_ptr<PulseConnection> connect()
    {
        if (m_current && m_current->ready())
            return m_current;
        m_current.reset();
        try {
            m_current = PulseConnection::connect("Norvail test devices");
        } catch (const PulseError&) {
        }
        return m_current;
    }

private:
    std::unique_ptr<PulseConnection> m_control = PulseConnection::connect("Norvail test control");
    std::string m_socket;
    std::optional<std::string> m_before;
    std::optional<std::uint32_t> m_module;
    std::shared_ptr<PulseConnection> m_current;
};

bool lists(const std::vector<MicrophoneDevice>& devices, const std::string& uid)
{
    return std::any_of(devices.begin(), devices.end(),
        [&](const MicrophoneDevice& device) { return device.uid == uid; });
}

} // namespace

// The window is built while no server answers: its monitors read as a system without one, then
// connect once the server is there, lose it when it goes and connect again when it is back.
TEST(PulseCallDevices, MonitorsConnectWhenTheServerAnswersAndAgainAfterItCameBack)
{
    TestMainExecutor main;
    ComingAndGoingServer server;
    const LiveCallDevices devices = pulseCallDevices(
        [&server] { return server.connect(); }, main, std::chrono::milliseconds { 100 });
    const std::unique_ptr<MicrophoneMonitor> microphones = devices.makeMicrophoneMonitor();
    const std::unique_ptr<RouteMonitor> route = devices.makeRouteMonitor();
    const std::unique_ptr<RunningApplications> applications = devices.makeRunningApplications();
    int told = 0;
    microphones->setObserver([&told] { ++told; });
    microphones->start();
    route->start();
    EXPECT_TRUE(microphones->devices().empty());
    EXPECT_FALSE(route->likelySpeakers());
    EXPECT_TRUE(applications->list().empty());

    server.up();
    EXPECT_TRUE(main.runUntil([&] { return lists(microphones->devices(), "ci_mic"); }));
    EXPECT_EQ(told, 1);

    server.down();
    EXPECT_TRUE(main.runUntil([&] { return microphones->devices().empty(); }));
    EXPECT_EQ(told, 2);

    server.up();
    EXPECT_TRUE(main.runUntil([&] { return lists(microphones->devices(), "ci_mic"); }));
    EXPECT_EQ(told, 3);
    // Listening again: a new input shows up in the list.
    static_cast<void>(server.connect()->loadModule("module-remap-source",
        "master=mic_sink.monitor source_name=usb_mic", "adding a test microphone"));
    EXPECT_TRUE(main.runUntil([&] { return lists(microphones->devices(), "usb_mic"); }));
    EXPECT_EQ(told, 4);
    EXPECT_TRUE(applications->list().empty()); // nothing plays, but the list was asked for
    microphones->stop();
    route->stop();
}
