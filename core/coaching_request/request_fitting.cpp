#include "core/coaching_request/request_fitting.h"

#include "core/coaching_request/coaching_contract.h"
#include "core/coaching_request/coaching_payload.h"
#include "core/json/json_coding.h"
#include "core/provider/gemini_error.h"
#include "core/record/engine_error.h"

#include <cassert>
#include <cstddef>
#include <string>
#include <utility>

namespace norvail {

// A text that cannot be written (invalid UTF-8 in a string reaches the JSON writer's own check)
// is a fact about the input, not a failure of the request: it is measured as too large instead.
static std::optional<std::int64_t> writtenLength(const Json& value)
{
    try {
        return static_cast<std::int64_t>(writeJSON(value).size());
    } catch (const JSONError&) {
        return std::nullopt;
    } catch (const Json::exception&) {
        return std::nullopt;
    }
}

std::int64_t jsonEscapedLength(std::string_view text)
{
    // A one-element array adds the brackets and the two quotation marks.
    const std::optional<std::int64_t> written = writtenLength(Json::array({ std::string(text) }));
    return written ? *written - 4 : unmeasurableBytes;
}

std::optional<std::int64_t> estimatedRequestBytes(const CoachContract& contract)
{
    const std::optional<std::int64_t> schema = writtenLength(contract.schema);
    if (!schema)
        return std::nullopt;
    return jsonEscapedLength(contract.instructions) + jsonEscapedLength(contract.context)
        + 2 * *schema + requestOverheadBytes;
}

std::optional<std::int64_t> estimatedRequestBytes(const ReasoningInput& input)
{
    // A refused contract ends the fitting; the caller learns of it when it builds the request.
    try {
        return estimatedRequestBytes(CoachRequest::contract(input));
    } catch (const GeminiError&) {
        return std::nullopt;
    } catch (const EngineError&) {
        return std::nullopt;
    } catch (const JSONError&) {
        return std::nullopt;
    } catch (const Json::exception&) {
        return std::nullopt;
    }
}

std::optional<ReasoningInput> fittedInput(
    std::int64_t budget, std::int64_t maxRequestBytes, const InputBuilder& build)
{
    return fittedInput(budget, maxRequestBytes, build,
        [](const ReasoningInput& input) { return estimatedRequestBytes(input); });
}

std::optional<ReasoningInput> fittedInput(std::int64_t budget, std::int64_t maxRequestBytes,
    const InputBuilder& build, const RequestEstimate& estimate)
{
    int attemptsLeft = fittingAttempts;
    while (budget >= minimumFittingBudget) {
        std::optional<ReasoningInput> input = build(budget);
        if (!input)
            return std::nullopt;
        const std::optional<std::int64_t> size = estimate(*input);
        if (!size)
            return std::nullopt;
        if (*size <= maxRequestBytes)
            return input;
        budget = budget - (*size - maxRequestBytes) - fittingShrinkMargin;
        if (--attemptsLeft == 0)
            return std::nullopt;
    }
    return std::nullopt;
}

std::optional<ReasoningInput> fittedPiecesInput(std::int64_t budget, std::int64_t maxRequestBytes,
    const std::vector<Source>& pieces, const WindowInputBuilder& build)
{
    const std::vector<std::int64_t> sizes = draftRowSizes(pieces);
    return fittedInput(
        budget, maxRequestBytes, [&](std::int64_t pieceBudget) -> std::optional<ReasoningInput> {
            std::vector<Source> rows = trimmedMiddle(pieces, sizes, pieceBudget);
            if (rows.empty())
                return std::nullopt;
            return build(AnalysisWindow { .sources = std::move(rows), .keys = {} });
        });
}

std::int64_t draftRowBytes(const Source& source)
{
    std::string row;
    try {
        row = writeJSON(CoachRequest::compactSource(source));
    } catch (const JSONError&) {
        return unmeasurableBytes;
    } catch (const Json::exception&) {
        return unmeasurableBytes;
    }
    // The row travels inside the context text, so it is escaped once more. Written JSON holds no
    // raw control character and only valid UTF-8, so that second escape only doubles its
    // quotation marks, backslashes and solidi: counted here instead of written, it is the same
    // length. One more byte separates the row from the next.
    std::int64_t escapes = 0;
    for (const char c : row) {
        if (c == '"' || c == '\\' || c == '/')
            ++escapes;
    }
    return static_cast<std::int64_t>(row.size()) + escapes + 1;
}

std::vector<std::int64_t> draftRowSizes(const std::vector<Source>& rows)
{
    std::vector<std::int64_t> sizes;
    sizes.reserve(rows.size());
    for (const Source& row : rows)
        sizes.push_back(draftRowBytes(row));
    return sizes;
}

std::vector<Source> trimmedMiddle(const std::vector<Source>& rows, std::int64_t maxBytes)
{
    return trimmedMiddle(rows, draftRowSizes(rows), maxBytes);
}

std::vector<Source> trimmedMiddle(
    const std::vector<Source>& rows, const std::vector<std::int64_t>& sizes, std::int64_t maxBytes)
{
    assert(sizes.size() == rows.size() && "one size per row");
    std::int64_t total = 0;
    for (const std::int64_t size : sizes)
        total += size;
    if (total <= maxBytes)
        return rows;

    const std::int64_t headLimit = (2 * maxBytes) / 5;
    std::size_t headEnd = 0;
    std::int64_t headSize = 0;
    while (headEnd < rows.size() && headSize + sizes[headEnd] <= headLimit) {
        headSize += sizes[headEnd];
        ++headEnd;
    }

    std::int64_t remaining = maxBytes - headSize;
    std::size_t tailStart = rows.size();
    while (tailStart > headEnd && sizes[tailStart - 1] <= remaining) {
        remaining -= sizes[tailStart - 1];
        --tailStart;
    }

    std::vector<Source> kept(rows.begin(), rows.begin() + static_cast<std::ptrdiff_t>(headEnd));
    kept.insert(kept.end(), rows.begin() + static_cast<std::ptrdiff_t>(tailStart), rows.end());
    return kept;
}

} // namespace norvail
