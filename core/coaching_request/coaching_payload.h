#pragma once

#include "core/json/json_coding.h"
#include "core/record/source.h"

#include <cstddef>
#include <functional>
#include <vector>

// Renderings of record values inside request payloads, shared by every coaching contract.
namespace norvail::CoachRequest {

// {"id", "revision", "channel", "text"} plus "speaker" only when the source has one (never
// null or empty).
[[nodiscard]] Json compactSource(const Source& source);

// Most characters of earlier conversation a request carries as its recent transcript.
inline constexpr std::size_t recentTranscriptCharacters = 3'000;

// The conversation just before the window: walking back from the first entry of `ordered` that
// is in `window`, the entries `admitted` accepts, newest first, as long as their texts fit within
// `recentTranscriptCharacters` together; an entry too long for what is left ends the walk. Sent
// oldest first as compact sources; empty when no entry of `ordered` is in the window.
[[nodiscard]] Json recentTranscript(const std::vector<Source>& ordered,
    const std::vector<Source>& window, const std::function<bool(const Source&)>& admitted);

// One {"id", "revision", "quote"} object per citation, in order.
[[nodiscard]] Json refRows(const std::vector<SourceRef>& refs);

} // namespace norvail::CoachRequest
