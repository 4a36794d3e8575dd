#pragma once

#include "core/grounding/analysis_window.h"
#include "core/provider/coach_contract.h"
#include "core/provider/reasoning_input.h"
#include "core/record/source.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

// Fitting a request to its byte limit. Most of a request's bytes are transcript text, so the
// input is rebuilt with a smaller transcript budget until the request it makes is estimated to
// fit, and a transcript too long for its budget loses its middle, keeping how the call began and
// how it ended.
namespace norvail {

// No input is built for a transcript budget below this.
inline constexpr std::int64_t minimumFittingBudget = 2'000;
// At most this many inputs are built and measured.
inline constexpr int fittingAttempts = 8;
// Added to every size estimate for the provider's own request fields.
inline constexpr std::int64_t requestOverheadBytes = 1'500;
// Taken off the next budget beyond the measured excess.
inline constexpr std::int64_t fittingShrinkMargin = 512;
// The size of a text that cannot be written as JSON, so it never fits.
inline constexpr std::int64_t unmeasurableBytes = 1'000'000;

// Builds the input that carries at most `budget` transcript bytes, or nothing.
using InputBuilder = std::function<std::optional<ReasoningInput>(std::int64_t budget)>;
// The estimated request size of an input, or nothing when it cannot be measured.
using RequestEstimate = std::function<std::optional<std::int64_t>(const ReasoningInput& input)>;

// The bytes `text` takes as a JSON string, escapes included, without the enclosing quotation
// marks; `unmeasurableBytes` when it cannot be written.
[[nodiscard]] std::int64_t jsonEscapedLength(std::string_view text);

// The escaped instructions, the escaped context, the schema counted twice and the request
// overhead. Nothing when the schema cannot be written.
[[nodiscard]] std::optional<std::int64_t> estimatedRequestBytes(const CoachContract& contract);

// `estimatedRequestBytes` of the contract `CoachRequest::contract` makes of the input; nothing
// when the contract refuses the input.
[[nodiscard]] std::optional<std::int64_t> estimatedRequestBytes(const ReasoningInput& input);

// The input built for the highest budget tried whose estimate is at most `maxRequestBytes`.
// After an estimate over the limit the next budget is the budget minus the excess minus 512.
// Nothing when the builder gives nothing, an input cannot be measured, the budget falls below
// 2,000 (the builder is then not called) or 8 inputs did not fit. Never throws.
[[nodiscard]] std::optional<ReasoningInput> fittedInput(
    std::int64_t budget, std::int64_t maxRequestBytes, const InputBuilder& build);
// The same loop with its own estimate.
[[nodiscard]] std::optional<ReasoningInput> fittedInput(std::int64_t budget,
    std::int64_t maxRequestBytes, const InputBuilder& build, const RequestEstimate& estimate);

// Builds the input that carries `window`.
using WindowInputBuilder = std::function<ReasoningInput(AnalysisWindow window)>;

// `fittedInput` over a fixed list of pieces: each budget's input carries what `trimmedMiddle`
// keeps of `pieces` within that budget, with no keys; nothing once no piece remains.
[[nodiscard]] std::optional<ReasoningInput> fittedPiecesInput(std::int64_t budget,
    std::int64_t maxRequestBytes, const std::vector<Source>& pieces,
    const WindowInputBuilder& build);

// The bytes one piece adds to a request: its payload row as JSON, escaped once more as the
// context text is, plus one separator. 1,000,000 when the row cannot be written.
[[nodiscard]] std::int64_t draftRowBytes(const Source& source);

// `draftRowBytes` of each row, in order.
[[nodiscard]] std::vector<std::int64_t> draftRowSizes(const std::vector<Source>& rows);

// All rows when their sizes add up to at most `maxBytes`; otherwise the longest run from the
// start within 40 % of `maxBytes`, then the longest run from the end within what is left, both
// in input order. The tail stops at the first row from the end that does not fit.
[[nodiscard]] std::vector<Source> trimmedMiddle(
    const std::vector<Source>& rows, std::int64_t maxBytes);
// The same with the rows' `draftRowSizes` measured once, for trimming one list to several budgets.
[[nodiscard]] std::vector<Source> trimmedMiddle(
    const std::vector<Source>& rows, const std::vector<std::int64_t>& sizes, std::int64_t maxBytes);

} // namespace norvail
