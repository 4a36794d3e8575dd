/*
 * Turns a provider request body into a scripted answer. The body is parsed as JSON and searched
 * for its embedded payload and for the property keys of any response schema, and readRequest sorts
 * it into a RequestKind. textOf then builds canned answer text that quotes the payload's own
 * source lines, and answered wraps that text in the addressed provider's envelope with an
 * estimated token count. respond also walks the failure switches in the order they were added, and
 * the first one due replaces the answer with that provider's failure; silences runs respond on a
 * copy so the real counters stay put.
 */
#include "tests/support/scripted_provider_answers.h"

#include "core/json/json_coding.h"
#include "tests/support/answer_envelope.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace norvail::test {

namespace {

// The most characters of a line an answer quotes; longer lines are cut at a space.
constexpr std::size_t quoteLimit = 200;

// One entry of the payload's sources array, as linesOf reads it; revision falls back to 1 and
// channel stays empty when the source omits them, and speaker stays empty unless it is a string.
struct Line {
    std::string id;
    std::int64_t revision = 1;
    std::string text;
    std::string channel;
    std::string speaker;
};

// Pre-order walk: the value itself first, then every element of an array or every member value of
// an object, so strings and schemas nested at any depth are reached.
void visit(const Json& value, const std::function<void(const Json&)>& each)
{
    each(value);
    if (value.is_object() || value.is_array())
        for (const Json& child : value)
            visit(child, each);
}

// The request's own payload: the first text inside the body that reads as an object naming a
// task, or, for a quick pick, carrying the plan it picks from.
std::optional<Json> payloadOf(const Json& body)
{
    std::optional<Json> found;
    visit(body, [&](const Json& value) {
        // Once a payload is found, later strings are passed over, so the first match in pre-order
        // wins; the walk itself still runs to the end.
        if (found || !value.is_string())
            return;
        const std::string& text = value.get_ref<const std::string&>();
        if (text.empty() || text.front() != '{')
            return;
        // A string that starts with a brace but does not parse is ignored rather than failing the
        // whole request.
        try {
            Json parsed = parseJSON(text);
            if (parsed.is_object() && (parsed.contains("task") || parsed.contains("freshPlan")))
                found = std::move(parsed);
        } catch (...) {
        }
    });
    return found;
}

// The keys the response schema asks for, wherever the provider carries the schema.
std::set<std::string> schemaKeys(const Json& body)
{
    std::set<std::string> keys;
    visit(body, [&](const Json& value) {
        // Keys of every object carrying a properties object are merged, so a nested schema's keys
        // count too; the set drops duplicates.
        if (value.is_object() && value.contains("properties") && value["properties"].is_object())
            for (const auto& [key, _] : value["properties"].items())
                keys.insert(key);
    });
    return keys;
}

std::vector<Line> linesOf(const Json& payload)
{
    std::vector<Line> lines;
    // A payload without a sources array yields no lines, and a source lacking id or text is
    // skipped.
    if (!payload.contains("sources") || !payload["sources"].is_array())
        return lines;
    for (const Json& source : payload["sources"]) {
        if (!source.is_object() || !source.contains("id") || !source.contains("text"))
            continue;
        Line line;
        line.id = source["id"].get<std::string>();
        line.revision = source.value("revision", std::int64_t(1));
        line.text = source["text"].get<std::string>();
        line.channel = source.value("channel", std::string());
        if (source.contains("speaker") && source["speaker"].is_string())
            line.speaker = source["speaker"].get<std::string>();
        lines.push_back(std::move(line));
    }
    return lines;
}

// The line's words up to the quote limit, cut at a space, with no spaces at either end.
std::string quoteOf(const std::string& text)
{
    std::string quote = text;
    if (quote.size() > quoteLimit) {
        // rfind from quoteLimit finds the last space at index 200 or earlier. Example: a
        // 250-character line whose last such space is at 195 keeps 195 characters; with no space,
        // or only one at index 0, it is cut at exactly 200.
        const std::size_t space = quote.rfind(' ', quoteLimit);
        quote.resize(space == std::string::npos || space == 0 ? quoteLimit : space);
    }
    // Spaces, tabs and newlines are trimmed from both ends; a line made only of those gives an
    // empty quote, which citable rejects.
    const std::size_t first = quote.find_first_not_of(" \t\n");
    if (first == std::string::npos)
        return {};
    const std::size_t last = quote.find_last_not_of(" \t\n");
    return quote.substr(first, last - first + 1);
}

Json refTo(const Line& line)
{
    return Json { { "id", line.id }, { "revision", line.revision },
        { "quote", quoteOf(line.text) } };
}

bool fromTheLead(const Line& line)
{
    // A line counts as the lead's when its speaker is "leadSide", or when it has no speaker and
    // came over the "meeting" channel.
    return line.speaker == "leadSide" || (line.speaker.empty() && line.channel == "meeting");
}

// Lines worth citing: with words in them, the lead's first when `leadFirst`.
std::vector<Line> citable(const std::vector<Line>& lines, bool leadOnly)
{
    std::vector<Line> chosen;
    // Source order is kept; with leadOnly set, only lines fromTheLead survive.
    for (const Line& line : lines)
        if (!quoteOf(line.text).empty() && (!leadOnly || fromTheLead(line)))
            chosen.push_back(line);
    return chosen;
}

std::string prepareText(const Json& payload)
{
    // Opening questions may cite any line with words, not only the lead's; only the first question
    // gets a ref, to the first such line.
    const std::vector<Line> lines = citable(linesOf(payload), false);
    Json questions = Json::array();
    Json first = { { "checkpoint", "workflow" },
        { "text", "How does this work reach your team today?" },
        { "learns", "How the work arrives and who touches it first." }, { "refs", Json::array() } };
    if (!lines.empty())
        first["refs"].push_back(refTo(lines.front()));
    questions.push_back(std::move(first));
    questions.push_back(
        { { "checkpoint", "pain" }, { "text", "What gets in the way when that step goes wrong?" },
            { "learns", "What the problem costs them." }, { "refs", Json::array() } });
    Json fit = { { "verdict", "unknown" }, { "text", "" } };
    // likelyFit stays "unknown" with empty text unless the payload carries a consultantProfile.
    if (payload.contains("consultantProfile"))
        fit = { { "verdict", "partial" },
            { "text", "Your profile may match the work; verify on the call who owns it." } };
    return writeJSON(Json { { "questions", std::move(questions) }, { "likelyFit", std::move(fit) },
        { "watchFor", Json::array({ "No owner or decision-maker named yet." }) } });
}

Json draftItem(std::string field, std::string text, Json refs)
{
    // name, owner, agreement and date are null in every scripted draft item.
    return { { "field", std::move(field) }, { "text", std::move(text) },
        { "refs", std::move(refs) }, { "name", nullptr }, { "owner", nullptr },
        { "agreement", nullptr }, { "date", nullptr } };
}

std::string draftText(const Json& payload)
{
    const std::vector<Line> lead = citable(linesOf(payload), true);
    Json items = Json::array();
    // The useCase item quotes the first lead line; the openQuestion item, citing the last lead
    // line, appears only with two or more, so one lead line gives one item and none gives an empty
    // list.
    if (!lead.empty())
        items.push_back(
            draftItem("useCase", quoteOf(lead.front().text), Json::array({ refTo(lead.front()) })));
    if (lead.size() >= 2)
        items.push_back(draftItem("openQuestion", "Ask for more detail on this point.",
            Json::array({ refTo(lead.back()) })));
    return writeJSON(Json { { "items", std::move(items) } });
}

// The plan's first move, unless it is the question on screen or one shown lately; then listening.
std::string pickText(const Json& payload)
{
    Json pick = nullptr;
    const Json moves
        = payload.contains("plan") ? payload["plan"].value("moves", Json::array()) : Json::array();
    // Only the first move is considered; without an id and a text it yields no pick.
    if (!moves.empty() && moves[0].contains("id") && moves[0].contains("text")) {
        const Json& text = moves[0]["text"];
        // Example: if moves[0] has text "A" and recentlyShown holds "A", shown becomes true, pick
        // stays null and the answer keeps the current question.
        bool shown = payload.contains("currentQuestion")
            && payload["currentQuestion"].value("text", Json()) == text;
        for (const Json& recent : payload.value("recentlyShown", Json::array()))
            shown = shown || recent == text;
        if (!shown)
            pick = moves[0]["id"];
    }
    const bool listening = pick.is_null();
    return writeJSON(Json { { "pick", std::move(pick) }, { "text", nullptr },
        { "planStale", false }, { "keepCurrentQuestion", listening } });
}

std::string coachingText(const Json& payload, const std::set<std::string>& keys)
{
    // The keys are tested in the same order readRequest uses, so pick wins over plan and plan over
    // recommendations.
    if (keys.contains("pick"))
        return pickText(payload);
    const std::vector<Line> lines = citable(linesOf(payload), true);
    Json observations = Json::array();
    Json question = nullptr;
    if (!lines.empty()) {
        // Both the observation and the question cite the newest lead line, the last one in source
        // order.
        const Line& newest = lines.back();
        observations.push_back({ { "checkpoint", "workflow" }, { "sourceID", newest.id },
            { "sourceRevision", newest.revision }, { "quote", quoteOf(newest.text) } });
        question = { { "checkpoint", "ownership" },
            { "text", "Who would review that step before it goes out?" },
            { "why", "Review ownership is open" }, { "refs", Json::array({ refTo(newest) }) } };
    }
    // A plan answer carries one fixed move and no observations, whatever lines the payload has.
    if (keys.contains("plan")) {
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
    Json answer = { { "observations", std::move(observations) }, { "question", question } };
    // The recommendations key appears only when the schema asks for it; the list stays empty when
    // no lead line has words.
    if (keys.contains("recommendations")) {
        Json recommendations = Json::array();
        if (!lines.empty())
            recommendations.push_back({ { "title", "A reviewed draft of the intake step" },
                { "approach", "Draft each intake entry for a person to check before it is used." },
                { "humanReview", "A team member approves every draft." },
                { "valueHypothesis", "Less retyping for the team." },
                { "validation", "Compare drafts with the entries the team keys by hand." },
                { "alternatives", Json::array() },
                { "refs", Json::array({ refTo(lines.back()) }) } });
        answer["recommendations"] = std::move(recommendations);
    }
    return writeJSON(answer);
}

std::optional<AIProvider> providerOf(std::string_view url)
{
    // Checked in this order, so a URL matching several patterns is taken as the first one.
    if (url.find(":generateContent") != std::string_view::npos)
        return AIProvider::gemini;
    if (url.find("/v1/responses") != std::string_view::npos)
        return AIProvider::openAI;
    if (url.find("/v1/messages") != std::string_view::npos)
        return AIProvider::anthropic;
    return std::nullopt;
}

using RequestKind = ScriptedProviderAnswers::RequestKind;

// A request the scripted provider can read: its payload, the keys its answer must have and what
// kind of request that makes it.
struct ReadRequest {
    Json payload;
    std::set<std::string> keys;
    RequestKind kind = RequestKind::live;
};

std::optional<ReadRequest> readRequest(std::string_view body)
{
    Json request;
    try {
        request = parseJSON(body);
    } catch (...) {
        return std::nullopt;
    }
    std::optional<Json> payload = payloadOf(request);
    if (!payload)
        return std::nullopt;
    ReadRequest read { std::move(*payload), schemaKeys(request) };
    const std::string task = read.payload["task"].is_string()
        ? read.payload["task"].get<std::string>()
        : std::string();
    // The task name decides first; otherwise the schema keys are tried in the order pick, plan,
    // recommendations, and anything else stays live.
    if (task == "questions to open the call")
        read.kind = RequestKind::opening;
    else if (task == "post-call record draft")
        read.kind = RequestKind::draft;
    else if (read.keys.contains("pick"))
        read.kind = RequestKind::pick;
    else if (read.keys.contains("plan"))
        read.kind = RequestKind::plan;
    else if (read.keys.contains("recommendations"))
        read.kind = RequestKind::recommendations;
    return read;
}

std::string textOf(const ReadRequest& read)
{
    // Every kind other than opening and draft goes to coachingText, which tells them apart by the
    // schema keys again.
    switch (read.kind) {
    case RequestKind::opening:
        return prepareText(read.payload);
    case RequestKind::draft:
        return draftText(read.payload);
    default:
        return coachingText(read.payload, read.keys);
    }
}

ScriptedProviderAnswers::Answer unreadable()
{
    // The body has the same shape errorAnswer gives Gemini, whatever provider the request was
    // addressed to.
    return { 400,
        writeJSON(Json { { "error",
            { { "code", 400 }, { "message", "The scripted provider cannot read this request." },
                { "status", "INVALID_ARGUMENT" } } } }) };
}

// `text` in `provider`'s envelope with a usage report counting about four bytes a token.
ScriptedProviderAnswers::Answer answered(
    AIProvider provider, std::string_view body, const std::string& text)
{
    Json answer = answerEnvelope(provider, text);
    // About four bytes a token, plus one so an empty text still counts. Example: a 1,000-byte body
    // gives 251 input tokens, a 10-byte text gives 3 output tokens, and Gemini reports a total of
    // 254.
    const auto input = static_cast<std::int64_t>(body.size() / 4 + 1);
    const auto output = static_cast<std::int64_t>(text.size() / 4 + 1);
    if (provider == AIProvider::gemini)
        answer["usageMetadata"] = { { "promptTokenCount", input },
            { "candidatesTokenCount", output }, { "totalTokenCount", input + output } };
    else
        answer["usage"] = { { "input_tokens", input }, { "output_tokens", output } };
    // OpenAI counts tokens only at the standard tier.
    if (provider == AIProvider::openAI)
        answer["service_tier"] = "default";
    return { 200, writeJSON(answer) };
}

// An error answer in `provider`'s shape: Gemini's status name, OpenAI's code, Anthropic's type.
ScriptedProviderAnswers::Answer errorAnswer(AIProvider provider, int status,
    std::string_view geminiStatus, std::string_view openAICode, std::string_view anthropicType,
    std::string_view message)
{
    switch (provider) {
    case AIProvider::gemini:
        return { status,
            writeJSON(Json { { "error",
                { { "code", status }, { "message", message }, { "status", geminiStatus } } } }) };
    case AIProvider::openAI:
        return { status,
            writeJSON(Json { { "error",
                { { "message", message }, { "type", "requests" }, { "param", nullptr },
                    { "code", openAICode } } } }) };
    case AIProvider::anthropic:
        return { status,
            writeJSON(Json { { "type", "error" },
                { "error", { { "type", anthropicType }, { "message", message } } } }) };
    }
    // Only a value outside the listed providers could reach here, and std::unreachable declares
    // that impossible.
    std::unreachable();
}

} // namespace

std::string ScriptedProviderAnswers::answerText(std::string_view body)
{
    const std::optional<ReadRequest> read = readRequest(body);
    // The empty string is the unreadable signal that answer tests for.
    return read ? textOf(*read) : std::string();
}

std::optional<ScriptedProviderAnswers::RequestKind> ScriptedProviderAnswers::kindOf(
    std::string_view body)
{
    const std::optional<ReadRequest> read = readRequest(body);
    if (!read)
        return std::nullopt;
    return read->kind;
}

ScriptedProviderAnswers::Answer ScriptedProviderAnswers::answer(
    std::string_view url, std::string_view body)
{
    const std::optional<AIProvider> provider = providerOf(url);
    const std::string text = answerText(body);
    // Static, so no switch is consulted or counted here.
    if (!provider || text.empty())
        return unreadable();
    return answered(*provider, body, text);
}

ScriptedProviderAnswers::Answer ScriptedProviderAnswers::failed(
    Failure failure, AIProvider provider, std::string_view body)
{
    switch (failure) {
    case Failure::rateLimited:
        return errorAnswer(provider, 429, "RESOURCE_EXHAUSTED", "rate_limit_exceeded",
            "rate_limit_error", "Too many requests; slow down and try again later.");
    case Failure::teapot:
        return errorAnswer(provider, 418, "TEAPOT", "teapot", "teapot_error",
            "The scripted provider is a teapot.");
    case Failure::silence:
        // Status 0 and an empty body; the caller acts only on silent.
        return { 0, {}, true };
    case Failure::undecodable:
        // A 200 with a usage report, so the failure shows only when the text is decoded.
        return answered(provider, body, std::string(undecodableText));
    }
    std::unreachable();
}

bool ScriptedProviderAnswers::pending() const
{
    // skip is not looked at: a switch whose count has run out is not pending even if skips remain.
    return std::ranges::any_of(m_switches, [](const Switch& each) { return each.count > 0; });
}

bool ScriptedProviderAnswers::silences(std::string_view url, std::string_view body) const
{
    // Runs respond on a copy so the switch counters of this instance do not move.
    ScriptedProviderAnswers counted = *this;
    return counted.respond(url, body).silent;
}

ScriptedProviderAnswers::Answer ScriptedProviderAnswers::respond(
    std::string_view url, std::string_view body)
{
    const std::optional<AIProvider> provider = providerOf(url);
    const std::optional<ReadRequest> read = readRequest(body);
    // An unreadable request returns before the switches, so it never counts toward skip or count.
    if (!provider || !read)
        return unreadable();
    std::optional<Failure> due;
    // Every matching switch counts the request, even after an earlier one is due. Example: skip 1,
    // count 2 answers the first matching request, fails the second and third, then answers again.
    for (Switch& each : m_switches) {
        if (each.kind && *each.kind != read->kind)
            continue;
        if (each.skip > 0) {
            --each.skip;
        } else if (each.count > 0) {
            --each.count;
            if (!due)
                due = each.failure;
        }
    }
    if (due)
        return failed(*due, *provider, body);
    return answered(*provider, body, textOf(*read));
}

} // namespace norvail::test
