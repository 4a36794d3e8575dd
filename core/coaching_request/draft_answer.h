#pragma once

#include "core/clock/clock.h"
#include "core/provider/ai_provider.h"
#include "core/provider/reasoning_input.h"
#include "core/record/record_draft.h"

#include <cstddef>
#include <optional>
#include <string_view>

namespace norvail {

namespace CoachRequest {

// Answers of this size or more are refused unread.
inline constexpr std::size_t maxDraftAnswerBytes = 262'144;
// More item elements than this fail the whole answer.
inline constexpr std::size_t maxDraftAnswerItems = 64;

// The record draft the engine will accept from a record-draft answer. Each entry must quote
// this call's usable window lines verbatim, keep its numbers and names to its quotes and its
// specifics to the window, and rest on the lead's side where it claims something about the lead;
// an entry that fails is dropped and counted, except that an unsupported agreement is lowered to
// proposed and an unsupported lead-side field becomes an open question. Entries are kept first
// come, first served within the draft limits; a person named twice keeps the first entry. Throws
// `GeminiError` `invalidResponse` for an answer of 262,144 bytes or more, an input without the
// draft profile or session, an answer that is not an object with an "items" array, or more than
// 64 items; the contract's failures when the input no longer yields a contract; the `EngineError`
// with which the engine refuses to store the draft on a copy of the input's record. Ids come
// from `ids`, the creation date from `clock`.
[[nodiscard]] RecordDraft decodeDraft(std::string_view answer, const ReasoningInput& input,
    const WallClock& clock, const CaptureClock& captureClock, IdentifierSource& ids);

} // namespace CoachRequest

namespace ProviderRequest {

// A provider's successful answer to a record-draft request: its answer text (`answerText`, with
// the provider's size, error, tier and completion checks) read by `CoachRequest::decodeDraft`.
// The failures of both pass through unchanged.
[[nodiscard]] RecordDraft decodeDraft(std::string_view body, const ReasoningInput& input,
    AIProvider provider, std::optional<std::string_view> model, const WallClock& clock,
    const CaptureClock& captureClock, IdentifierSource& ids);

} // namespace ProviderRequest

} // namespace norvail
