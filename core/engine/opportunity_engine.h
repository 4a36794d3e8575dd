#pragma once

#include "core/clock/clock.h"
#include "core/engine/command.h"
#include "core/record/opportunity_state.h"

namespace norvail {

// The clocks and the identifier source every command reads, passed in so that a test fixes
// them. The engine keeps only pointers: the caller keeps the three alive while it is used.
struct EngineEnvironment {
    const WallClock* wallClock = nullptr;
    const CaptureClock* captureClock = nullptr;
    IdentifierSource* ids = nullptr;
};

// The one reducer of an opportunity. `send` applies one command completely, or refuses it with
// an `EngineError` and leaves the record exactly as it was. After every applied command the call
// plan, the quick pick and the cue are checked again; a repeated command whose content the
// record already holds succeeds without changing anything and without that check.
//
// A plain value: copying an engine copies the record (cheaply, see `OpportunityState`), so
// trial runs send to a copy and keep it or throw it away. Not for use from two threads at once.
class OpportunityEngine {
public:
    OpportunityEngine(OpportunityState state, const WallClock& wallClock,
        const CaptureClock& captureClock, IdentifierSource& ids);
    OpportunityEngine(OpportunityState state, EngineEnvironment environment);

    [[nodiscard]] const OpportunityState& state() const& noexcept { return m_state; }
    [[nodiscard]] OpportunityState state() && noexcept { return std::move(m_state); }
    [[nodiscard]] const EngineEnvironment& environment() const noexcept { return m_environment; }

    // Throws `EngineError` (`deleted` first of all for a deleted record, otherwise the case the
    // command's own checks name); the record is then unchanged.
    void send(const Command& command);

    // The record after `command`, for reducers that keep the old one (the store): one copy of
    // `state`, no second. Throws as `send` does.
    [[nodiscard]] static OpportunityState applied(
        const OpportunityState& state, const Command& command, EngineEnvironment environment);

private:
    OpportunityState m_state;
    EngineEnvironment m_environment;
};

} // namespace norvail
