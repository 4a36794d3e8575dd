/*
 * Exercises ProviderRequest, which turns a ReasoningInput, key, provider, model, optional
 * workspace ID and output limit into an HTTPRequest, and decodes each provider's response envelope
 * back into coaching results. The build tests pin the order of argument checks, then each
 * provider's URL, headers and body layout, and show that the key reaches headers but not the body.
 * The decode tests wrap one answer text in each provider's envelope through envelope() and expect
 * the same result every time. Faults in the answer text and a truncated envelope each surface as
 * their own error type.
 */
#include "core/coaching_request/provider_request.h"

#include "core/coaching_request/coaching_contract.h"
#include "core/json/json_coding.h"
#include "core/provider/gemini_error.h"
#include "core/provider/provider_error.h"
#include "core/provider/strict_schema.h"
#include "core/record/engine_error.h"
#include "tests/support/expect_error.h"
#include "tests/support/fake_clock.h"
#include "tests/support/sample_coaching_input.h"
#include "tests/support/sample_record.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace norvail {
namespace {

using Kind = ProviderError::Kind;

using test::twoCallLines;

// A running cloud call over twoCallLines under the live profile: a valid input, so each build test
// can vary just the argument it is probing.
ReasoningInput liveInput()
{
    return test::coachingInput(test::runningCloudCall(twoCallLines), ReasoningProfile::live);
}

TEST(ProviderRequest, ChecksKeyModelAndOutputLimitFirst)
{
    // expected is empty when build must succeed; in that case the test reads max_output_tokens
    // from the OpenAI body and compares it to limit.
    struct CheckCase {
        const char* name;
        std::string key;
        std::string model;
        std::int64_t limit;
        std::optional<Kind> expected;
    };
    // Boundaries: a key of 4,096 characters passes and 4,097 fails; a model of 128 characters
    // fails; limits 1 and 1,048,576 pass while 0 and 1,048,577 fail. A colon in the model passes
    // the general check. The last two rows carry several faults at once, so the kind reported
    // shows the check order: key, then model, then limit.
    const std::vector<CheckCase> cases = {
        { "key with a space", "sk key", "gpt-6-luna", 4096, Kind::invalidKey },
        { "key with a tab", "sk\tkey", "gpt-6-luna", 4096, Kind::invalidKey },
        { "key with a non-ASCII letter", "sk-cl\xC3\xA9", "gpt-6-luna", 4096, Kind::invalidKey },
        { "empty key", "", "gpt-6-luna", 4096, Kind::invalidKey },
        { "key of 4,096 characters", std::string(4'096, 'k'), "gpt-6-luna", 4096, std::nullopt },
        { "key of 4,097 characters", std::string(4'097, 'k'), "gpt-6-luna", 4096,
            Kind::invalidKey },
        { "model with a slash", "key", "models/gpt-6-luna", 4096, Kind::invalidModel },
        { "model with a space", "key", "gpt 6", 4096, Kind::invalidModel },
        { "model with a colon", "key", "ft:gpt-6-luna:acme", 4096, std::nullopt },
        { "model of 128 characters", "key", std::string(128, 'm'), 4096, Kind::invalidModel },
        { "output limit 0", "key", "gpt-6-luna", 0, Kind::invalidOutputLimit },
        { "output limit 1", "key", "gpt-6-luna", 1, std::nullopt },
        { "output limit 1,048,576", "key", "gpt-6-luna", 1'048'576, std::nullopt },
        { "output limit 1,048,577", "key", "gpt-6-luna", 1'048'577, Kind::invalidOutputLimit },
        { "bad key before bad model", "a b", "a/b", 0, Kind::invalidKey },
        { "bad model before bad limit", "key", "a/b", 0, Kind::invalidModel },
    };
    const ReasoningInput input = liveInput();
    for (const CheckCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Wrapped in a lambda so expectErrorKind can make the call itself and catch the error it
        // throws.
        const auto build = [&] {
            return ProviderRequest::build(
                input, c.key, AIProvider::openAI, c.model, std::nullopt, c.limit);
        };
        if (c.expected)
            test::expectErrorKind<ProviderError>(build, *c.expected);
        else
            EXPECT_EQ(parseJSON(build().body).at("max_output_tokens"), c.limit);
    }
}

// Gemini nests the limit under generationConfig.maxOutputTokens. The URL checked in the profile
// test places the model in the path ahead of ":generateContent", so a model that already holds a
// colon is rejected by a Gemini-specific error kind.
TEST(ProviderRequest, GeminiTakesTheGivenOutputLimit)
{
    const HTTPRequest request = ProviderRequest::build(
        liveInput(), "key", AIProvider::gemini, "gemini-3.8-flash", std::nullopt, 1234);
    EXPECT_EQ(parseJSON(request.body).at("generationConfig").at("maxOutputTokens"), 1234);
    // The colon passes the general check; the Gemini endpoint refuses it.
    test::expectErrorKind<GeminiError>(
        [&] {
            return ProviderRequest::build(
                liveInput(), "key", AIProvider::gemini, "gemini:x", std::nullopt, 4096);
        },
        GeminiError::Kind::invalidModel);
}

// The contract from CoachRequest::contract is what each body must carry. OpenAI places
// instructions at the top level and the context as the first input item's first text part.
// Anthropic uses system and the first message's content. Both schemas are compared against
// strictSchema for that provider, not against the raw contract schema.
TEST(ProviderRequest, OpenAIAndAnthropicCarryTheContract)
{
    const ReasoningInput input = liveInput();
    const CoachContract contract = CoachRequest::contract(input);
    const Json openAI = parseJSON(
        ProviderRequest::build(input, "key", AIProvider::openAI, "gpt-6-luna", std::nullopt, 4096)
            .body);
    EXPECT_EQ(openAI.at("instructions"), contract.instructions);
    EXPECT_EQ(openAI.at("input").at(0).at("content").at(0).at("text"), contract.context);
    EXPECT_EQ(openAI.at("text").at("format").at("schema"),
        ProviderRequest::strictSchema(contract.schema, AIProvider::openAI));
    EXPECT_EQ(openAI.at("reasoning").at("effort"), "medium");

    const Json anthropic = parseJSON(ProviderRequest::build(
        input, "key", AIProvider::anthropic, "claude-haiku-5-5", std::nullopt, 4096)
                                         .body);
    EXPECT_EQ(anthropic.at("system"), contract.instructions);
    EXPECT_EQ(anthropic.at("messages").at(0).at("content"), contract.context);
    EXPECT_EQ(anthropic.at("output_config").at("format").at("schema"),
        ProviderRequest::strictSchema(contract.schema, AIProvider::anthropic));
}

TEST(ProviderRequest, WorkspaceIDIsReadOnlyForAnthropic)
{
    const ReasoningInput input = liveInput();
    // A malformed workspace ID given to OpenAI or Gemini raises no error and adds no
    // anthropic-workspace-id header.
    for (const AIProvider provider : { AIProvider::openAI, AIProvider::gemini }) {
        SCOPED_TRACE(std::string(rawValue(provider)));
        const HTTPRequest request = ProviderRequest::build(
            input, "key", provider, "gemini-3.8-flash", std::string_view("not a workspace"), 10);
        EXPECT_EQ(headerValue(request, "anthropic-workspace-id"), std::nullopt);
    }
    // For Anthropic the same argument is checked, and "wrkspc_" fails as invalidWorkspace.
    test::expectErrorKind<ProviderError>(
        [&] {
            return ProviderRequest::build(
                input, "key", AIProvider::anthropic, "claude-x", std::string_view("wrkspc_"), 10);
        },
        Kind::invalidWorkspace);
}

// The call is given a one-move plan so the plan and pick profiles have moves to work from. Every
// profile goes to every provider with that profile's outputLimit and the provider's default model.
TEST(ProviderRequest, EveryCoachingProfileReachesEachProviderInItsOwnShape)
{
    OpportunityState state = test::runningCloudCall(twoCallLines);
    CallPlan plan;
    plan.id = "PLAN-1";
    plan.generation = test::sampleGeneration;
    plan.moves
        = { PlanMove { "m1", Checkpoint::ownership, "Who else checks them?", "why", "now", {} } };
    state.callPlan = plan;
    for (const ReasoningProfile profile : { ReasoningProfile::full, ReasoningProfile::live,
             ReasoningProfile::deep, ReasoningProfile::plan, ReasoningProfile::pick }) {
        // Only the pick profile gets { "s2" } as the extra argument; the others get an empty list.
        const ReasoningInput input = test::coachingInput(state, profile,
            profile == ReasoningProfile::pick ? std::vector<std::string> { "s2" }
                                              : std::vector<std::string> {});
        for (const AIProvider provider :
            { AIProvider::gemini, AIProvider::anthropic, AIProvider::openAI }) {
            SCOPED_TRACE(std::string(rawValue(profile)) + " to " + std::string(rawValue(provider)));
            const HTTPRequest request = ProviderRequest::build(input, "secret-key", provider,
                defaultModel(provider), std::nullopt, outputLimit(profile));
            // Every request is a POST with timeout 15, and the key string must not appear anywhere
            // in the body.
            EXPECT_EQ(request.method, "POST");
            EXPECT_EQ(request.timeout, 15);
            EXPECT_EQ(request.body.find("secret-key"), std::string::npos);
            const Json body = parseJSON(request.body);
            switch (provider) {
            // Gemini takes the key in x-goog-api-key with no Authorization header, and uses an
            // upper-case "OBJECT" schema type.
            case AIProvider::gemini:
                EXPECT_EQ(request.url,
                    "https://generativelanguage.googleapis.com/v1beta/models/"
                    "gemini-3.8-flash:generateContent");
                EXPECT_EQ(headerValue(request, "x-goog-api-key"), "secret-key");
                EXPECT_EQ(headerValue(request, "Authorization"), std::nullopt);
                EXPECT_EQ(body.at("generationConfig").at("maxOutputTokens"), outputLimit(profile));
                EXPECT_EQ(body.at("generationConfig").at("responseSchema").at("type"), "OBJECT");
                break;
            // Anthropic sends a Bearer header, closes the schema with additionalProperties false,
            // and lowers effort to "low" for pick only.
            case AIProvider::anthropic:
                EXPECT_EQ(request.url, "https://api.anthropic.com/v1/messages");
                EXPECT_EQ(headerValue(request, "Authorization"), "Bearer secret-key");
                EXPECT_EQ(body.at("max_tokens"), outputLimit(profile));
                EXPECT_EQ(
                    body.at("output_config").at("format").at("schema").at("additionalProperties"),
                    false);
                EXPECT_EQ(body.at("output_config").at("effort"),
                    profile == ReasoningProfile::pick ? "low" : "medium");
                break;
            // OpenAI matches Anthropic's header and closed schema, but pick's effort here is
            // "none".
            case AIProvider::openAI:
                EXPECT_EQ(request.url, "https://api.openai.com/v1/responses");
                EXPECT_EQ(headerValue(request, "Authorization"), "Bearer secret-key");
                EXPECT_EQ(body.at("max_output_tokens"), outputLimit(profile));
                EXPECT_EQ(
                    body.at("text").at("format").at("schema").at("additionalProperties"), false);
                EXPECT_EQ(body.at("reasoning").at("effort"),
                    profile == ReasoningProfile::pick ? "none" : "medium");
                break;
            }
        }
    }
}

// fictionalTestInput needs no stored record. Each field is pinned so any change to it shows here,
// and the input must build for all three providers.
TEST(ProviderRequest, FictionalTestInputIsOneFictionalMeetingLine)
{
    const ReasoningInput input = ProviderRequest::fictionalTestInput();
    EXPECT_EQ(input.profile, ReasoningProfile::full);
    EXPECT_FALSE(input.recap);
    EXPECT_TRUE(input.recentlyShown.empty());
    EXPECT_FALSE(input.consultantProfile || input.draftSessionID);
    EXPECT_EQ(input.allowedIDs, std::set<std::string> { "fictional-source" });

    // The window key is the source ID and revision joined by "@", giving "fictional-source@1".
    Source source = makeSource("fictional-provider-test", 1,
        "A fictional team reviews 40 requests each month. A coordinator checks every draft before "
        "sending.",
        Channel::meeting, SourceFinality::finalized, -978'307'200.0, "fictional-source");
    EXPECT_EQ(input.window.sources, std::vector<Source> { source });
    EXPECT_EQ(input.window.keys, std::vector<std::string> { "fictional-source@1" });

    OpportunityState expected;
    expected.id = "fictional-provider-test";
    expected.company = "Fictional sample team";
    expected.title = "Fictional request review";
    expected.generation = "fictional-provider-generation";
    expected.mode = ProcessingMode::cloud;
    expected.phase = ProcessingPhase::active;
    expected.activity = Activity::quiet;
    expected.sources = { source };
    EXPECT_EQ(input.state, expected);

    for (const AIProvider provider :
        { AIProvider::gemini, AIProvider::anthropic, AIProvider::openAI }) {
        SCOPED_TRACE(std::string(rawValue(provider)));
        EXPECT_NO_THROW((void)ProviderRequest::build(
            input, "key", provider, defaultModel(provider), std::nullopt, 4096));
    }
}

// The same coaching answer text in each provider's envelope.
std::string envelope(AIProvider provider, const std::string& text)
{
    // Gemini puts the text at candidates[0].content.parts[0].text with finishReason STOP.
    // Anthropic uses a text block in content with stop_reason end_turn and a usage count. OpenAI
    // wraps an output_text part in a completed assistant message in output.
    switch (provider) {
    case AIProvider::gemini:
        return writeJSON({ { "candidates",
            Json::array({ { { "content", { { "parts", Json::array({ { { "text", text } } }) } } },
                { "finishReason", "STOP" } } }) } });
    case AIProvider::anthropic:
        return writeJSON(
            { { "type", "message" }, { "role", "assistant" }, { "stop_reason", "end_turn" },
                { "content", Json::array({ { { "type", "text" }, { "text", text } } }) },
                { "usage", { { "input_tokens", 10 }, { "output_tokens", 5 } } } });
    case AIProvider::openAI:
        return writeJSON({ { "object", "response" }, { "status", "completed" },
            { "service_tier", "default" },
            { "output",
                Json::array(
                    { { { "type", "message" }, { "role", "assistant" }, { "status", "completed" },
                        { "content",
                            Json::array(
                                { { { "type", "output_text" }, { "text", text } } }) } } }) } });
    }
    // Reached only if provider holds a value outside the three cases above.
    std::unreachable();
}

// The answer observes checkpoint workflow in source s1 revision 1, quoting "40 claims a day". The
// proposal ID joins source@revision, checkpoint, "add" and the quote: "s1@1:workflow:add:40 claims
// a day".
TEST(ProviderRequest, DecodesTheSameAnswerFromEveryProvider)
{
    const ReasoningInput input = liveInput();
    const std::string text
        = R"({"observations": [{"checkpoint": "workflow", "sourceID": "s1", "sourceRevision": 1,
        "quote": "40 claims a day"}], "question": null})";
    for (const AIProvider provider :
        { AIProvider::gemini, AIProvider::anthropic, AIProvider::openAI }) {
        SCOPED_TRACE(std::string(rawValue(provider)));
        // A fresh clock and identifier source for each provider, so each decode starts from the
        // same state.
        test::FakeWallClock clock;
        test::SequentialIdentifierSource ids;
        const AnalysisResult result = ProviderRequest::decode(
            envelope(provider, text), input, provider, defaultModel(provider), clock, ids);
        ASSERT_EQ(result.proposals.size(), 1U);
        EXPECT_EQ(result.proposals[0].id, "s1@1:workflow:add:40 claims a day");
        // The answer text's own faults pass through unchanged.
        test::expectErrorKind<EngineError>(
            [&] {
                // The quote "not said" does not occur in s1, so decode raises EngineError
                // invalidSource under every envelope.
                return ProviderRequest::decode(
                    envelope(provider, R"({"observations": [{"checkpoint": "pain",
                    "sourceID": "s1", "sourceRevision": 1, "quote": "not said"}]})"),
                    input, provider, defaultModel(provider), clock, ids);
            },
            EngineError::Kind::invalidSource);
    }
}

// decodePick takes no identifier source. Every envelope yields move m1 from the same pick JSON.
TEST(ProviderRequest, DecodesQuickPicksThroughTheEnvelope)
{
    OpportunityState state = test::runningCloudCall(twoCallLines);
    CallPlan plan;
    plan.id = "PLAN-1";
    plan.generation = test::sampleGeneration;
    plan.moves
        = { PlanMove { "m1", Checkpoint::ownership, "Who else checks them?", "why", "now", {} } };
    state.callPlan = plan;
    ReasoningInput input = test::coachingInput(state, ReasoningProfile::pick, { "s2" });
    const test::FakeWallClock clock;
    for (const AIProvider provider :
        { AIProvider::gemini, AIProvider::anthropic, AIProvider::openAI }) {
        SCOPED_TRACE(std::string(rawValue(provider)));
        const QuickPick pick = ProviderRequest::decodePick(
            envelope(provider, R"({"pick": "m1", "text": null, "planStale": false})"), input,
            provider, defaultModel(provider), clock);
        EXPECT_EQ(pick.moveID, "m1");
    }
    // An Anthropic envelope stopped by max_tokens with empty content is reported as ProviderError
    // incomplete. It does not reach the answer parser.
    test::expectErrorKind<ProviderError>(
        [&] {
            return ProviderRequest::decodePick(
                R"({"type":"message","role":"assistant","content":[],"stop_reason":"max_tokens"})",
                input, AIProvider::anthropic, std::string_view("claude-x"), clock);
        },
        Kind::incomplete);
}

} // namespace
} // namespace norvail
