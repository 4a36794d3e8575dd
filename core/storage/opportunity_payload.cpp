/*
 * Converts opportunity records to and from their compact JSON payload. The source-list and summary
 * readers first try a fast scanner; when it declines, they fall back to the generic JSON coder,
 * whose result or error is final. The source writer does the same in reverse with a direct writer.
 * `encodeWithoutSources` and `encodeSources` together let a store keep the transcript apart from
 * the rest of the record.
 */
#include "core/storage/opportunity_payload.h"

#include "core/json/json_coding.h"
#include "core/json/json_text.h"
#include "core/record/engine_error.h"
#include "core/record/opportunity_state_json.h"
#include "core/record/record_fields_detail.h"

#include <algorithm>
#include <cstddef>

namespace norvail::OpportunityPayload {

std::string encode(const OpportunityState& state)
{
    return encodeJSONText(state);
}

std::string encodeWithoutSources(const OpportunityState& state)
{
    OpportunityState rest = state;
    rest.sources.clear();
    return encodeJSONText(rest);
}

std::string encodeSources(const SharedList<Source>& sources, std::size_t first, std::size_t count)
{
    // Clamped, so a range past the end gives fewer elements, and a `first` at or beyond the size
    // gives "[]".
    const std::size_t end = std::min(sources.size(), first + count);
    std::string out;
    // Reserves 64 bytes plus each text's length and 320 per element, to limit reallocations while
    // writing.
    std::size_t estimate = 64;
    for (std::size_t i = first; i < end; ++i)
        estimate += sources[i].text.size() + 320;
    out.reserve(estimate);
    try {
        JSONWriter writer(out);
        writer.character('[');
        for (std::size_t i = first; i < end; ++i) {
            if (i != first)
                writer.character(',');
            writeJSONValue(writer, sources[i]);
        }
        writer.character(']');
        writer.finish();
        // On `JSONError` the partly written output is dropped, and the same range is encoded again
        // by the generic path below.
        return out;
    } catch (const JSONError&) {
    }
    // The generic writer refuses what the direct one could not write, with its own error.
    std::vector<Source> part(sources.begin() + static_cast<std::ptrdiff_t>(first),
        sources.begin() + static_cast<std::ptrdiff_t>(end));
    return writeJSON(JSONCoder<std::vector<Source>>::encode(part));
}

std::vector<Source> decodeSources(std::string_view payload)
{
    // `scanWhole` gives nothing when the fast scan declines, which leads to the full parse.
    if (auto sources = scanWhole(payload,
            [](JSONScanner& scanner) { return readJSONValue<std::vector<Source>>(scanner); }))
        return std::move(*sources);
    // The generic reader gives the authoritative answer, with its message and path.
    return JSONCoder<std::vector<Source>>::decode(parseJSON(payload));
}

OpportunityState decode(std::string_view payload)
{
    return decodeJSONText<OpportunityState>(payload);
}

std::optional<OpportunitySummary> decodeSummary(std::string_view payload)
{
    // A deleted record gives nothing on both the scanned and the fully decoded path.
    const auto listed = [](const OpportunityState& state) -> std::optional<OpportunitySummary> {
        if (state.deleted)
            return std::nullopt;
        return summaryOf(state);
    };
    if (const auto plain = scanWhole(payload,
            [](JSONScanner& scanner) { return readPlainFields<OpportunityState>(scanner); }))
        return listed(*plain);
    // The whole decoder gives the authoritative answer: its error, or the record when the
    // payload uses a form the scan leaves to it.
    return listed(decode(payload));
}

OpportunityState decodeForLoading(std::string_view payload)
{
    OpportunityState state = decode(payload);
    // Checked after decoding, so a payload that does not read fails with `JSONError` before the
    // schema is looked at.
    if (state.schemaVersion != supportedSchemaVersion)
        throw EngineError(EngineError::Kind::unsupportedSchema);
    return state;
}

} // namespace norvail::OpportunityPayload
