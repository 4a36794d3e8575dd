#include "app/model/derived_cache.h"

#include "core/review/current_record.h"

namespace norvail {

void DerivedCache::reset(std::shared_ptr<const OpportunityState> state)
{
    if (state == m_state)
        return;
    m_state = std::move(state);
    m_currentProposalCount.reset();
    m_latestSources.reset();
}

std::size_t DerivedCache::currentProposalCount() const
{
    if (!m_currentProposalCount)
        m_currentProposalCount = m_state ? currentProposals(*m_state).size() : 0;
    return *m_currentProposalCount;
}

const std::vector<Source>& DerivedCache::latestSources() const
{
    if (!m_latestSources)
        m_latestSources = m_state ? norvail::latestSources(*m_state) : std::vector<Source> {};
    return *m_latestSources;
}

} // namespace norvail
