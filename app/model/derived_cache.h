#pragma once

#include "core/presentation/lapse_marks.h"
#include "core/record/call_notes.h"
#include "core/record/claim.h"
#include "core/record/enumerations.h"
#include "core/record/insights.h"
#include "core/record/opportunity_state.h"
#include "core/record/prepare_brief.h"
#include "core/record/record_draft.h"
#include "core/record/source.h"
#include "core/review/latest_sources.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace norvail {

class CurrentRecord;

// Queries the screens read on every refresh, computed once for each published state: asking
// again for the same state costs nothing. Main thread only.
class DerivedCache {
public:
    DerivedCache();
    ~DerivedCache();
    DerivedCache(const DerivedCache&) = delete;
    DerivedCache& operator=(const DerivedCache&) = delete;

    // Forgets everything computed for an earlier state.
    void reset(std::shared_ptr<const OpportunityState> state);

    [[nodiscard]] std::size_t currentProposalCount() const;
    [[nodiscard]] const std::vector<Source>& latestSources() const;
    // The latest revision of each source id by id; the record queries build it anyway.
    [[nodiscard]] const LatestSourceIndex& latestSourceIndex() const;

    // The record as it would read with every current proposal accepted, and the confirmed one.
    [[nodiscard]] const std::vector<Claim>& draftClaims() const;
    [[nodiscard]] const std::vector<Claim>& currentAccepted() const;
    // The coverage of the draft record (`acceptedOnly` false).
    [[nodiscard]] Coverage draftCoverage(Checkpoint checkpoint) const;
    [[nodiscard]] Stage draftStage() const;
    [[nodiscard]] bool stageNeedsReview() const;
    [[nodiscard]] const std::optional<std::string>& currentCallSessionID() const;
    [[nodiscard]] const std::optional<CallNotes>& latestCallNotes() const;

    // How many queries were computed since the cache was made; answers from the cache do not
    // count.
    [[nodiscard]] std::uint64_t computations() const noexcept { return m_computations; }
    // For the preparation and record pages.
    [[nodiscard]] const std::vector<Source>& preparationSources() const;
    [[nodiscard]] const SavedRecordEvidence& recordEvidence() const;
    // The stored preparation brief while it still matches its inputs and `consultantProfile`.
    [[nodiscard]] const std::optional<PrepareBrief>& currentPrepareBrief(
        const std::string& consultantProfile) const;
    [[nodiscard]] bool prepareBriefIsStale(const std::string& consultantProfile) const;

    // For the After the call page: the review queue, the current insights and record draft, and
    // the internal Markdown brief.
    [[nodiscard]] const std::vector<Proposal>& currentProposals() const;
    [[nodiscard]] const std::optional<InsightBundle>& currentInsights() const;
    [[nodiscard]] const std::optional<RecordDraft>& currentRecordDraft() const;
    [[nodiscard]] const std::string& internalBriefMarkdown() const;

private:
    const CurrentRecord& record() const;

    std::shared_ptr<const OpportunityState> m_state;
    mutable std::optional<std::size_t> m_currentProposalCount;
    mutable std::optional<std::vector<Source>> m_latestSources;
    mutable std::unique_ptr<CurrentRecord> m_record;
    mutable std::optional<std::vector<Claim>> m_draftClaims;
    mutable std::optional<std::vector<Claim>> m_currentAccepted;
    mutable std::optional<std::array<Coverage, 6>> m_draftCoverage;
    mutable std::optional<Stage> m_draftStage;
    mutable std::optional<bool> m_stageNeedsReview;
    mutable std::optional<std::optional<std::string>> m_currentCallSessionID;
    mutable std::optional<std::optional<CallNotes>> m_latestCallNotes;
    mutable std::uint64_t m_computations = 0;
    mutable std::optional<std::vector<Source>> m_preparationSources;
    mutable std::optional<SavedRecordEvidence> m_recordEvidence;
    mutable std::optional<std::string> m_briefProfile;
    mutable std::optional<PrepareBrief> m_currentPrepareBrief;
    // After the call page.
    mutable std::optional<std::vector<Proposal>> m_currentProposals;
    mutable std::optional<std::optional<InsightBundle>> m_currentInsights;
    mutable std::optional<std::optional<RecordDraft>> m_currentRecordDraft;
    mutable std::optional<std::string> m_internalBriefMarkdown;
};

} // namespace norvail
