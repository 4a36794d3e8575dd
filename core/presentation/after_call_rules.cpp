/*
 * Implements the After the call page's rules as plain functions over records and sources. Choosing
 * the proposals to confirm together runs through `leadProposals`, which takes a lookup from line
 * id to latest line: one overload builds a map from a vector of sources, the other reads the
 * page's index. `isUncorrectedLeadLine` is the single test every citation must pass. The remaining
 * functions build display text for citations, classifications and recommendations, fold a reviewed
 * recommendation into the discovery record, and name and check exports.
 */
#include "core/presentation/after_call_rules.h"

#include "core/json/json_coding.h"
#include "core/record/display_labels.h"
#include "core/record/record_field_key.h"
#include "core/review/current_record.h"
#include "core/text/text.h"

#include <fmt/format.h>

#include <algorithm>
#include <set>
#include <unordered_map>

namespace norvail {

namespace {

// A citation passes only when the cited revision and the line's current revision are both 1, so
// any later correction disqualifies it. A null source, meaning the line is gone, always fails.
bool isUncorrectedLeadLine(const Source* source, const SourceRef& ref)
{
    return source != nullptr && ref.revision == 1 && source->revision == 1
        && source->speaker == Speaker::leadSide && !source->isProbableEcho();
}

} // namespace

const Source* latestSource(const std::vector<Source>& latest, std::string_view id)
{
    const auto found
        = std::find_if(latest.begin(), latest.end(), [id](const Source& s) { return s.id == id; });
    return found == latest.end() ? nullptr : &*found;
}

namespace {

// The lead's proposals of `queue`, each cited line found through `line` (id to latest revision,
// null when gone).
template <typename FindLine>
std::vector<Proposal> leadProposals(
    const OpportunityState& state, const std::vector<Proposal>& queue, const FindLine& line)
{
    // `taken` gathers the replacement chains of proposals already kept, so later proposals in
    // queue order that touch any of those ids are dropped.
    std::vector<Proposal> result;
    std::set<std::string> taken;
    for (const Proposal& proposal : queue) {
        // Proposals without citations must be skipped here, because `all_of` over an empty range
        // is true.
        if (proposal.operation == ProposalOperation::contest || proposal.claim.refs.empty())
            continue;
        const bool allFromLead = std::all_of(proposal.claim.refs.begin(), proposal.claim.refs.end(),
            [&line](const SourceRef& ref) { return isUncorrectedLeadLine(line(ref.id), ref); });
        if (!allFromLead)
            continue;
        // A plain addition replaces nothing, so its chain is empty.
        const std::set<std::string> chain
            = proposal.targetClaimID ? ancestors(state, proposal) : std::set<std::string> {};
        // For example, if A and B both replace claims in a chain containing C, A is kept because
        // it comes first, and B is dropped because C is already in `taken`. Plain additions have
        // an empty chain, so they never overlap and add nothing to `taken`.
        const bool overlaps = std::any_of(chain.begin(), chain.end(),
            [&taken](const std::string& id) { return taken.contains(id); });
        if (overlaps)
            continue;
        taken.insert(chain.begin(), chain.end());
        result.push_back(proposal);
    }
    return result;
}

} // namespace

std::vector<Proposal> proposalsFromTheLead(const OpportunityState& state,
    const std::vector<Proposal>& queue, const std::vector<Source>& latest)
{
    // Only the cited lines are looked up, in one pass over the latest sources.
    std::unordered_map<std::string_view, const Source*> byID;
    for (const Proposal& proposal : queue)
        for (const SourceRef& ref : proposal.claim.refs)
            byID.emplace(ref.id, nullptr);
    // Only sources that are actually cited are recorded. If `latest` holds two sources with the
    // same id, the later one overwrites the earlier.
    for (const Source& source : latest)
        if (const auto cited = byID.find(source.id); cited != byID.end())
            cited->second = &source;
    // Ids that are cited but missing from `latest` keep their null, which `isUncorrectedLeadLine`
    // rejects.
    return leadProposals(state, queue, [&byID](const std::string& id) {
        const auto found = byID.find(id);
        return found == byID.end() ? nullptr : found->second;
    });
}

std::vector<Proposal> proposalsFromTheLead(const OpportunityState& state,
    const std::vector<Proposal>& queue, const LatestSourceIndex& latest)
{
    return leadProposals(
        state, queue, [&latest](const std::string& id) { return latest.find(id); });
}

bool hasDeclaredLeadLines(const std::vector<Source>& latest)
{
    return std::any_of(latest.begin(), latest.end(),
        [](const Source& source) { return source.speaker == Speaker::leadSide; });
}

std::string citationOrigin(const std::vector<Source>& latest, const SourceRef& ref)
{
    return citationOrigin(latestSource(latest, ref.id), ref);
}

std::string citationOrigin(const Source* source, const SourceRef& ref)
{
    // The revision note below also needs a source, so a line that is gone never shows "earlier
    // revision".
    std::string text = source != nullptr ? std::string(SourceLabel::text(*source)) : "Source";
    const std::string quote = trimmed(ref.quote);
    // A quote that is empty or only white space after trimming adds nothing.
    if (!quote.empty())
        text += fmt::format(" \u00b7 \u201c{}\u201d", quote);
    if (source != nullptr && source->revision != ref.revision)
        text += fmt::format(" \u00b7 earlier revision {}", ref.revision);
    return text;
}

std::string citationHelp(const SourceRef& ref)
{
    return fmt::format("Source {} \u00b7 revision {}", ref.id, ref.revision);
}

std::vector<ClassificationChoice> classificationChoices(Checkpoint checkpoint)
{
    // The checkpoint's title appears only in the two choices that count toward it.
    const std::string_view title = displayTitle(checkpoint);
    return {
        { fmt::format("Said by the lead \u00b7 counts toward {}", title),
            Attribution::customerReport, true },
        { "Said by the lead \u00b7 needs more detail", Attribution::customerReport, false },
        { fmt::format("Seen in a record \u00b7 counts toward {}", title),
            Attribution::observedRecord, true },
        { "Your assumption", Attribution::sellerAssumption, false },
        { "AI inference", Attribution::aiInference, false },
    };
}

std::string classificationLabel(const Claim& claim)
{
    return fmt::format("{} \u00b7 {}", displayName(claim.attribution),
        claim.sufficient ? fmt::format("counts toward {}", displayTitle(claim.checkpoint))
                         : std::string("needs validation"));
}

const Claim* firstPainClaim(const std::vector<Claim>& claims)
{
    const auto found = std::find_if(claims.begin(), claims.end(),
        [](const Claim& claim) { return claim.checkpoint == Checkpoint::pain; });
    return found == claims.end() ? nullptr : &*found;
}

std::string supportingSourceLine(const SourceRef& ref)
{
    return fmt::format("\u201c{}\u201d \u00b7 {} revision {}", ref.quote, ref.id, ref.revision);
}

std::string alternativesLine(const std::vector<std::string>& alternatives)
{
    return fmt::format("Alternatives: {}", fmt::join(alternatives, " \u00b7 "));
}

std::string recommendationScopeLine(bool hasProfile)
{
    return fmt::format("Sends finalized text from the saved brief, notes and transcripts in this "
                       "opportunity{}.",
        hasProfile ? ", plus your expertise profile" : "");
}

DiscoveryRecord reviewedDiscoveryRecord(const std::optional<DiscoveryRecord>& stored,
    const Recommendation& recommendation, const RecommendationReview& review, Date now)
{
    // Starts from a copy of the stored record, so every field not set below keeps its stored value
    // and citations.
    DiscoveryRecord record = stored.value_or(DiscoveryRecord {});
    record.useCase = recommendation.title;
    record.aiRole = review.approach;
    record.humanReview = review.humanReview;
    record.valueHypothesis = review.valueHypothesis;
    // The prefix is written even when `validation` is empty.
    record.assumptions = "Proposed validation: " + review.validation;
    auto refs = record.fieldRefs.value_or(std::map<std::string, std::vector<SourceRef>> {});
    // Assigning through `refs[...]` replaces any stored citations for these five keys rather than
    // merging with them, and leaves the citations of other keys untouched.
    for (const std::string_view key :
        { RecordFieldKey::useCase, RecordFieldKey::aiRole, RecordFieldKey::humanReview,
            RecordFieldKey::valueHypothesis, RecordFieldKey::assumptions })
        refs[std::string(key)] = recommendation.refs;
    record.fieldRefs = std::move(refs);
    record.reviewedAt = now;
    return record;
}

std::string_view exportHeading(bool customerFacing, bool hasFileName)
{
    // A customer-facing export takes this heading whether or not it has a file name.
    if (customerFacing)
        return "Review the customer recap.";
    return hasFileName ? "Review the call notes." : "Review your export.";
}

std::string defaultExportName(bool fictional, bool customerFacing, bool json)
{
    // For example, a fictional, non-customer JSON export gives "Norvail-FICTIONAL-brief.json".
    return fmt::format("Norvail-{}{}.{}", fictional ? "FICTIONAL-" : "",
        customerFacing ? "customer-recap" : "brief", json ? "json" : "md");
}

std::optional<std::string> jsonExportRefusal(std::string_view text)
{
    try {
        // A well-formed scalar such as `5` parses without error but is still refused, with the
        // fixed message below. Only `JSONError` is caught here.
        const Json value = parseJSON(text);
        if (value.is_object() || value.is_array())
            return std::nullopt;
        return "the top level is not an object or an array";
    } catch (const JSONError& error) {
        return std::string(error.what());
    }
}

} // namespace norvail
