/*
 * Memoizes queries over one published opportunity state. Each query fills its optional on first
 * call and returns the stored value until reset is given a different state pointer. Most queries
 * read through a lazily built CurrentRecord that they all share. A null state yields empty
 * answers. m_computations counts most fills, so callers can tell a cached answer from a new one.
 */
#include "app/model/derived_cache.h"

#include "core/brief/brief_markdown.h"
#include "core/grounding/preparation_sources.h"
#include "core/json/json_coding.h"
#include "core/review/call_notes_currency.h"
#include "core/review/coverage.h"
#include "core/review/current_call.h"
#include "core/review/current_record.h"
#include "core/review/insights_currency.h"
#include "core/review/record_draft_currency.h"

namespace norvail {

namespace {

// A function-local static, built once and kept for the program's life, gives record() a default
// state to read when none is set.
const OpportunityState& emptyState()
{
    static const OpportunityState state;
    return state;
}

} // namespace

DerivedCache::DerivedCache() = default;
DerivedCache::~DerivedCache() = default;

void DerivedCache::reset(std::shared_ptr<const OpportunityState> state)
{
    // Compares pointers, not contents: republishing the same shared_ptr keeps every cached answer,
    // while an equal state under a new pointer is computed again.
    if (state == m_state)
        return;
    m_state = std::move(state);
    // Every cached answer, the record and the brief's profile key are cleared. m_computations is
    // not, since it counts over the cache's whole life.
    m_currentProposalCount.reset();
    m_latestSources.reset();
    m_record.reset();
    m_draftClaims.reset();
    m_currentAccepted.reset();
    m_draftCoverage.reset();
    m_draftStage.reset();
    m_stageNeedsReview.reset();
    m_currentCallSessionID.reset();
    m_latestCallNotes.reset();
    m_preparationSources.reset();
    m_recordEvidence.reset();
    m_briefProfile.reset();
    m_currentPrepareBrief.reset();
    m_currentProposals.reset();
    m_currentInsights.reset();
    m_currentRecordDraft.reset();
    m_internalBriefMarkdown.reset();
}

std::size_t DerivedCache::currentProposalCount() const
{
    if (!m_currentProposalCount) {
        ++m_computations;
        // Counts through the record, so this also builds the CurrentRecord when it is absent.
        m_currentProposalCount = record().currentProposals().size();
    }
    return *m_currentProposalCount;
}

const std::vector<Source>& DerivedCache::latestSources() const
{
    if (!m_latestSources) {
        ++m_computations;
        m_latestSources = m_state ? norvail::latestSources(*m_state) : std::vector<Source> {};
    }
    return *m_latestSources;
}

// Not memoized itself: it borrows the index the CurrentRecord owns, which stays valid until the
// next reset.
const LatestSourceIndex& DerivedCache::latestSourceIndex() const
{
    return record().latest();
}

const CurrentRecord& DerivedCache::record() const
{
    // Built on first use after each reset and kept until the next one; with no state it reads
    // emptyState().
    if (!m_record)
        m_record = std::make_unique<CurrentRecord>(m_state ? *m_state : emptyState());
    return *m_record;
}

const std::vector<Claim>& DerivedCache::draftClaims() const
{
    if (!m_draftClaims) {
        ++m_computations;
        std::vector<Claim> claims;
        // Copies the claims the record points at into an owned vector, so the returned reference
        // does not depend on the record's storage.
        for (const Claim* claim : record().draftClaims())
            claims.push_back(*claim);
        m_draftClaims = std::move(claims);
    }
    return *m_draftClaims;
}

const std::vector<Claim>& DerivedCache::currentAccepted() const
{
    if (!m_currentAccepted) {
        ++m_computations;
        std::vector<Claim> claims;
        for (const Claim* claim : record().currentAccepted())
            claims.push_back(*claim);
        m_currentAccepted = std::move(claims);
    }
    return *m_currentAccepted;
}

Coverage DerivedCache::draftCoverage(Checkpoint checkpoint) const
{
    if (!m_draftCoverage) {
        ++m_computations;
        // Six slots filled in allCases order, so the Checkpoint enumeration must have no more than
        // six cases.
        std::array<Coverage, 6> coverages {};
        std::size_t index = 0;
        for (Checkpoint each : allCases<Checkpoint>())
            coverages[index++] = coverage(record(), each, CountedClaims::draft);
        m_draftCoverage = coverages;
    }
    // Finds the slot by walking the same allCases order used to fill it: the third case reads slot
    // 2. Coverage::missing comes back only for a value outside allCases.
    std::size_t index = 0;
    for (Checkpoint each : allCases<Checkpoint>()) {
        if (each == checkpoint)
            return (*m_draftCoverage)[index];
        ++index;
    }
    return Coverage::missing;
}

Stage DerivedCache::draftStage() const
{
    if (!m_draftStage) {
        ++m_computations;
        m_draftStage = norvail::draftStage(record());
    }
    return *m_draftStage;
}

bool DerivedCache::stageNeedsReview() const
{
    if (!m_stageNeedsReview) {
        ++m_computations;
        m_stageNeedsReview = norvail::stageNeedsReview(record());
    }
    return *m_stageNeedsReview;
}

const std::optional<std::string>& DerivedCache::currentCallSessionID() const
{
    if (!m_currentCallSessionID) {
        ++m_computations;
        // The outer optional marks "computed"; an inner nullopt is a cached answer meaning there
        // is no current call session.
        m_currentCallSessionID = m_state ? norvail::currentCallSessionID(*m_state) : std::nullopt;
    }
    return *m_currentCallSessionID;
}

const std::optional<CallNotes>& DerivedCache::latestCallNotes() const
{
    if (!m_latestCallNotes) {
        ++m_computations;
        m_latestCallNotes = notesForDisplay(record());
    }
    return *m_latestCallNotes;
}

const std::vector<Source>& DerivedCache::preparationSources() const
{
    // Not counted in computations, unlike most queries here.
    if (!m_preparationSources)
        m_preparationSources
            = m_state ? norvail::preparationSources(*m_state) : std::vector<Source> {};
    return *m_preparationSources;
}

const SavedRecordEvidence& DerivedCache::recordEvidence() const
{
    if (!m_recordEvidence)
        m_recordEvidence = m_state ? savedRecordEvidence(*m_state) : SavedRecordEvidence {};
    return *m_recordEvidence;
}

const std::optional<PrepareBrief>& DerivedCache::currentPrepareBrief(
    const std::string& consultantProfile) const
{
    // Keyed by profile rather than by a has-value flag, so asking with another profile recomputes.
    // Reset clears m_briefProfile, so the first call after it always computes. With no state the
    // answer is nullopt.
    if (m_briefProfile != consultantProfile) {
        m_briefProfile = consultantProfile;
        m_currentPrepareBrief = m_state
            ? norvail::currentPrepareBrief(*m_state, std::optional<std::string>(consultantProfile))
            : std::nullopt;
    }
    return m_currentPrepareBrief;
}

bool DerivedCache::prepareBriefIsStale(const std::string& consultantProfile) const
{
    // Stale means a brief is stored but no longer matches its inputs or this profile; when no
    // brief is stored, it is never stale.
    return m_state && m_state->prepareBrief && !currentPrepareBrief(consultantProfile);
}

const std::vector<Proposal>& DerivedCache::currentProposals() const
{
    if (!m_currentProposals) {
        ++m_computations;
        std::vector<Proposal> proposals;
        for (const Proposal* proposal : record().currentProposals())
            proposals.push_back(*proposal);
        m_currentProposals = std::move(proposals);
    }
    return *m_currentProposals;
}

const std::optional<InsightBundle>& DerivedCache::currentInsights() const
{
    if (!m_currentInsights) {
        ++m_computations;
        m_currentInsights
            = m_state ? norvail::currentInsights(record()) : std::optional<InsightBundle> {};
    }
    return *m_currentInsights;
}

const std::optional<RecordDraft>& DerivedCache::currentRecordDraft() const
{
    if (!m_currentRecordDraft) {
        ++m_computations;
        m_currentRecordDraft
            = m_state ? norvail::currentRecordDraft(record()) : std::optional<RecordDraft> {};
    }
    return *m_currentRecordDraft;
}

const std::string& DerivedCache::internalBriefMarkdown() const
{
    if (!m_internalBriefMarkdown) {
        ++m_computations;
        m_internalBriefMarkdown
            = m_state ? BriefFormat::markdown(*m_state, BriefAudience::internal) : std::string {};
    }
    return *m_internalBriefMarkdown;
}

} // namespace norvail
