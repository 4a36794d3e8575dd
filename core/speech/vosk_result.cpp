/*
 * Turns the recogniser's JSON texts into `VoskText`. Both readers share one parse that accepts
 * only a JSON object and then check a single text member. The final-result reader also folds its
 * word list into one time span. Any shape it does not expect gives nothing.
 */
#include "core/speech/vosk_result.h"

#include "core/text/text.h"

#include <nlohmann/json.hpp>

#include <cmath>

namespace norvail {

namespace {

std::optional<nlohmann::json> parsed(std::string_view json)
{
    // With exceptions off, a text that does not parse gives a discarded value, which is not an
    // object, so the next check refuses it.
    nlohmann::json value = nlohmann::json::parse(json, nullptr, /*allow_exceptions=*/false);
    if (!value.is_object()) {
        return std::nullopt;
    }
    return value;
}

// Reads one word's time in seconds. A missing key or a non-number, such as the string "1.0", gives
// nothing.
std::optional<double> seconds(const nlohmann::json& word, const char* key)
{
    const auto found = word.find(key);
    if (found == word.end() || !found->is_number()) {
        return std::nullopt;
    }
    const double value = found->get<double>();
    // A negative, NaN or infinite time is refused, and the caller then rejects the whole result
    // over that one word.
    if (!std::isfinite(value) || value < 0) {
        return std::nullopt;
    }
    return value;
}

} // namespace

std::optional<VoskText> readVoskPartial(std::string_view json)
{
    const std::optional<nlohmann::json> value = parsed(json);
    if (!value) {
        return std::nullopt;
    }
    const auto partial = value->find("partial");
    if (partial == value->end() || !partial->is_string()) {
        return std::nullopt;
    }
    return VoskText { normalizedText(partial->get<std::string>()), std::nullopt, std::nullopt };
}

std::optional<VoskText> readVoskResult(std::string_view json)
{
    const std::optional<nlohmann::json> value = parsed(json);
    if (!value) {
        return std::nullopt;
    }
    const auto text = value->find("text");
    if (text == value->end() || !text->is_string()) {
        return std::nullopt;
    }
    VoskText result { normalizedText(text->get<std::string>()), std::nullopt, std::nullopt };
    const auto words = value->find("result");
    // No "result" key means nothing was recognised, so the text comes back with both times absent.
    if (words == value->end()) {
        return result;
    }
    if (!words->is_array()) {
        return std::nullopt;
    }
    for (const nlohmann::json& word : *words) {
        if (!word.is_object()) {
            return std::nullopt;
        }
        const std::optional<double> start = seconds(word, "start");
        const std::optional<double> end = seconds(word, "end");
        // A word that ends before it starts spoils the whole result, not just that word.
        if (!start || !end || *end < *start) {
            return std::nullopt;
        }
        // The start comes from the first word in list order, while the end is the largest end
        // seen. For words (0.4, 1.0) then (0.2, 0.8), this gives start 0.4 and end 1.0. An empty
        // array leaves both absent.
        if (!result.start) {
            result.start = start;
        }
        result.end = result.end ? std::max(*result.end, *end) : *end;
    }
    return result;
}

} // namespace norvail
