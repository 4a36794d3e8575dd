#pragma once

#include "core/consent/consent_book.h"
#include "core/consent/consent_error.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace norvail::test {

// The date the consent tests run at.
inline constexpr Date consentNow = 800'000'000.0;
// Both consent signals, face and voice.
inline const std::vector<ConsentSignal> bothSignals { ConsentSignal::face, ConsentSignal::voice };

// A valid notice draft with short texts; tests change the field they are about.
[[nodiscard]] ConsentNotice sampleNotice(std::vector<ConsentSignal> signals = bothSignals);

// The starter book dated `at` with the given people, whose ids are "p1", "p2", … in order.
[[nodiscard]] ConsentBook bookWithPeople(
    const std::vector<std::string>& names, Date at = consentNow);

// A `count`-character text: "a" repeated, or "q" with a combining acute accent (two code
// points, one character, with no precomposed form) when `accented`.
[[nodiscard]] std::string textOfCharacters(std::size_t count, bool accented = false);

// Runs `change` on `book` and expects the consent log to refuse it with `kind`, leaving the book
// exactly as it was.
void expectConsentRefused(
    ConsentBook& book, const std::function<void(ConsentBook&)>& change, ConsentError::Kind kind);

} // namespace norvail::test
