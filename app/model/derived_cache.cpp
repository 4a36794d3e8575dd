#include "app/model/derived_cache.h"

#include "core/grounding/preparation_sources.h"
#include "core/review/current_record.h"

namespace norvail {

void DerivedCache::reset(std::shared_ptr<const OpportunityState> state)
{
    if (state == m_state)
        return;
    m_state = std::move(state);
    m_currentProposalCount.reset();
    m_latestSources.reset();
    m_preparationSources.reset();
    m_recordEvidence.reset();
    m_briefProfile.reset();
    m_currentPrepareBrief.reset();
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

const std::vector<Source>& DerivedCache::preparationSources() const
{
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
    return m_state && m_state->prepareBrief && !currentPrepareBrief(consultantProfile);
}

} // namespace norvail
