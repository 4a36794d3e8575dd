#pragma once

#include "core/record/prepare_brief.h"

#include <optional>
#include <string>

namespace norvail {

// The text rules every opening question, caution and fit of a preparation must pass: numbers,
// names and calendar words may only come from the material the model saw (`sourceText`) or the
// opportunity's name text (company, line feed, title).
struct PrepareRules {
    std::string sourceText;
    std::string nameText;

    // Ends with "?" once trimmed, at most 300 characters, a non-blank `learns` of at most 200;
    // its numbers and specifics appear in its quotes (or, without quotes, in `sourceText`) or
    // in the name text.
    [[nodiscard]] bool question(const OpeningQuestion& question) const;

    // Non-blank, at most 200 characters, numbers and specifics found in the source or name text.
    [[nodiscard]] bool caution(const std::string& text) const;

    // Without a profile only the unknown fit with empty text passes. With one: at most 300
    // characters, already trimmed, not empty unless unknown, and (when the profile text is
    // given) numbers and specifics found in the source, name or profile text.
    [[nodiscard]] bool fit(
        const LikelyFit& fit, const std::optional<std::string>& profile, bool hasProfile) const;

    friend bool operator==(const PrepareRules&, const PrepareRules&) = default;
};

} // namespace norvail
