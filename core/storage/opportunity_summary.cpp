#include "core/storage/opportunity_summary.h"

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/stringpiece.h>

#include <algorithm>
#include <memory>

namespace norvail {

OpportunitySummary summaryOf(const OpportunityState& state)
{
    return { state.id, state.company, state.title };
}

std::vector<OpportunitySummary> sortedByCompany(std::vector<OpportunitySummary> rows)
{
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<icu::Collator> collator(
        icu::Collator::createInstance(icu::Locale::getDefault(), status));
    if (U_FAILURE(status) || collator == nullptr) {
        // ICU always has its root rules; failing here means a broken installation, and byte
        // order is the best order left.
        std::stable_sort(
            rows.begin(), rows.end(), [](const OpportunitySummary& a, const OpportunitySummary& b) {
                return a.company < b.company;
            });
        return rows;
    }
    // Secondary strength: "alpha" and "Alpha" are equal, "alpha" and "álpha" are not.
    collator->setStrength(icu::Collator::SECONDARY);
    std::stable_sort(
        rows.begin(), rows.end(), [&](const OpportunitySummary& a, const OpportunitySummary& b) {
            UErrorCode compareStatus = U_ZERO_ERROR;
            return collator->compareUTF8(icu::StringPiece(a.company.data(),
                                             static_cast<std::int32_t>(a.company.size())),
                       icu::StringPiece(
                           b.company.data(), static_cast<std::int32_t>(b.company.size())),
                       compareStatus)
                == UCOL_LESS;
        });
    return rows;
}

} // namespace norvail
