#pragma once

#include <cstddef>
#include <cstdint>

// The sizes of what coaching requests carry. The application's requests and the evaluation runs
// both take them from here, so a run measures the request the application sends.
namespace norvail {

// The most bytes one preparation request, and one record-draft request, carries.
inline constexpr std::int64_t prepareRequestByteLimit = 84'000;
inline constexpr std::int64_t draftRequestByteLimit = 84'000;

// Characters of transcript one analysis request carries, and one request to pick the next move.
inline constexpr std::int64_t analysisWindowCharacters = 12'000;
inline constexpr std::int64_t pickWindowCharacters = 4'000;

// The most model cue texts a request lists as already shown.
inline constexpr std::size_t shownCueLimit = 12;

} // namespace norvail
