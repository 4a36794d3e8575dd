#include "core/grounding/preparation_sources.h"

#include "core/record/conflict_review_note.h"
#include "core/record/quote_limit.h"
#include "core/review/current_record.h"
#include "core/text/text.h"

#include <algorithm>

namespace norvail {

namespace {

constexpr std::size_t maxPreparationRefs = 3;

PrepareRules rulesOf(const OpportunityState& state)
{
    return PrepareRules { preparationText(state), nameText(state) };
}

bool questionHolds(
    const CurrentRecord& record, const PrepareRules& rules, const OpeningQuestion& question)
{
    if (!rules.question(question))
        return false;
    if (question.refs.size() > maxPreparationRefs)
        return false;
    if (question.refs.empty())
        return true;
    if (!record.premisesCurrent(question.refs, true))
        return false;
    return std::all_of(question.refs.begin(), question.refs.end(), [&record](const SourceRef& ref) {
        const Source* source = record.latest().find(ref.id);
        return source != nullptr && source->revision == ref.revision && isPreparation(*source)
            && graphemeCount(ref.quote) <= maxQuoteCharacters;
    });
}

} // namespace

std::string nameText(const OpportunityState& state)
{
    return state.company + "\n" + state.title;
}

bool isPreparation(const Source& source)
{
    if (!source.finalized || source.isProbableEcho() || source.speaker || source.origin)
        return false;
    return source.channel == Channel::imported
        || (source.channel == Channel::note && !source.text.starts_with(conflictReviewNotePrefix));
}

std::vector<Source> preparationSources(const OpportunityState& state)
{
    std::vector<Source> sources = latestSources(state);
    std::erase_if(sources, [&state](const Source& source) {
        return source.opportunityID != state.id || !isPreparation(source);
    });
    return sources;
}

std::vector<std::string> preparationSourceKeys(const OpportunityState& state)
{
    std::vector<std::string> keys;
    for (const Source& source : preparationSources(state))
        keys.push_back(sourceRevisionKey(source.id, source.revision));
    // Byte order of UTF-8 is code-point order.
    std::sort(keys.begin(), keys.end());
    return keys;
}

std::string preparationText(const OpportunityState& state)
{
    std::string text;
    bool first = true;
    for (const Source& source : preparationSources(state)) {
        if (!first)
            text += '\n';
        text += source.text;
        first = false;
    }
    return text;
}

bool openingQuestionHolds(const OpportunityState& state, const OpeningQuestion& question)
{
    return questionHolds(CurrentRecord(state), rulesOf(state), question);
}

bool fitHolds(const OpportunityState& state, const LikelyFit& fit,
    const std::optional<std::string>& profile, bool hasProfile)
{
    return rulesOf(state).fit(fit, profile, hasProfile);
}

std::optional<PrepareBrief> currentPrepareBrief(const OpportunityState& state)
{
    if (!state.prepareBrief || state.isDemo)
        return std::nullopt;
    const PrepareBrief& stored = *state.prepareBrief;
    if (stored.opportunityID != state.id || stored.sourceKeys != preparationSourceKeys(state)
        || stored.nameDigest != PrepareBrief::digest(nameText(state)))
        return std::nullopt;
    const CurrentRecord record(state);
    const PrepareRules rules = rulesOf(state);
    PrepareBrief brief = stored;
    std::erase_if(brief.questions,
        [&](const OpeningQuestion& question) { return !questionHolds(record, rules, question); });
    return brief;
}

std::optional<PrepareBrief> currentPrepareBrief(
    const OpportunityState& state, const std::optional<std::string>& consultantProfile)
{
    std::optional<PrepareBrief> brief = currentPrepareBrief(state);
    if (brief && brief->profileDigest != PrepareBrief::profileDigestOf(consultantProfile))
        return std::nullopt;
    return brief;
}

bool prepareBriefIsStale(const OpportunityState& state)
{
    return state.prepareBrief.has_value() && !currentPrepareBrief(state).has_value();
}

bool prepareBriefIsStale(
    const OpportunityState& state, const std::optional<std::string>& consultantProfile)
{
    return state.prepareBrief.has_value()
        && !currentPrepareBrief(state, consultantProfile).has_value();
}

} // namespace norvail
