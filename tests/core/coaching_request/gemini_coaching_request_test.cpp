/*
 * Tests CoachRequest::build, which turns a ReasoningInput into a Gemini generateContent HTTP
 * request, and CoachRequest::decode, which reads the answer back into an AnalysisResult. build
 * places the contract's instructions, context and schema into systemInstruction, contents and
 * generationConfig. It refuses inputs whose sources, call phase, demo or deletion state, or model
 * name break its rules, using EngineError or GeminiError kinds. decode checks the finish reason
 * and the answer's size before reading observations.
 */
#include "core/coaching_request/gemini_coaching_request.h"

#include "core/coaching_request/coaching_contract.h"
#include "core/coaching_request/draft_window.h"
#include "core/json/json_coding.h"
#include "core/provider/gemini_error.h"
#include "core/record/engine_error.h"
#include "tests/support/expect_error.h"
#include "tests/support/fake_clock.h"
#include "tests/support/json_contract.h"
#include "tests/support/provider_fixtures.h"
#include "tests/support/sample_coaching_input.h"
#include "tests/support/sample_draft_call.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <variant>

namespace norvail {
namespace {

using test::twoCallLines;

using test::keysOf;

// A Gemini answer whose one text part is `text`.
std::string geminiAnswer(const std::string& text, std::string_view finishReason = "STOP")
{
    // The finish reason defaults to STOP, so tests only pass one to reach other outcomes such as
    // MAX_TOKENS.
    const Json body
        = { { "candidates",
                Json::array({ { { "content",
                                    { { "role", "model" },
                                        { "parts", Json::array({ { { "text", text } } }) } } },
                    { "finishReason", finishReason } } }) },
              { "usageMetadata", { { "promptTokenCount", 10 }, { "candidatesTokenCount", 5 } } } };
    return writeJSON(body);
}

TEST(GeminiCoachingRequest, CarriesTheContractInTheGenerateContentBody)
{
    const ReasoningInput input
        = test::coachingInput(test::runningCloudCall(twoCallLines), ReasoningProfile::live);
    // The key is sent only in the x-goog-api-key header. The check below makes sure it never
    // appears in the body. A live request gets a 15-second timeout.
    const HTTPRequest request = CoachRequest::build(input, "AIza-test-key", "gemini-3.8-flash");
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.url,
        "https://generativelanguage.googleapis.com/v1beta/models/gemini-3.8-flash:generateContent");
    EXPECT_EQ(request.headers,
        (std::vector<std::pair<std::string, std::string>> {
            { "x-goog-api-key", "AIza-test-key" }, { "Content-Type", "application/json" } }));
    EXPECT_EQ(request.timeout, 15);
    EXPECT_EQ(request.body.find("AIza-test-key"), std::string::npos);

    const CoachContract contract = CoachRequest::contract(input);
    const Json body = parseJSON(request.body);
    EXPECT_EQ(body,
        Json({
            { "systemInstruction",
                { { "parts", Json::array({ { { "text", contract.instructions } } }) } } },
            { "contents",
                Json::array({ { { "role", "user" },
                    { "parts", Json::array({ { { "text", contract.context } } }) } } }) },
            { "generationConfig",
                { { "responseMimeType", "application/json" }, { "responseSchema", contract.schema },
                    { "maxOutputTokens", 4096 } } },
        }));
    // Only key names are compared with the documented fixture, so values may differ but the body's
    // field layout must match.
    const Json documented = parseJSON(test::providerFixture("gemini/request-structured.json"));
    EXPECT_EQ(keysOf(body), keysOf(documented.at("body")));
    EXPECT_EQ(
        keysOf(body.at("generationConfig")), keysOf(documented.at("body").at("generationConfig")));
}

TEST(GeminiCoachingRequest, EchoBesideACleanSourceIsAcceptedAndLeftOut)
{
    OpportunityState state = test::runningCloudCall(twoCallLines);
    state.sources[1].probableEcho = true;
    const ReasoningInput input = test::coachingInput(state, ReasoningProfile::live);
    const Json body = parseJSON(CoachRequest::build(input, "key", "gemini-3.8-flash").body);
    // The context travels as JSON text inside the single user part, so it is parsed a second time
    // here.
    const Json payload
        = parseJSON(body.at("contents").at(0).at("parts").at(0).at("text").get<std::string>());
    // The echo is dropped from the sent sources while its clean neighbour still makes the request
    // valid.
    ASSERT_EQ(payload.at("sources").size(), 1U);
    EXPECT_EQ(payload.at("sources").at(0).at("id"), "s1");
}

TEST(GeminiCoachingRequest, RefusesWhatMayNotBeSent)
{
    const OpportunityState running = test::runningCloudCall(twoCallLines);
    // Each case edits a fresh live input or swaps the model name, then names the one error kind
    // build must raise. The variant selects which error type is expected.
    struct RefusalCase {
        const char* name;
        std::function<void(ReasoningInput&)> change;
        std::string model;
        std::variant<EngineError::Kind, GeminiError::Kind> expected;
    };
    const std::vector<RefusalCase> cases = {
        { "empty window", [](ReasoningInput& i) { i.window = {}; }, "gemini-3.8-flash",
            EngineError::Kind::invalidSource },
        { "window source not allowed", [](ReasoningInput& i) { i.allowedIDs.erase("s1"); },
            "gemini-3.8-flash", EngineError::Kind::invalidSource },
        { "window source not finalized",
            [](ReasoningInput& i) { i.window.sources[0].finalized = false; }, "gemini-3.8-flash",
            EngineError::Kind::invalidSource },
        { "call stopped", [](ReasoningInput& i) { i.state.phase = ProcessingPhase::stopped; },
            "gemini-3.8-flash", GeminiError::Kind::notAuthorized },
        { "demo", [](ReasoningInput& i) { i.state.isDemo = true; }, "gemini-3.8-flash",
            GeminiError::Kind::notAuthorized },
        { "model with a colon", [](ReasoningInput&) {}, "gemini:flash",
            GeminiError::Kind::invalidModel },
        { "model of 100 characters", [](ReasoningInput&) {}, std::string(100, 'g'),
            GeminiError::Kind::invalidModel },
        { "only an echo",
            [](ReasoningInput& i) {
                // Leaving only an echo means nothing remains to send once echoes are dropped.
                i.window.sources = { i.window.sources[0] };
                i.window.sources[0].probableEcho = true;
            },
            "gemini-3.8-flash", GeminiError::Kind::invalidResponse },
    };
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.name);
        ReasoningInput input = test::coachingInput(running, ReasoningProfile::live);
        c.change(input);
        const auto build = [&] { return CoachRequest::build(input, "key", c.model); };
        // Dispatches on which error type the case expects.
        if (const auto* engine = std::get_if<EngineError::Kind>(&c.expected))
            test::expectErrorKind<EngineError>(build, *engine);
        else
            test::expectErrorKind<GeminiError>(build, std::get<GeminiError::Kind>(c.expected));
    }
}

TEST(GeminiCoachingRequest, RecordDraftMayBeBuiltAfterTheCallEnded)
{
    OpportunityState state
        = test::draftableState({ test::leadLine("l-1", "We process 400 invoices every week.", 10),
            test::leadLine("l-2", "Maria approves every payment.", 20) });
    const std::set<std::string> allowed = { "l-1", "l-2" };
    const auto input = [&](ReasoningProfile profile) {
        // Only the draft profile carries the draft session id, which is what lets an ended call be
        // built.
        return ReasoningInput(state,
            AnalysisWindow {
                .sources = draftPieces(state, test::draftCallID, allowed), .keys = {} },
            allowed, /*isRecap=*/false, profile, {}, std::nullopt,
            profile == ReasoningProfile::draft ? std::optional<std::string>(test::draftCallID)
                                               : std::nullopt);
    };
    const HTTPRequest request
        = CoachRequest::build(input(ReasoningProfile::draft), "key", "gemini-3.8-flash");
    // A draft request gets a 60-second timeout but the same 4096-token output cap as live.
    EXPECT_EQ(request.timeout, 60);
    EXPECT_EQ(parseJSON(request.body).at("generationConfig").at("maxOutputTokens"), 4096);
    // The same ended call is refused under the live profile.
    test::expectErrorKind<GeminiError>(
        [&] {
            return CoachRequest::build(input(ReasoningProfile::live), "key", "gemini-3.8-flash");
        },
        GeminiError::Kind::notAuthorized);
    // Forcing a closing cloud call does not lift the demo and deletion checks.
    for (const bool demo : { true, false }) {
        SCOPED_TRACE(demo ? "demo" : "deleted");
        // Each pass sets exactly one of demo and deleted, so each check is tested alone.
        state.isDemo = demo;
        state.deleted = !demo;
        test::expectErrorKind<GeminiError>(
            [&] {
                return CoachRequest::build(
                    input(ReasoningProfile::draft), "key", "gemini-3.8-flash");
            },
            GeminiError::Kind::notAuthorized);
    }
}

TEST(GeminiCoachingRequest, DecodesTheAnswerTextOfACoachingAnswer)
{
    const ReasoningInput input
        = test::coachingInput(test::runningCloudCall(twoCallLines), ReasoningProfile::live);
    test::FakeWallClock clock;
    test::SequentialIdentifierSource ids;
    const std::string text
        = R"({"observations": [{"checkpoint": "workflow", "sourceID": "s1", "sourceRevision": 1,
        "quote": "40 claims a day"}], "question": null})";
    // The observation's quote becomes the proposal's claim text.
    const AnalysisResult result = CoachRequest::decode(geminiAnswer(text), input, clock, ids);
    ASSERT_EQ(result.proposals.size(), 1U);
    EXPECT_EQ(result.proposals[0].claim.text, "40 claims a day");

    // An answer cut off with MAX_TOKENS is reported as an output limit, not as a malformed answer.
    test::expectErrorKind<GeminiError>(
        [&] { return CoachRequest::decode(geminiAnswer(text, "MAX_TOKENS"), input, clock, ids); },
        GeminiError::Kind::outputLimitReached);
    const std::string body = geminiAnswer(text);
    // Leading spaces keep the JSON valid, so only size decides. Padding to exactly 262,144
    // characters is refused, while 262,143 below is accepted.
    test::expectErrorKind<GeminiError>(
        [&] {
            return CoachRequest::decode(
                std::string(262'144 - body.size(), ' ') + body, input, clock, ids);
        },
        GeminiError::Kind::invalidResponse);
    EXPECT_NO_THROW(static_cast<void>(
        CoachRequest::decode(std::string(262'143 - body.size(), ' ') + body, input, clock, ids)));
}

} // namespace
} // namespace norvail
