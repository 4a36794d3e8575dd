#pragma once

#include "core/record/opportunity_state.h"
#include "core/record/source.h"

#include <memory>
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

private:
    std::shared_ptr<const OpportunityState> m_state;
    mutable std::optional<std::size_t> m_currentProposalCount;
    mutable std::optional<std::vector<Source>> m_latestSources;
};

} // namespace norvail
