/*
 * Checks against a live PulseAudio server that removeLeftoverEchoModules unloads the two
 * echo-cancel modules whose source names start with norvail_ec_, returns their count, leaves
 * desk_echo loaded, and finds nothing on a second pass.
 */
#include "platform/pulse/leftover_echo_modules.h"
#include "platform/pulse/pulse_connection.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace norvail {
namespace {

// Echo cancellers an earlier version left loaded go at start; the consultant's own stay.
TEST(LeftoverEchoModules, OnlyNorvailsEchoCancellersAreUnloaded)
{
    const std::unique_ptr<PulseConnection> connection = PulseConnection::connect("Norvail test");
    // Each call loads an echo canceller on the server's ci_mic and ci_sink and returns the new
    // module's index; the source takes `name` and the sink takes `name` with _sink appended.
    const auto load = [&](const std::string& name) {
        return connection->loadModule("module-echo-cancel",
            "source_master=ci_mic sink_master=ci_sink aec_method=webrtc source_name=" + name
                + " sink_name=" + name + "_sink use_master_format=0",
            "load an echo canceller");
    };
    const std::uint32_t first = load("norvail_ec_1f2e");
    const std::uint32_t second = load("norvail_ec_77aa");
    const std::uint32_t own = load("desk_echo");
    // Re-reads the server's module list on every call, so it reflects each unload as soon as it
    // returns.
    const auto loaded = [&](std::uint32_t index) {
        const std::vector<ModuleFacts> modules = connection->modules();
        return std::ranges::any_of(
            modules, [index](const ModuleFacts& module) { return module.index == index; });
    };
    ASSERT_TRUE(loaded(first) && loaded(second) && loaded(own));

    EXPECT_EQ(removeLeftoverEchoModules(*connection), 2u);
    EXPECT_FALSE(loaded(first));
    EXPECT_FALSE(loaded(second));
    EXPECT_TRUE(loaded(own));
    EXPECT_FALSE(connection->sourceByName("norvail_ec_1f2e"));
    // Once the leftovers are gone, a second pass finds none, so repeating it is harmless.
    EXPECT_EQ(removeLeftoverEchoModules(*connection), 0u);
    // desk_echo is unloaded here by hand because the function under test keeps it.
    connection->unloadModule(own);
}

} // namespace
} // namespace norvail
