#include "core/engine/opportunity_engine.h"

#include "core/engine/engine_commands_detail.h"
#include "core/review/revalidation.h"

#include <cassert>
#include <utility>
#include <variant>

namespace norvail {

namespace detail {

Outcome Context::send(const Command& command)
{
    return applyInPlace(state, command, m_environment, m_sources);
}

Outcome applyInPlace(OpportunityState& state, const Command& command,
    const EngineEnvironment& environment, SourceIndexCache& sources)
{
    if (state.deleted)
        refuse(EngineError::Kind::deleted);
    Context context(state, environment, sources);
    const Outcome outcome
        = std::visit([&](const auto& alternative) { return apply(context, alternative); },
            command.alternative());
    if (outcome == Outcome::noOp)
        return outcome;
    // Every applied command, also one that touched nothing these look at: a plan, pick or cue
    // may have aged with the clock alone.
    // One review state for both: neither changes what it is computed from.
    const CurrentRecord record = context.review();
    revalidateLanes(state, record);
    revalidateCue(state, record, context.now());
    return outcome;
}

void markReviewedInNotes(OpportunityState& state, const std::vector<SourceRef>& refs)
{
    if (refs.empty() || !state.callNotes)
        return;
    for (CallNotes& notes : *state.callNotes) {
        std::set<SourceRef>& reviewed
            = notes.reviewedRefs.emplace(notes.reviewedRefs.value_or(std::set<SourceRef> {}));
        reviewed.insert(refs.begin(), refs.end());
    }
}

void rebaseInsights(OpportunityState& state, std::int64_t previous)
{
    if (state.insights && state.insights->workingRevision == previous)
        state.insights->workingRevision = state.workingRevision;
}

} // namespace detail

OpportunityEngine::OpportunityEngine(OpportunityState state, const WallClock& wallClock,
    const CaptureClock& captureClock, IdentifierSource& ids)
    : OpportunityEngine(std::move(state), EngineEnvironment { &wallClock, &captureClock, &ids })
{
}

OpportunityEngine::OpportunityEngine(OpportunityState state, EngineEnvironment environment)
    : m_state(std::move(state))
    , m_environment(environment)
{
    assert(m_environment.wallClock && m_environment.captureClock && m_environment.ids
        && "the engine needs both clocks and an identifier source");
}

void OpportunityEngine::send(const Command& command)
{
    // The deleted check needs no copy; every other command works on one, which replaces the
    // record only when the command went through.
    if (m_state.deleted)
        detail::refuse(EngineError::Kind::deleted);
    OpportunityState working = m_state;
    detail::SourceIndexCache sources;
    if (detail::applyInPlace(working, command, m_environment, sources) == detail::Outcome::applied)
        m_state = std::move(working);
}

OpportunityState OpportunityEngine::applied(
    const OpportunityState& state, const Command& command, EngineEnvironment environment)
{
    if (state.deleted)
        detail::refuse(EngineError::Kind::deleted);
    OpportunityState working = state;
    detail::SourceIndexCache sources;
    detail::applyInPlace(working, command, environment, sources);
    return working;
}

} // namespace norvail
