#pragma once

#include <cstddef>

// How long an opportunity's name may be, in characters of the untrimmed text; a rename past
// either limit is refused.
namespace norvail {

inline constexpr std::size_t maxCompanyCharacters = 200;
inline constexpr std::size_t maxTitleCharacters = 400;

} // namespace norvail
