#include "core/coaching_request/engine_trial.h"

#include "core/engine/opportunity_engine.h"

#include <fmt/format.h>

#include <cstdint>

namespace norvail {

namespace {

// What the engine stamps or names during a trial is thrown away with the copy, so the trial
// needs no clock of the capture and takes no identifiers from the caller's source.
class TrialCaptureClock final : public CaptureClock {
public:
    [[nodiscard]] double now() const override { return 0; }
};

class TrialIdentifierSource final : public IdentifierSource {
public:
    [[nodiscard]] std::string next() override
    {
        return fmt::format("00000000-0000-4000-8000-{:012}", ++m_count);
    }

private:
    std::uint64_t m_count = 0;
};

} // namespace

static void tryOnCopy(const OpportunityState& state, const Command& command, const WallClock& clock)
{
    const TrialCaptureClock captureClock;
    TrialIdentifierSource ids;
    (void)OpportunityEngine::applied(state, command,
        EngineEnvironment { .wallClock = &clock, .captureClock = &captureClock, .ids = &ids });
}

void dryRunAnalysis(
    const OpportunityState& state, const AnalysisResult& result, const WallClock& clock)
{
    tryOnCopy(state, commands::Analysis { result }, clock);
}

void dryRunQuickPick(const OpportunityState& state, const QuickPick& pick, const WallClock& clock)
{
    tryOnCopy(state, commands::QuickPick { pick }, clock);
}

} // namespace norvail
