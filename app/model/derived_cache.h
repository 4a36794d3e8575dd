#pragma once

#include "core/presentation/lapse_marks.h"
#include "core/record/opportunity_state.h"
#include "core/record/prepare_brief.h"
#include "core/record/source.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace norvail {

// Queries the screens read on every refresh, computed once for each published state: asking
// again for the same state costs nothing. Main thread only.
class DerivedCache {
public:
    // Forgets everything computed for an earlier state.
    void reset(std::shared_ptr<const OpportunityState> state);

    [[nodiscard]] std::size_t currentProposalCount() const;
    [[nodiscard]] const std::vector<Source>& latestSources() const;

    // For the preparation and record pages.
    [[nodiscard]] const std::vector<Source>& preparationSources() const;
    [[nodiscard]] const SavedRecordEvidence& recordEvidence() const;
    // The stored preparation brief while it still matches its inputs and `consultantProfile`.
    [[nodiscard]] const std::optional<PrepareBrief>& currentPrepareBrief(
        const std::string& consultantProfile) const;
    [[nodiscard]] bool prepareBriefIsStale(const std::string& consultantProfile) const;

private:
    std::shared_ptr<const OpportunityState> m_state;
    mutable std::optional<std::size_t> m_currentProposalCount;
    mutable std::optional<std::vector<Source>> m_latestSources;
    mutable std::optional<std::vector<Source>> m_preparationSources;
    mutable std::optional<SavedRecordEvidence> m_recordEvidence;
    mutable std::optional<std::string> m_briefProfile;
    mutable std::optional<PrepareBrief> m_currentPrepareBrief;
};

} // namespace norvail
