#pragma once

#include "core/json/json_coding.h"
#include "core/record/source.h"

#include <vector>

// Renderings of record values inside request payloads, shared by every coaching contract.
namespace norvail::CoachRequest {

// {"id", "revision", "channel", "text"} plus "speaker" only when the source has one (never
// null or empty).
[[nodiscard]] Json compactSource(const Source& source);

// One {"id", "revision", "quote"} object per citation, in order.
[[nodiscard]] Json refRows(const std::vector<SourceRef>& refs);

} // namespace norvail::CoachRequest
