/*
 * Implements the citation checks for one model answer. A CitationCheck keeps a pointer to the
 * request's allowed ids and an index of the latest source revisions, and both grounded and
 * isConsultantLine read that index. The free helpers join texts or quotes with single spaces, so
 * that numbersGrounded can compare number tokens against the cited quotes.
 */
#include "core/coaching_request/citation_check.h"

#include "core/grounding/model_text_checks.h"
#include "core/record/quote_limit.h"
#include "core/text/text.h"

#include <algorithm>

namespace norvail {

CitationCheck::CitationCheck(const OpportunityState& state, const std::set<std::string>& allowedIDs)
    : m_allowedIDs(&allowedIDs)
    , m_latest(state)
{
}

bool CitationCheck::grounded(const std::vector<SourceRef>& refs) const
{
    // Cheap rejections come before any per-ref lookup: five or more refs, or a request with no
    // allowed ids, can never be grounded.
    if (refs.size() > maxRefs || m_allowedIDs->empty())
        return false;
    const bool inScope = std::ranges::all_of(refs, [this](const SourceRef& ref) {
        return m_allowedIDs->contains(ref.id) && graphemeCount(ref.quote) <= maxQuoteCharacters;
    });
    return inScope && m_latest.supports(refs);
}

bool CitationCheck::isConsultantLine(const SourceRef& ref) const
{
    const Source* source = m_latest.find(ref.id);
    // An older revision of a consultant's line is not counted as the consultant's, because the
    // cited revision must match the latest one.
    return source != nullptr && source->revision == ref.revision
        && source->speaker == Speaker::consultant;
}

std::string joinedWithSpaces(const std::vector<std::string>& texts)
{
    std::string joined;
    for (const std::string& text : texts) {
        // Compares addresses rather than text, so the separator goes before every element but the
        // first, even when two texts are equal.
        if (&text != &texts.front())
            joined.push_back(' ');
        joined.append(text);
    }
    return joined;
}

std::string joinedQuotes(const std::vector<SourceRef>& refs)
{
    std::string joined;
    for (const SourceRef& ref : refs) {
        if (&ref != &refs.front())
            joined.push_back(' ');
        joined.append(ref.quote);
    }
    return joined;
}

bool numbersGrounded(std::string_view text, const std::vector<SourceRef>& refs)
{
    return numbersWithin(text, joinedQuotes(refs));
}

} // namespace norvail
