/*
 * Builds the first cue of a call from the current preparation brief, and decides whether the
 * record's cue may be shown to a model request. openingCue fetches the brief for the consultant
 * profile. openingCandidate then takes the first question that is neither retired nor already
 * covered, and only after that is the opening origin stamped on it. cueVisibleToModel checks every
 * citation against the allowed ids. For a cue with any origin, it also requires at least one
 * allowed preparation source.
 */
#include "core/engine/opening_cue.h"

#include "core/grounding/preparation_sources.h"
#include "core/record/insights.h"
#include "core/record/prepare_brief.h"
#include "core/review/coverage.h"

#include <algorithm>

namespace norvail {

// The cue of the first usable question of `brief`, without an origin yet.
static std::optional<Cue> openingCandidate(const OpportunityState& state, const PrepareBrief& brief,
    Date now, double expiresAfter, IdentifierSource& ids)
{
    // Returning before the loop means no identifier is drawn for a record that cannot show a cue.
    if (state.phase != ProcessingPhase::active || state.isDemo || state.quietCoaching)
        return std::nullopt;
    // Only a pinned cue is the consultant's own choice; any other may give way.
    if (state.cue && state.cue->lifecycle == CueLifecycle::pinned)
        return std::nullopt;
    for (const OpeningQuestion& question : brief.questions) {
        std::string key = question.question().deduplicationKey();
        if (state.retiredCueKeys.contains(key))
            continue;
        // A question that cites sources always qualifies. An uncited one is skipped once draft
        // coverage of its checkpoint is already sufficient.
        if (question.refs.empty()
            && coverage(state, question.checkpoint, CountedClaims::draft) == Coverage::sufficient)
            continue;
        Cue cue;
        // The id is drawn only once a question qualifies, so skipped questions use up no
        // identifiers.
        cue.id = ids.next();
        cue.checkpoint = question.checkpoint;
        cue.text = question.text;
        cue.why = question.learns;
        cue.refs = question.refs;
        cue.generation = state.generation;
        cue.workingRevision = state.workingRevision;
        // With openingCueLifetime passed as expiresAfter, the cue expires 120 seconds after now.
        cue.expiresAt = now + expiresAfter;
        cue.lifecycle = CueLifecycle::displayed;
        cue.deduplicationKey = std::move(key);
        return cue;
    }
    return std::nullopt;
}

std::optional<Cue> openingCue(const OpportunityState& state,
    const std::optional<std::string>& consultantProfile, Date now, double expiresAfter,
    IdentifierSource& ids)
{
    const std::optional<PrepareBrief> brief = currentPrepareBrief(state, consultantProfile);
    if (!brief)
        return std::nullopt;
    std::optional<Cue> cue = openingCandidate(state, *brief, now, expiresAfter, ids);
    // The origin is set only here, so openingCandidate's result carries none.
    if (cue)
        cue->origin = CueOrigin::opening;
    return cue;
}

std::optional<Cue> cueVisibleToModel(
    const OpportunityState& state, const std::set<std::string>& allowedIDs)
{
    if (!state.cue)
        return std::nullopt;
    // A citation outside allowedIDs hides the cue whatever its origin. A cue with no refs passes
    // this loop untouched.
    for (const SourceRef& ref : state.cue->refs) {
        if (!allowedIDs.contains(ref.id))
            return std::nullopt;
    }
    if (!state.cue->origin)
        return state.cue;
    // An opening cue rests on the brief and notes even where it cites nothing.
    const std::vector<Source> preparation = preparationSources(state);
    // One allowed preparation source is enough. An empty preparation list hides every cue that has
    // an origin.
    const bool seesPreparation = std::ranges::any_of(
        preparation, [&](const Source& source) { return allowedIDs.contains(source.id); });
    if (!seesPreparation)
        return std::nullopt;
    return state.cue;
}

} // namespace norvail
