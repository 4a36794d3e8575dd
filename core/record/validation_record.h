#pragma once

#include "core/clock/clock.h"
#include "core/record/source.h"

#include <array>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace norvail {

// The agreed validation of an opportunity: six fields describing the bounded test (what Stage 2
// needs) and six its reviewed outcome and commercial path (what Stage 3 needs). A default-made
// record is the empty one every new opportunity starts with.
struct ValidationRecord {
    std::string scope {};
    std::string permittedInputs {};
    std::string owner {};
    std::string reviewer {};
    std::string successCriteria {};
    std::string agreedActivity {};
    std::string findings {};
    std::string limitations {};
    std::string deliveryScope {};
    std::string commercialBasis {};
    std::string responsibilities {};
    std::string approvalPath {};
    std::optional<std::vector<SourceRef>> sourceRefs {};
    std::optional<Date> reviewedAt {};
    // Per-field quotes keyed by field name ("scope", …).
    std::optional<std::map<std::string, std::vector<SourceRef>>> fieldRefs {};

    // Each of the first six text fields is non-blank.
    [[nodiscard]] bool agreed() const;
    // All twelve text fields are non-blank. Neither test looks at the quotes or the date.
    [[nodiscard]] bool reviewed() const;

    struct TextField {
        std::string_view key;
        std::string ValidationRecord::*field;
    };
    // The twelve text fields keyed by field name, in declaration order (scope … approvalPath);
    // the order in which evidence lapse visits them.
    [[nodiscard]] static const std::array<TextField, 12>& textFields() noexcept;

    friend bool operator==(const ValidationRecord&, const ValidationRecord&) = default;
};

} // namespace norvail
