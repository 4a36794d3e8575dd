#pragma once

#include "core/record/opportunity_state.h"

#include <string>
#include <vector>

namespace norvail {

// One row of the opportunity list.
struct OpportunitySummary {
    std::string id;
    std::string company;
    std::string title;

    friend bool operator==(const OpportunitySummary&, const OpportunitySummary&) = default;
};

// The list row of a record: its own id, company and title.
[[nodiscard]] OpportunitySummary summaryOf(const OpportunityState& state);

// `rows` ordered by company with the current locale's case-insensitive comparison (accents
// still count); rows whose companies compare equal keep their order. No other key is used.
[[nodiscard]] std::vector<OpportunitySummary> sortedByCompany(std::vector<OpportunitySummary> rows);

} // namespace norvail
