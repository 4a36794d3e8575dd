/*
 * Builds canned answer texts shaped by the request's reasoning profile, and wraps them as an
 * Anthropic body with usage counts. A pick or plan answer is fixed. Any other profile cites the
 * newest meeting line of the request's own window, so its citations always match what was sent.
 */
#include "tests/support/evaluation_answers.h"

#include "core/json/json_coding.h"
#include "tests/support/answer_envelope.h"

#include <optional>

namespace norvail::test {

static std::optional<Source> newestLeadLine(const ReasoningInput& input)
{
    // Walks the window from its end back to its start, so the first meeting-channel source found
    // is the newest.
    for (auto source = input.window.sources.rbegin(); source != input.window.sources.rend();
         ++source) {
        if (source->channel == Channel::meeting)
            return *source;
    }
    return std::nullopt;
}

static Json citation(const Source& source)
{
    // The quote is the source's whole text, so it always matches the cited revision exactly.
    return { { "id", source.id }, { "revision", source.revision }, { "quote", source.text } };
}

std::string evaluationAnswerText(const ReasoningInput& input, bool planStale)
{
    if (input.profile == ReasoningProfile::pick)
        return writeJSON(
            Json { { "pick", "m1" }, { "text", nullptr }, { "planStale", planStale } });
    if (input.profile == ReasoningProfile::plan) {
        const Json move = { { "id", "m1" }, { "checkpoint", "pain" },
            { "text", "What slows the team down the most?" }, { "why", "The pain is unclear" },
            { "useWhen", "when the lead pauses" }, { "refs", Json::array() } };
        const Json plan = { { "leadProfile", Json::array() },
            { "problem",
                { { "suspected", Json::array() }, { "confirmed", Json::array() },
                    { "refs", Json::array() } } },
            { "gaps", Json::array() }, { "moves", Json::array({ move }) },
            { "doNotAsk", Json::array() }, { "stage", "discovery" } };
        return writeJSON(Json { { "observations", Json::array() }, { "plan", plan } });
    }
    Json observations = Json::array();
    Json question = nullptr;
    // With no meeting line in the window, the observations stay empty and the question stays null.
    if (const std::optional<Source> line = newestLeadLine(input)) {
        observations.push_back({ { "checkpoint", "workflow" }, { "sourceID", line->id },
            { "sourceRevision", line->revision }, { "quote", line->text } });
        question = { { "checkpoint", "ownership" },
            { "text", "Who would review that step before it goes out?" },
            { "why", "Review ownership is open" }, { "refs", Json::array({ citation(*line) }) } };
    }
    Json answer = { { "observations", observations }, { "question", question } };
    // Every profile other than live also carries an empty recommendations list.
    if (input.profile != ReasoningProfile::live)
        answer["recommendations"] = Json::array();
    return writeJSON(answer);
}

std::string evaluationAnswerBody(const std::string& text, int inputTokens, int outputTokens)
{
    Json body = answerEnvelope(AIProvider::anthropic, text);
    // Usage is added beside the envelope's fields, in the token field names the Anthropic body
    // uses.
    body["usage"] = { { "input_tokens", inputTokens }, { "output_tokens", outputTokens } };
    return writeJSON(body);
}

} // namespace norvail::test
