#pragma once

#include "core/coaching_request/request_limits.h"
#include "core/grounding/analysis_window.h"
#include "core/provider/reasoning_input.h"
#include "core/record/opportunity_state.h"
#include "core/record/source.h"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

// The transcript of one ended call as a record-draft request carries it, and the draft input
// fitted to the request limit.
namespace norvail {

// The starting transcript budget of a draft request, in bytes.
inline constexpr std::int64_t draftByteBudget = 44'000;

// Every piece of the call's transcript, untrimmed: the latest finalized, non-echo microphone and
// meeting lines of this opportunity, of call `sessionID`, with an allowed id (none for an empty
// set), in capture-time order (start, else end; equal times keep the stored order) when every
// line has a finite time and in stored order otherwise, each cut into 4,000-character pieces.
[[nodiscard]] std::vector<Source> draftPieces(const OpportunityState& state,
    std::string_view sessionID, const std::set<std::string>& allowedIDs);

// The pieces `trimmedMiddle` keeps of `draftPieces` within `maxBytes`, with no keys; nothing when
// none remains.
[[nodiscard]] std::optional<AnalysisWindow> draftWindow(const OpportunityState& state,
    std::string_view sessionID, const std::set<std::string>& allowedIDs, std::int64_t maxBytes);

// The input of a record-draft request: the call's window fitted from a 44,000-byte transcript
// budget to `maxRequestBytes`, profile `draft`, the given allowed ids and session and the cleaned
// expertise profile. Nothing when the call has no eligible line or nothing fits.
[[nodiscard]] std::optional<ReasoningInput> draftInput(const OpportunityState& state,
    const std::string& sessionID, const std::set<std::string>& allowedIDs,
    const std::optional<std::string>& consultantProfile, std::int64_t maxRequestBytes);

} // namespace norvail
