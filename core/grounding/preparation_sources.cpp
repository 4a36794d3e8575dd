/*
 * Selects an opportunity's preparation sources from the latest record and uses their sorted keys,
 * joined text and the name text to decide whether a stored preparation brief still applies. Each
 * OpportunityState overload builds a fresh CurrentRecord and forwards to the record form, so
 * callers that already hold a record avoid rebuilding it. currentPrepareBrief checks the brief's
 * opportunity, source keys and name digest, then drops the opening questions that no longer pass
 * openingQuestionHolds. The profile overloads add a profile-digest match, and prepareBriefIsStale
 * reports a stored brief whose current form comes back empty.
 */
#include "core/grounding/preparation_sources.h"

#include "core/record/conflict_review_note.h"
#include "core/record/quote_limit.h"
#include "core/review/current_record.h"
#include "core/text/text.h"

#include <algorithm>

namespace norvail {

namespace {

constexpr std::size_t maxPreparationRefs = 3;

} // namespace

std::string nameText(const OpportunityState& state)
{
    return state.company + "\n" + state.title;
}

bool isPreparation(const Source& source)
{
    // Unfinalized sources, echoes and anything with a speaker or origin are excluded before the
    // channel is looked at.
    if (!source.finalized || source.isProbableEcho() || source.speaker || source.origin)
        return false;
    return source.channel == Channel::imported
        || (source.channel == Channel::note && !source.text.starts_with(conflictReviewNotePrefix));
}

std::vector<Source> preparationSources(const CurrentRecord& record)
{
    const OpportunityState& state = record.state();
    std::vector<Source> sources;
    for (const Source* source : record.latest().ordered()) {
        // The latest revisions are walked in stored order and filtered to this opportunity, since
        // isPreparation does not check it.
        if (source->opportunityID == state.id && isPreparation(*source))
            sources.push_back(*source);
    }
    return sources;
}

std::vector<Source> preparationSources(const OpportunityState& state)
{
    return preparationSources(CurrentRecord(state));
}

std::vector<std::string> preparationSourceKeys(const CurrentRecord& record)
{
    std::vector<std::string> keys;
    for (const Source& source : preparationSources(record))
        keys.push_back(sourceRevisionKey(source.id, source.revision));
    // Byte order of UTF-8 is code-point order.
    std::sort(keys.begin(), keys.end());
    return keys;
}

std::vector<std::string> preparationSourceKeys(const OpportunityState& state)
{
    return preparationSourceKeys(CurrentRecord(state));
}

std::string preparationText(const CurrentRecord& record)
{
    std::string text;
    bool first = true;
    // Empty when there are no preparation sources; no line feed follows the last text.
    for (const Source& source : preparationSources(record)) {
        if (!first)
            text += '\n';
        text += source.text;
        first = false;
    }
    return text;
}

std::string preparationText(const OpportunityState& state)
{
    return preparationText(CurrentRecord(state));
}

PrepareRules preparationRules(const CurrentRecord& record)
{
    return PrepareRules { preparationText(record), nameText(record.state()) };
}

bool openingQuestionHolds(
    const CurrentRecord& record, const PrepareRules& rules, const OpeningQuestion& question)
{
    // The text rules run first, then the ref count, premise currency and each ref. A question
    // without refs is judged by `rules` against the whole preparation text and needs nothing more.
    if (!rules.question(question))
        return false;
    if (question.refs.size() > maxPreparationRefs)
        return false;
    if (question.refs.empty())
        return true;
    if (!record.premisesCurrent(question.refs, ContestedPremises::allowed))
        return false;
    return std::all_of(question.refs.begin(), question.refs.end(), [&record](const SourceRef& ref) {
        // Each ref must still name the latest revision of a preparation source. A ref to an older
        // revision, or to a source that has since gained a speaker or echo flag, fails the
        // question.
        const Source* source = record.latest().find(ref.id);
        return source != nullptr && source->revision == ref.revision && isPreparation(*source)
            && graphemeCount(ref.quote) <= maxQuoteCharacters;
    });
}

bool openingQuestionHolds(const OpportunityState& state, const OpeningQuestion& question)
{
    const CurrentRecord record(state);
    return openingQuestionHolds(record, preparationRules(record), question);
}

bool fitHolds(const OpportunityState& state, const LikelyFit& fit,
    const std::optional<std::string>& profile, bool hasProfile)
{
    return preparationRules(CurrentRecord(state)).fit(fit, profile, hasProfile);
}

std::optional<PrepareBrief> currentPrepareBrief(const CurrentRecord& record)
{
    const OpportunityState& state = record.state();
    if (!state.prepareBrief || state.isDemo)
        return std::nullopt;
    const PrepareBrief& stored = *state.prepareBrief;
    // The keys are compared as sorted lists. Adding, removing or revising any preparation source,
    // or changing the company or title, therefore makes the brief absent.
    if (stored.opportunityID != state.id || stored.sourceKeys != preparationSourceKeys(record)
        || stored.nameDigest != PrepareBrief::digest(nameText(state)))
        return std::nullopt;
    const PrepareRules rules = preparationRules(record);
    PrepareBrief brief = stored;
    // Failing questions are removed without failing the brief, so a brief can come back with fewer
    // questions or none.
    std::erase_if(brief.questions, [&](const OpeningQuestion& question) {
        return !openingQuestionHolds(record, rules, question);
    });
    return brief;
}

std::optional<PrepareBrief> currentPrepareBrief(const OpportunityState& state)
{
    return currentPrepareBrief(CurrentRecord(state));
}

std::optional<PrepareBrief> currentPrepareBrief(
    const CurrentRecord& record, const std::optional<std::string>& consultantProfile)
{
    std::optional<PrepareBrief> brief = currentPrepareBrief(record);
    // The profile check runs after the record checks, so a brief that fails either one is absent.
    if (brief && brief->profileDigest != PrepareBrief::profileDigestOf(consultantProfile))
        return std::nullopt;
    return brief;
}

std::optional<PrepareBrief> currentPrepareBrief(
    const OpportunityState& state, const std::optional<std::string>& consultantProfile)
{
    return currentPrepareBrief(CurrentRecord(state), consultantProfile);
}

bool prepareBriefIsStale(const OpportunityState& state)
{
    // A demo opportunity that holds a brief counts as stale, because currentPrepareBrief never
    // returns one for it.
    return state.prepareBrief.has_value() && !currentPrepareBrief(state).has_value();
}

bool prepareBriefIsStale(
    const OpportunityState& state, const std::optional<std::string>& consultantProfile)
{
    return state.prepareBrief.has_value()
        && !currentPrepareBrief(state, consultantProfile).has_value();
}

} // namespace norvail
