/*
 * Runs PulseConnection against a live sound server that has a ci_sink output, a mic_sink output
 * and a ci_mic input. The tests read the server's defaults and device facts, make sure a connect
 * to a missing socket throws instead of spawning a server, and check that a subscription reports
 * only real changes. They also check that a failed module load names the operation that was
 * attempted. Changes are made with pactl through shell, and eventually polls until the callback,
 * running on the main-loop thread, has recorded them.
 */
#include "platform/pulse/pulse_connection.h"

#include "pulse_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>

using namespace norvail;
using namespace norvail::test;

namespace {

// Collects the changes a subscription reports, from the main-loop thread.
class ChangeLog {
public:
    void add(const PulseChange& change)
    {
        // add runs on the main-loop thread while has and count poll from the test thread, so every
        // access to the vector takes the mutex.
        const std::lock_guard lock(m_mutex);
        m_changes.push_back(change);
    }
    bool has(PulseEvent event, const std::string& name)
    {
        const std::lock_guard lock(m_mutex);
        return std::any_of(m_changes.begin(), m_changes.end(),
            [&](const PulseChange& c) { return c.event == event && c.name == name; });
    }
    std::size_t count(PulseEvent event)
    {
        const std::lock_guard lock(m_mutex);
        return static_cast<std::size_t>(std::count_if(m_changes.begin(), m_changes.end(),
            [&](const PulseChange& c) { return c.event == event; }));
    }

private:
    std::mutex m_mutex;
    std::vector<PulseChange> m_changes;
};

} // namespace

TEST(PulseConnection, ReadsTheServersDefaultsAndDevices)
{
    const auto connection = PulseConnection::connect("Norvail test");
    ASSERT_TRUE(connection->ready());

    const std::optional<ServerFacts> server = connection->serverInfo();
    ASSERT_TRUE(server);
    EXPECT_EQ(server->defaultSinkName, "ci_sink");
    EXPECT_EQ(server->defaultSourceName, "ci_mic");

    const std::optional<SourceFacts> monitor = connection->sourceByName("ci_sink.monitor");
    ASSERT_TRUE(monitor);
    EXPECT_TRUE(monitor->monitorOfSink);
    const std::optional<SourceFacts> microphone = connection->sourceByName("ci_mic");
    ASSERT_TRUE(microphone);
    EXPECT_FALSE(microphone->monitorOfSink);
    EXPECT_EQ(microphone->description, "CI-Microphone");
    EXPECT_EQ(microphone->rate, 44100u);
    EXPECT_EQ(microphone->channels, 2);

    EXPECT_FALSE(connection->sourceByName("no_such_source"));
    EXPECT_FALSE(connection->sinkByName("no_such_sink"));
    // The count includes the monitor sources of the outputs, not only the microphone.
    EXPECT_EQ(connection->sources().size(), 3u);
    const std::optional<SinkFacts> sink = connection->sinkByName("ci_sink");
    ASSERT_TRUE(sink);
    EXPECT_EQ(sink->monitorSourceName, "ci_sink.monitor");
    EXPECT_FALSE(sink->raop);
}

TEST(PulseConnection, WithoutAServerFailsInsteadOfSpawningOne)
{
    const char* const previous = std::getenv("PULSE_SERVER");
    // The value is copied at once because setenv may invalidate the pointer getenv returned.
    const std::string saved = previous != nullptr ? previous : "";
    setenv("PULSE_SERVER", "unix:/nonexistent/norvail-test-socket", 1);
    try {
        // connect must throw, not return an unready connection.
        const auto connection = PulseConnection::connect("Norvail test");
        ADD_FAILURE() << "connected without a server";
    } catch (const PulseError& error) {
        EXPECT_EQ(error.operation(), "Connecting to the sound server");
        EXPECT_FALSE(error.text().empty());
    }
    // Restoring the variable keeps later tests in the same process pointed at the test server.
    if (previous != nullptr)
        setenv("PULSE_SERVER", saved.c_str(), 1);
    else
        unsetenv("PULSE_SERVER");
}

TEST(PulseConnection, ReportsRealChangesOnly)
{
    const auto connection = PulseConnection::connect("Norvail test");
    ChangeLog log;
    const auto id = connection->subscribe([&](const PulseChange& change) { log.add(change); });

    shell("pactl set-default-sink mic_sink");
    EXPECT_TRUE(eventually([&] { return log.has(PulseEvent::defaultSinkChanged, "mic_sink"); }));
    // Setting the same default again changes nothing, and changing the default input is not a
    // change of the default output.
    shell("pactl set-default-sink mic_sink");
    shell("pactl set-default-source ci_sink.monitor");
    EXPECT_TRUE(
        eventually([&] { return log.has(PulseEvent::defaultSourceChanged, "ci_sink.monitor"); }));
    // The default-source event was waited for after the repeated sink command was sent, so a
    // spurious second sink event would already be in the log.
    EXPECT_EQ(log.count(PulseEvent::defaultSinkChanged), 1u);

    const std::uint32_t module
        = connection->loadModule("module-null-sink", "sink_name=extra", "Loading a test output");
    // Loading a null sink adds its monitor source, reported under the name "extra.monitor".
    EXPECT_TRUE(eventually([&] { return log.has(PulseEvent::sourceAdded, "extra.monitor"); }));
    connection->unloadModule(module);
    // The removed source is named from what was known before it went.
    EXPECT_TRUE(eventually([&] { return log.has(PulseEvent::sourceRemoved, "extra.monitor"); }));

    connection->unsubscribe(id);
    const std::size_t before = log.count(PulseEvent::defaultSinkChanged);
    shell("pactl set-default-sink ci_sink");
    // Waiting until serverInfo shows the new default proves the server has handled the change, so
    // an unchanged count shows the callback really stopped.
    EXPECT_TRUE(eventually([&] { return connection->serverInfo()->defaultSinkName == "ci_sink"; }));
    EXPECT_EQ(log.count(PulseEvent::defaultSinkChanged), before);
}

TEST(PulseConnection, LoadingAModuleWithBadArgumentsNamesTheOperation)
{
    const auto connection = PulseConnection::connect("Norvail test");
    try {
        static_cast<void>(connection->loadModule(
            "module-remap-source", "master=no_such_source", "Starting echo cancellation"));
        ADD_FAILURE() << "the module loaded";
    } catch (const PulseError& error) {
        EXPECT_EQ(error.operation(), "Starting echo cancellation");
        // what() is built as the operation, then " failed (PulseAudio: ", then the server's text.
        EXPECT_EQ(
            std::string(error.what()).rfind("Starting echo cancellation failed (PulseAudio: ", 0),
            0u);
    }
}
