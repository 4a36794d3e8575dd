/*
 * Adapts the engine into the store's reducer, capturing `environment` by value for every command.
 */
#include "core/storage/opportunity_store.h"

namespace norvail {

OpportunityStore::Reducer engineReducer(EngineEnvironment environment)
{
    return [environment](const OpportunityState& state, const Command& command) {
        return OpportunityEngine::applied(state, command, environment);
    };
}

} // namespace norvail
