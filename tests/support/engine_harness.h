#pragma once

#include "core/engine/command.h"
#include "core/engine/opportunity_engine.h"
#include "core/record/engine_error.h"
#include "core/record/opportunity_state.h"
#include "tests/support/fake_clock.h"

#include <string>

// An engine over fixed clocks and sequential identifiers, and the checks of how a command ended.
namespace norvail::test {

// The harness's wall clock reading and the first identifier it draws.
inline constexpr Date harnessNow = 800'000'000.0;
inline constexpr const char* firstNewID = "00000000-0000-4000-8000-000000000001";

// The wall clock starts at `harnessNow` and the capture clock at 1,000; new identifiers are
// `firstNewID` and onward. Not copyable: the engine points at the harness's clocks.
class EngineHarness {
public:
    explicit EngineHarness(OpportunityState state);
    EngineHarness(const EngineHarness&) = delete;
    EngineHarness& operator=(const EngineHarness&) = delete;

    FakeWallClock wallClock { harnessNow };
    FakeCaptureClock captureClock;
    SequentialIdentifierSource ids;
    OpportunityEngine engine;

    [[nodiscard]] const OpportunityState& state() const noexcept { return engine.state(); }
    // Sends and fails the calling test when the engine refuses.
    void send(const Command& command);
};

// The stored JSON text of the record: equal texts mean equal records down to the byte.
[[nodiscard]] std::string encoded(const OpportunityState& state);

// Sends `command` and expects the refusal `kind` with the record exactly as before.
void expectRefused(OpportunityEngine& engine, const Command& command, EngineError::Kind kind);
// Sends `command` and expects success with the record exactly as before.
void expectNoOp(OpportunityEngine& engine, const Command& command);

} // namespace norvail::test
