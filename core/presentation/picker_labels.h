#pragma once

#include "core/record/discovery_record.h"
#include "core/record/enumerations.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The options the record, stage, new-opportunity and retention pickers offer, as the consultant
// reads them.
namespace norvail {

// The raw value with its first letter capitalised: "Proposed", "Agreed", …
[[nodiscard]] std::string agreementLabel(Agreement agreement);

// "{title} · {meaning}": "Lead · Explore the interest", "Stage 0 · Structured discovery", …
[[nodiscard]] std::string stageOptionLabel(Stage stage);

// "English" or "Español".
[[nodiscard]] std::string_view languageLabel(Language language) noexcept;

// The dispositions offered, in order; the first stands for a record without one.
inline constexpr std::array<std::string_view, 6> dispositionOptions
    = { "Active", "Nurture", "On hold", "Won", "Lost", "Disqualified" };

// One option of the retention picker: its text and the days stored when it is chosen.
struct RetentionOption {
    std::string label;
    std::int64_t days = 0;
    friend bool operator==(const RetentionOption&, const RetentionOption&) = default;
};

struct RetentionChoices {
    std::vector<RetentionOption> options;
    std::size_t current = 0; // the option that shows the stored value
};

// The retention options for the stored number of days: "Keep until I delete them" (0), "7 days",
// "30 days" and "90 days", and, when the stored value is at least 1 and none of these, that value
// too ("1 day", "14 days"), placed by its length, so the picker never hides the period that is
// applied. A value below 1 removes nothing and reads as "Keep until I delete them".
[[nodiscard]] RetentionChoices retentionChoices(std::int64_t stored);

} // namespace norvail
