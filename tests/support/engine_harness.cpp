/*
 * Builds the engine over the harness's own clocks and identifier source, and checks how a command
 * ended. Each check compares the record's encoded JSON before and after the command, so any change
 * down to the byte is caught.
 */
#include "tests/support/engine_harness.h"

#include "core/record/opportunity_state_json.h"

#include <gtest/gtest.h>

#include <utility>

namespace norvail::test {

EngineHarness::EngineHarness(OpportunityState state)
    : engine(std::move(state), wallClock, captureClock, ids)
{
}

void EngineHarness::send(const Command& command)
{
    try {
        // Only EngineError is caught here; any other exception still leaves the test.
        engine.send(command);
    } catch (const EngineError& error) {
        ADD_FAILURE() << "command " << command.tag() << " refused: " << error.what();
    }
}

std::string encoded(const OpportunityState& state)
{
    return encodeJSONText(state);
}

void expectRefused(OpportunityEngine& engine, const Command& command, EngineError::Kind kind)
{
    // Taken before sending, so a refusal that altered part of the record still fails the check.
    const std::string before = encoded(engine.state());
    try {
        engine.send(command);
        ADD_FAILURE() << "command " << command.tag() << " applied; expected " << name(kind);
    } catch (const EngineError& error) {
        EXPECT_EQ(error.kind(), kind) << "command " << command.tag() << ": got " << error.what()
                                      << ", expected " << name(kind);
    }
    // This runs after both outcomes, so an unexpected success also reports whether it changed the
    // record.
    EXPECT_EQ(encoded(engine.state()), before)
        << "command " << command.tag() << " changed the record";
}

void expectNoOp(OpportunityEngine& engine, const Command& command)
{
    const std::string before = encoded(engine.state());
    try {
        engine.send(command);
    } catch (const EngineError& error) {
        ADD_FAILURE() << "command " << command.tag() << " refused: " << error.what()
                      << "; expected a no-op";
    }
    // A no-op must both succeed and leave the encoded record identical.
    EXPECT_EQ(encoded(engine.state()), before)
        << "command " << command.tag() << " changed the record";
}

} // namespace norvail::test
