/*
 * Builds the reviewed content of one brief variant from an opportunity state. For the customer,
 * `audienceState` first narrows the state to a view, and a `CurrentRecord` over that view supplies
 * the claims, per-checkpoint coverage, stage and the reviewed discovery and validation records.
 * Also for the customer, `CustomerCitationFilter` then trims those records' citations and drops
 * internal-only discovery fields. `reviewedRefs` runs last, so the reference list holds only
 * citations that survived the trimming. The steps depend on order: the view exists before
 * `current`, and the claims are copied before the filter reads them.
 */
#include "core/brief/brief_content.h"

#include "core/json/json_coding.h"
#include "core/record/record_field_key.h"
#include "core/review/coverage.h"
#include "core/review/current_record.h"
#include "core/review/field_lapse.h"

#include <algorithm>
#include <set>

namespace norvail::BriefFormat {

using FieldRefs = std::map<std::string, std::vector<SourceRef>>;

// Internal readers get the state as is. Customers get a copy whose accepted claims are the current
// ones attributed to a customer report or an observed record.
static OpportunityState audienceState(const OpportunityState& state, bool customerFacing)
{
    if (!customerFacing)
        return state;
    OpportunityState view = state;
    // Clearing the copy is harmless because the loop reads the current accepted claims of the
    // original `state`, not of the view.
    view.accepted.clear();
    for (const Claim& claim : currentAccepted(state)) {
        if (claim.attribution == Attribution::customerReport
            || claim.attribution == Attribution::observedRecord)
            view.accepted.push_back(claim);
    }
    // With the profile emptied, no imported profile value reaches a customer brief.
    view.profile.clear();
    return view;
}

// The stored record as far as its evidence still holds, and only once the consultant reviewed it.
template <typename Record> static std::optional<Record> reviewed(std::optional<Record> record)
{
    if (record && !record->reviewedAt)
        record.reset();
    return record;
}

// What a customer may see of a reviewed record's citations: quotes that a customer-visible claim
// also cites, and, per entry, quotes of the lead's own finalized words.
class CustomerCitationFilter {
public:
    // Holds a reference to `current`, so the `CurrentRecord` must outlive the filter. The set
    // gathers every citation of the given claims, so a ref matches only on equal id, revision and
    // quote.
    CustomerCitationFilter(const CurrentRecord& current, const std::vector<Claim>& claims)
        : m_current(current)
    {
        for (const Claim& claim : claims)
            m_claimRefs.insert(claim.refs.begin(), claim.refs.end());
    }

    // Record-level citations keep only refs a kept claim also cites. An absent list stays absent,
    // and a list emptied here stays present but empty.
    void narrow(std::optional<std::vector<SourceRef>>& sourceRefs) const
    {
        if (sourceRefs)
            std::erase_if(
                *sourceRefs, [&](const SourceRef& ref) { return !m_claimRefs.contains(ref); });
    }
    void narrow(std::optional<FieldRefs>& fieldRefs) const
    {
        if (!fieldRefs)
            return;
        // Keys are never removed here. An entry whose list empties keeps its key with no
        // citations.
        for (auto& [key, refs] : *fieldRefs)
            std::erase_if(refs, [&](const SourceRef& ref) {
                return !m_claimRefs.contains(ref) && !isLeadSideQuote(ref);
            });
    }

private:
    [[nodiscard]] bool isLeadSideQuote(const SourceRef& ref) const
    {
        // A quote counts as the lead's own only if the latest sources ground it and the source
        // found by its id has a lead-side speaker. A source that is not found does not count.
        if (!m_current.latest().grounds(ref))
            return false;
        const Source* source = m_current.latest().find(ref.id);
        return source != nullptr && source->speaker == Speaker::leadSide;
    }

    const CurrentRecord& m_current;
    std::set<SourceRef> m_claimRefs;
};

BriefContent briefContent(const OpportunityState& state, BriefAudience audience)
{
    const bool customerFacing = audience == BriefAudience::customer;
    BriefContent content;
    content.customerFacing = customerFacing;
    content.view = audienceState(state, customerFacing);
    // Built over the view, so customer claims and coverage count only the customer-visible claims.
    const CurrentRecord current(content.view);
    for (const Claim* claim : current.currentAccepted())
        content.claims.push_back(*claim);
    for (const Checkpoint checkpoint : allCases<Checkpoint>())
        content.coverage[checkpoint] = coverage(current, checkpoint, CountedClaims::acceptedOnly);
    content.stage = stage(content.view);
    content.stageNeedsReview = stageNeedsReview(content.view);

    // Constructed after `content.claims` is filled so it sees exactly the claims the brief shows.
    // The internal brief builds it but never narrows with it.
    const CustomerCitationFilter filter(current, content.claims);
    content.discovery = reviewed(currentDiscovery(content.view));
    if (content.discovery && customerFacing) {
        DiscoveryRecord& record = *content.discovery;
        record.assumptions.clear();
        record.disposition.reset();
        record.openQuestions.reset();
        filter.narrow(record.sourceRefs);
        filter.narrow(record.fieldRefs);
        // The per-entry citations of the cleared open questions and assumptions go too, so none of
        // them can reach the reference list.
        if (record.fieldRefs) {
            std::erase_if(*record.fieldRefs, [](const auto& entry) {
                return entry.first.starts_with("openQuestions.")
                    || entry.first == RecordFieldKey::assumptions;
            });
        }
    }
    content.validation = reviewed(currentValidation(content.view));
    if (content.validation && customerFacing) {
        filter.narrow(content.validation->sourceRefs);
        filter.narrow(content.validation->fieldRefs);
    }
    // Runs after narrowing, so citations removed for customers never appear among the references.
    content.references = reviewedRefs(content.claims, content.discovery, content.validation);
    content.latestSources = latestSources(content.view);
    return content;
}

template <typename Record>
static void collectRecordRefs(std::set<SourceRef>& refs, const std::optional<Record>& record)
{
    // An absent record adds nothing. A present one adds its record-level list and every per-entry
    // list.
    if (!record)
        return;
    if (record->sourceRefs)
        refs.insert(record->sourceRefs->begin(), record->sourceRefs->end());
    if (record->fieldRefs) {
        for (const auto& [key, list] : *record->fieldRefs)
            refs.insert(list.begin(), list.end());
    }
}

std::vector<SourceRef> reviewedRefs(const std::vector<Claim>& claims,
    const std::optional<DiscoveryRecord>& discovery,
    const std::optional<ValidationRecord>& validation)
{
    // SourceRef orders by id, then revision, then quote, with strings in byte order.
    std::set<SourceRef> refs;
    for (const Claim& claim : claims)
        refs.insert(claim.refs.begin(), claim.refs.end());
    collectRecordRefs(refs, discovery);
    collectRecordRefs(refs, validation);
    // The set's iteration is already unique and ordered, so the vector keeps that order.
    return { refs.begin(), refs.end() };
}

} // namespace norvail::BriefFormat
