#pragma once

#include "core/record/opportunity_state.h"
#include "core/record/source.h"
#include "core/review/current_record.h"

#include <set>
#include <string>
#include <vector>

namespace norvail {

// The checks every citation a model writes must pass before any of it is used, against one
// request: its source may be cited by this request, its quote is short enough, and it is a
// verbatim quote of the latest revision of a finalized, non-echo source of this opportunity.
// Built once per answer; it points into the input's state and allowed ids, which must outlive it
// unchanged.
class CitationCheck {
public:
    // Most citations on one item.
    static constexpr std::size_t maxRefs = 4;

    CitationCheck(const OpportunityState& state, const std::set<std::string>& allowedIDs);

    // At most four citations, each of an allowed source with a quote of at most 600 characters,
    // and the state supports them all. An empty group is never grounded.
    [[nodiscard]] bool grounded(const std::vector<SourceRef>& refs) const;
    // The latest revision of the cited source is the consultant's own microphone. A source
    // without a declared speaker is never the consultant's, whatever its channel.
    [[nodiscard]] bool isConsultantLine(const SourceRef& ref) const;
    // The latest revision of `id`, or null.
    [[nodiscard]] const Source* latest(std::string_view id) const { return m_latest.find(id); }

private:
    const std::set<std::string>* m_allowedIDs;
    LatestSourceIndex m_latest;
};

// Every number token of `text` occurs among the number tokens of the citations' quotes joined
// with single spaces. Numbers compare as written, so a number spelled in words grounds nothing.
[[nodiscard]] bool numbersGrounded(std::string_view text, const std::vector<SourceRef>& refs);

// The texts joined with single spaces.
[[nodiscard]] std::string joinedWithSpaces(const std::vector<std::string>& texts);

// The quotes of the citations joined with single spaces.
[[nodiscard]] std::string joinedQuotes(const std::vector<SourceRef>& refs);

} // namespace norvail
