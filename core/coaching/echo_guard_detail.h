#pragma once

#include "core/coaching/echo_guard.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// The echo guard's token rules, shared with its tests.
namespace norvail::EchoGuard {

// The text folded (case, diacritics, width) and lower-cased, split at every character that is
// neither a letter nor a number; at most `limit` tokens, the first ones.
[[nodiscard]] std::vector<std::string> tokens(std::string_view text, std::size_t limit);
// The same tokens, folded as the judgements fold them: stretches met before are taken from
// `cache` and new ones kept there.
[[nodiscard]] std::vector<std::string> tokens(
    std::string_view text, std::size_t limit, TokenCache& cache);

// The tokens by their definition, folding and segmenting `text` as a whole; `tokens` must give
// the same list, however it gets there.
[[nodiscard]] std::vector<std::string> wholeTextTokens(std::string_view text);

// Length of the longest common subsequence of two token lists (equal texts are equal tokens).
[[nodiscard]] std::size_t commonSubsequenceLength(
    const std::vector<std::string>& line, const std::vector<std::string>& meeting);

} // namespace norvail::EchoGuard
