/*
 * Tests PulseListeners, which keys callbacks by facility and object name, filters them by an event
 * mask, and delivers the changes a PulseConnection reports through a main executor. ExtraOutput
 * loads a null sink whose monitor source disappears when it is unloaded, giving the tests removals
 * on demand. The tests check that unknown objects are refused, that each listener hears only its
 * own object, in order and on the main thread, and that a removed listener never runs, even for a
 * change already queued.
 */
#include "platform/pulse/pulse_listeners.h"

#include "pulse_test_support.h"

#include <gtest/gtest.h>

using namespace norvail;
using namespace norvail::test;

namespace {

// Loads a null sink named `name` for the life of the object.
class ExtraOutput {
public:
    ExtraOutput(PulseConnection& connection, const std::string& name)
        : m_connection(connection)
        , m_module(connection.loadModule("module-null-sink", "sink_name=" + name, "test output"))
    {
    }
    ~ExtraOutput() { unload(); }
    // m_loaded keeps an explicit unload followed by the destructor from unloading the module
    // twice.
    void unload()
    {
        if (m_loaded)
            m_connection.unloadModule(m_module);
        m_loaded = false;
    }

private:
    PulseConnection& m_connection;
    std::uint32_t m_module;
    bool m_loaded = true;
};

} // namespace

TEST(PulseListeners, RefusesObjectsTheServerDoesNotHave)
{
    const auto connection = PulseConnection::connect("Norvail test");
    TestMainExecutor main;
    PulseListeners listeners(*connection, main);
    // Listeners on objects the server does not have are refused and not counted.
    EXPECT_FALSE(listeners.add({ PulseFacility::source, "no_such_source" },
        mask(PulseEvent::sourceRemoved), [](const PulseChange&) {}));
    EXPECT_FALSE(listeners.add({ PulseFacility::sink, "no_such_sink" },
        mask(PulseEvent::sinkPortChanged), [](const PulseChange&) {}));
    EXPECT_EQ(listeners.count(), 0u);
    EXPECT_TRUE(listeners.add({ PulseFacility::source, "ci_mic" }, mask(PulseEvent::sourceRemoved),
        [](const PulseChange&) {}));
    // A server-wide listener has no object name, so an empty name is accepted.
    EXPECT_TRUE(listeners.add({ PulseFacility::server, {} }, mask(PulseEvent::defaultSinkChanged),
        [](const PulseChange&) {}));
    EXPECT_EQ(listeners.count(), 2u);
}

TEST(PulseListeners, ObjectListenersHearOnlyTheirObjectAndRunOnMain)
{
    const auto connection = PulseConnection::connect("Norvail test");
    TestMainExecutor main;
    PulseListeners listeners(*connection, main);
    ExtraOutput first(*connection, "first");
    ExtraOutput second(*connection, "second");

    // runUntil drives the main queue on this test thread, so every callback should see this
    // thread's id.
    const std::thread::id mainThread = std::this_thread::get_id();
    std::vector<std::string> heard;
    bool onMain = true;
    const auto record = [&](const std::string& who) {
        // who is captured by value because record's parameter is gone by the time the callback
        // runs.
        return [&, who](const PulseChange& change) {
            onMain = onMain && std::this_thread::get_id() == mainThread;
            heard.push_back(who + ":" + change.name);
        };
    };
    ASSERT_TRUE(listeners.add({ PulseFacility::source, "first.monitor" },
        mask(PulseEvent::sourceRemoved), record("first")));
    ASSERT_TRUE(listeners.add({ PulseFacility::source, "second.monitor" },
        mask(PulseEvent::sourceRemoved), record("second")));
    ASSERT_TRUE(listeners.add({ PulseFacility::server, {} },
        PulseEvent::sourceAdded | PulseEvent::sourceRemoved, record("list")));

    // The second removal is heard after everything the first one brought.
    first.unload();
    second.unload();
    // Four entries are expected: each removal is heard by its own object listener and by the
    // server-wide listener.
    EXPECT_TRUE(main.runUntil([&] { return heard.size() >= 4; }));
    EXPECT_EQ(heard,
        (std::vector<std::string> { "first:first.monitor", "list:first.monitor",
            "second:second.monitor", "list:second.monitor" }));
    EXPECT_TRUE(onMain);
}

TEST(PulseListeners, NothingRunsAfterRemovalEvenWhenTheChangeWasOnItsWay)
{
    const auto connection = PulseConnection::connect("Norvail test");
    TestMainExecutor main;
    int calls = 0;
    PulseListeners listeners(*connection, main);
    ASSERT_TRUE(listeners.add({ PulseFacility::server, {} }, mask(PulseEvent::defaultSinkChanged),
        [&](const PulseChange&) { ++calls; }));
    ASSERT_TRUE(listeners.add({ PulseFacility::sink, "ci_sink" }, mask(PulseEvent::sinkPortChanged),
        [&](const PulseChange&) { ++calls; }));

    shell("pactl set-default-sink mic_sink");
    // Let the change reach the main queue without running it, then remove the listener.
    ASSERT_TRUE(eventually([&] { return main.pending() > 0; }));
    listeners.remove({ PulseFacility::server, {} });
    EXPECT_EQ(listeners.count(), 1u);
    // Draining the queue runs the stale item, and it must not reach the removed callback. The
    // ci_sink listener stays silent because a default change is not a port change.
    EXPECT_TRUE(main.runUntil([&] { return main.pending() == 0; }));
    EXPECT_EQ(calls, 0);

    // removeAll clears the remaining sink listener as well.
    listeners.removeAll();
    EXPECT_EQ(listeners.count(), 0u);
}
