/*
 * Turns a plan move into a model question and its key, and matches refs against a plan's reviewed
 * citations.
 */
#include "core/record/call_plan.h"

#include <algorithm>

namespace norvail {

ModelQuestion PlanMove::question() const
{
    return ModelQuestion { checkpoint, text, refs, why };
}

std::string PlanMove::deduplicationKey() const
{
    return ModelQuestion { checkpoint, text, refs, std::nullopt }.deduplicationKey();
}

bool CallPlan::reviewed(const std::vector<SourceRef>& refs) const
{
    return std::any_of(refs.begin(), refs.end(), [this](const SourceRef& ref) {
        // Both lists are scanned, so the check costs refs times reviewed refs comparisons.
        return std::any_of(reviewedRefs.begin(), reviewedRefs.end(), [&ref](const SourceRef& seen) {
            return seen.id == ref.id && seen.revision == ref.revision;
        });
    });
}

} // namespace norvail
