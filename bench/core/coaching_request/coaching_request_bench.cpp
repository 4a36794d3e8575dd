/*
 * Times building provider request bodies and decoding the largest model answers for one long cloud
 * call. longCall supplies the record; fullInput turns its newest lines into a request input, and
 * fullSizeInput searches for the window length whose built body lands just under 84,000 bytes,
 * which the build benchmark then times once per provider. largestAnswer pads a JSON answer to an
 * exact byte count. The decode benchmarks feed that answer to the decoder either bare or wrapped
 * in an OpenAI response envelope. Each benchmark decodes or builds once more after timing and
 * checks sizes and counts.
 */
#include "core/coaching_request/coaching_answer.h"
#include "core/coaching_request/provider_request.h"
#include "core/json/json_coding.h"
#include "core/provider/gemini_error.h"
#include "core/review/current_record.h"
#include "tests/support/fake_clock.h"
#include "tests/support/sample_record.h"

#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include <set>
#include <string>
#include <vector>

using namespace norvail;

// A live call of 2,000 lines (every tenth corrected once), 100 accepted claims, 50 pending
// proposals, a current plan, quick pick and cue, in a running cloud call.
static OpportunityState longCall()
{
    OpportunityState state = test::liveCallState(2'000, 100, 50);
    state.mode = ProcessingMode::cloud;
    return state;
}

// A full request over the newest `count` lines.
static ReasoningInput fullInput(const OpportunityState& state, std::size_t count)
{
    const std::vector<Source> latest = latestSources(state);
    AnalysisWindow window;
    // With count above latest.size() the unsigned subtraction wraps, the loop adds nothing and the
    // window is empty; otherwise it holds the last count lines, oldest first.
    for (std::size_t i = latest.size() - count; i < latest.size(); ++i) {
        window.sources.push_back(latest[i]);
        // keys stay parallel to window.sources, one revision key per window line in the same
        // order.
        window.keys.push_back(sourceRevisionKey(latest[i].id, latest[i].revision));
    }
    // Every line of the record is allowed, not only those in the window.
    std::set<std::string> allowed;
    for (const Source& source : state.sources)
        allowed.insert(source.id);
    return ReasoningInput(state, std::move(window), std::move(allowed), /*isRecap=*/false,
        ReasoningProfile::full, {}, std::string("I automate intake for finance teams."),
        std::nullopt);
}

// The input whose request body comes closest to 84,000 bytes without passing it.
static ReasoningInput fullSizeInput(const OpportunityState& state, AIProvider provider)
{
    // The search runs over 1 to 1,000 window lines; if no count fits, low stays at 1 without being
    // tested.
    std::size_t low = 1;
    std::size_t high = 1'000;
    while (low < high) {
        // Rounding the middle up keeps the search moving: with low 1 and high 2 it tests 2, while
        // rounding down would test 1 and, on a fit, set low to 1 again forever.
        const std::size_t middle = (low + high + 1) / 2;
        bool fits = false;
        // A build that throws GeminiError counts as not fitting, so the search moves below that
        // count.
        try {
            fits = ProviderRequest::build(fullInput(state, middle), "key", provider,
                       defaultModel(provider), std::nullopt, 4096)
                       .body.size()
                <= 84'000;
        } catch (const GeminiError&) {
            // Over the Anthropic default model's own 90,000-byte cap.
        }
        // low only ever takes a count that fitted, and high drops below each count that did not;
        // this relies on the body growing with the window.
        if (fits)
            low = middle;
        else
            high = middle - 1;
    }
    // The search keeps only the count, so the input is built once more here.
    return fullInput(state, low);
}

static void benchBuildFullSizeRequest(benchmark::State& run)
{
    // The argument is the enum's integer value from the Arg list under this benchmark.
    const auto provider = static_cast<AIProvider>(run.range(0));
    const OpportunityState state = longCall();
    const ReasoningInput input = fullSizeInput(state, provider);
    const std::string model(defaultModel(provider));
    // bytes keeps the last body size for the label and the range check after the loop.
    std::size_t bytes = 0;
    for (auto _ : run) {
        HTTPRequest request
            = ProviderRequest::build(input, "key", provider, model, std::nullopt, 4096);
        bytes = request.body.size();
        benchmark::DoNotOptimize(request);
    }
    run.SetLabel(fmt::format("{}, {} window lines, {} body bytes", rawValue(provider),
        input.window.sources.size(), bytes));
    // The 80,000-byte floor catches a search that ended far below the limit, for example one left
    // at a single line.
    if (bytes > 84'000 || bytes < 80'000)
        run.SkipWithError("the body does not fill the 84,000-byte limit");
}
BENCHMARK(benchBuildFullSizeRequest)
    ->Arg(static_cast<int>(AIProvider::gemini))
    ->Arg(static_cast<int>(AIProvider::anthropic))
    ->Arg(static_cast<int>(AIProvider::openAI))
    ->Unit(benchmark::kMillisecond);

// A full answer of `bytes` bytes: ten observations and a question quoting the newest lines, and
// three recommendations whose alternatives carry the bulk of the text.
static std::string largestAnswer(const OpportunityState& state, std::size_t bytes)
{
    const std::vector<Source> latest = latestSources(state);
    Json observations = Json::array();
    for (std::size_t i = 0; i < 10; ++i) {
        // Needs at least ten lines; i of 0 quotes the newest.
        const Source& source = latest[latest.size() - 1 - i];
        observations.push_back({ { "checkpoint", "workflow" }, { "sourceID", source.id },
            { "sourceRevision", source.revision }, { "quote", source.text.substr(0, 60) } });
    }
    const Source& newest = latest.back();
    // One reference to the newest line is shared by the question and all three recommendations.
    const Json refs = Json::array({ { { "id", newest.id }, { "revision", newest.revision },
        { "quote", newest.text.substr(0, 40) } } });
    Json recommendations = Json::array();
    for (int i = 0; i < 3; ++i) {
        recommendations.push_back({ { "title", "Pre-fill the ledger entry" },
            { "approach", "Draft each entry from the invoice" },
            { "humanReview", "The controller approves every draft" },
            { "valueHypothesis", "Less retyping" }, { "validation", "Try it on 20 invoices" },
            { "alternatives", Json::array({ "", "", "" }) }, { "refs", refs } });
    }
    Json answer = { { "observations", observations },
        { "question",
            { { "checkpoint", "pain" }, { "text", "What happens when the totals stop matching?" },
                { "why", "Consequence not stated" }, { "refs", refs } } },
        { "recommendations", recommendations } };
    // base is measured while the nine alternatives are still empty strings, so it is the answer
    // without filler.
    const std::size_t base = writeJSON(answer).size();
    // Nine strings share the room: with bytes 262,143 and a base of 3,000, each gets 28,793 bytes
    // and integer division leaves up to 8 bytes over; bytes must not be below base or the unsigned
    // subtraction wraps.
    const std::size_t filler = (bytes - base) / 9;
    std::string alternative;
    // The phrase is repeated past the target and then cut to exactly filler bytes; it has no
    // quotes or backslashes, so JSON adds nothing to it.
    while (alternative.size() < filler)
        alternative += "Keep a shared template and check it weekly. ";
    alternative.resize(filler);
    for (Json& recommendation : answer.at("recommendations"))
        recommendation["alternatives"] = Json::array({ alternative, alternative, alternative });
    std::string text = writeJSON(answer);
    // Leading spaces make up the bytes integer division left over; JSON allows whitespace before a
    // value, so the answer still parses.
    text.insert(0, bytes - text.size(), ' ');
    return text;
}

static void benchDecodeLargestAnswer(benchmark::State& run)
{
    const OpportunityState state = longCall();
    const ReasoningInput input = fullInput(state, 12);
    // 262,143 is one byte under 262,144.
    const std::string text = largestAnswer(state, 262'143);
    test::FakeWallClock clock;
    test::SequentialIdentifierSource ids;
    for (auto _ : run) {
        AnalysisResult result = CoachRequest::decodeJSON(text, input, clock, ids);
        benchmark::DoNotOptimize(result);
    }
    const AnalysisResult result = CoachRequest::decodeJSON(text, input, clock, ids);
    run.SetLabel(fmt::format("{} answer bytes", text.size()));
    // The size check confirms the padding came out exact.
    if (text.size() != 262'143 || result.proposals.size() != 10
        || result.insights.recommendations.size() != 3 || !result.insights.question)
        run.SkipWithError("wrong result");
}
BENCHMARK(benchDecodeLargestAnswer)->Unit(benchmark::kMillisecond);

// The same through the OpenAI envelope: the whole body just under 262,144 bytes.
static void benchDecodeLargestProviderAnswer(benchmark::State& run)
{
    const OpportunityState state = longCall();
    const ReasoningInput input = fullInput(state, 12);
    const auto body = [&](std::size_t textBytes) {
        return writeJSON({ { "object", "response" }, { "status", "completed" },
            { "service_tier", "default" },
            { "output",
                Json::array(
                    { { { "type", "message" }, { "role", "assistant" }, { "status", "completed" },
                        { "content",
                            Json::array({ { { "type", "output_text" },
                                { "text", largestAnswer(state, textBytes) } } }) } } }) } });
    };
    // The envelope's cost is measured at a 200,000-byte text: it also counts the backslashes added
    // when the answer's quotes are escaped, and their number does not change with the filler
    // length, so the same difference holds at any size.
    const std::size_t envelopeBytes = body(200'000).size() - 200'000;
    // Subtracting the envelope makes the whole body 262,143 bytes, which the check after the loop
    // confirms.
    const std::string answer = body(262'143 - envelopeBytes);
    test::FakeWallClock clock;
    test::SequentialIdentifierSource ids;
    for (auto _ : run) {
        AnalysisResult result
            = ProviderRequest::decode(answer, input, AIProvider::openAI, "gpt-6-luna", clock, ids);
        benchmark::DoNotOptimize(result);
    }
    run.SetLabel(fmt::format("{} body bytes", answer.size()));
    const AnalysisResult result
        = ProviderRequest::decode(answer, input, AIProvider::openAI, "gpt-6-luna", clock, ids);
    if (answer.size() != 262'143 || result.proposals.size() != 10)
        run.SkipWithError("wrong result");
}
BENCHMARK(benchDecodeLargestProviderAnswer)->Unit(benchmark::kMillisecond);
