#pragma once

#include "core/record/discovery_record.h"
#include "core/record/enumerations.h"

#include <array>
#include <string>
#include <string_view>

// The options the record, stage and new-opportunity pickers offer, as the consultant reads them.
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

} // namespace norvail
