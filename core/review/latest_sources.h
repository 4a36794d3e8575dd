#pragma once

#include "core/record/opportunity_state.h"
#include "core/record/source.h"

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

// The newest revision of each source the record was given, and whether a citation is grounded
// in it. Everything else the review state asks about sources goes through this index.
namespace norvail {

// The newest revision of every source id, in the order of `state.sources`. The highest revision
// wins; between equal highest revisions the later element wins.
[[nodiscard]] std::vector<Source> latestSources(const OpportunityState& state);

// An index of the latest revision of each source id, built once for a run of grounding tests
// over one state. It points into `state.sources`, so the state must outlive it unchanged.
class LatestSourceIndex {
public:
    explicit LatestSourceIndex(const OpportunityState& state);

    [[nodiscard]] const OpportunityState& state() const noexcept { return *m_state; }
    // The state's sources are as they were when the index was built; once they changed, the
    // index must not be used.
    [[nodiscard]] bool isCurrent() const noexcept
    {
        return m_state->sources.stamp() == m_sourcesStamp;
    }
    // The latest revision of `id`, or null when the record has no source with that id.
    [[nodiscard]] const Source* find(std::string_view id) const;
    // The latest revisions in the order of `state.sources`, as `latestSources` lists them.
    [[nodiscard]] const std::vector<const Source*>& ordered() const noexcept { return m_ordered; }
    // The grounding test of one citation: it names the latest revision of a finalized source of
    // this opportunity that is not flagged echo, and that revision contains its non-empty quote.
    [[nodiscard]] bool grounds(const SourceRef& ref) const;
    // Every citation is grounded; false for an empty list.
    [[nodiscard]] bool supports(const std::vector<SourceRef>& refs) const;

private:
    const OpportunityState* m_state;
    std::uint64_t m_sourcesStamp;
    // The hash table's slots; their layout belongs to latest_sources.cpp.
    std::vector<std::uint64_t> m_slots;
    std::vector<const Source*> m_ordered;
};

// The latest source revision a citation names; the quote, finalized and echo flags are not
// tested.
[[nodiscard]] std::optional<Source> sourceFor(
    const LatestSourceIndex& latest, const SourceRef& ref);
[[nodiscard]] std::optional<Source> sourceFor(const OpportunityState& state, const SourceRef& ref);

// Some citation resolves to a lead-side line; false for an empty list.
[[nodiscard]] bool citesLeadSide(
    const LatestSourceIndex& latest, const std::vector<SourceRef>& refs);
[[nodiscard]] bool citesLeadSide(const OpportunityState& state, const std::vector<SourceRef>& refs);
// Every citation resolves to a consultant line; false for an empty list.
[[nodiscard]] bool citesConsultantOnly(
    const LatestSourceIndex& latest, const std::vector<SourceRef>& refs);
[[nodiscard]] bool citesConsultantOnly(
    const OpportunityState& state, const std::vector<SourceRef>& refs);

} // namespace norvail
