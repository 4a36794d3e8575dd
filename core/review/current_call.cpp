/*
 * Picks the session a live call is bound to: the last session, unless the phase is stopped, or
 * that session has ended outside finalizing.
 */
#include "core/review/current_call.h"

namespace norvail {

std::optional<std::string> currentCallSessionID(const OpportunityState& state)
{
    if (state.phase == ProcessingPhase::stopped || !state.sessions || state.sessions->empty())
        return std::nullopt;
    const CallSession& last = state.sessions->back();
    if (!last.endedAt || state.phase == ProcessingPhase::finalizing)
        return last.id;
    return std::nullopt;
}

} // namespace norvail
