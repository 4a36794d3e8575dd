#pragma once

#include <cstddef>

namespace norvail {

// Longest quote, in characters, that any citation of a source may carry: what a model may cite,
// what the local rules cut from a line and what a claim may say.
inline constexpr std::size_t maxQuoteCharacters = 600;

} // namespace norvail
