/*
 * Builds a new opportunity record. The two public overloads differ only in where the generation
 * comes from, either the identifier source or a random UUID string, and both finish through
 * newState.
 */
#include "core/record/opportunity_state.h"

#include <utility>

namespace norvail {

// Sets only the identity, language, demo flag and generation. Every other member keeps its default
// from OpportunityState.
static OpportunityState newState(std::string id, std::string company, std::string title,
    Language language, bool isDemo, std::string generation)
{
    OpportunityState state;
    state.id = std::move(id);
    state.company = std::move(company);
    state.title = std::move(title);
    state.language = language;
    state.isDemo = isDemo;
    state.generation = std::move(generation);
    return state;
}

OpportunityState makeOpportunityState(std::string id, std::string company, std::string title,
    Language language, bool isDemo, IdentifierSource& ids)
{
    return newState(
        std::move(id), std::move(company), std::move(title), language, isDemo, ids.next());
}

OpportunityState makeOpportunityState(
    std::string id, std::string company, std::string title, Language language, bool isDemo)
{
    return newState(
        std::move(id), std::move(company), std::move(title), language, isDemo, randomUUIDString());
}

} // namespace norvail
