/*
 * Checks test::ScriptedProviderAnswers, which reads the URL and body of a request made by
 * ProviderRequest::build and replies in that provider's own envelope. Each test builds a request
 * through requestOf, passes it to answer or respond, and runs the application's decoders on the
 * reply: decode, decodePrepare, decodeDraft, decodePick, usage and ProviderErrorReason::parse. The
 * scripted replies must therefore pass the same checks as a real provider's. kindOf sorts a
 * request body into a RequestKind. An instance holds failure switches: add queues them, respond
 * applies them to matching requests, and pending reports whether any is still due.
 */
#include "tests/support/scripted_provider_answers.h"

#include "core/coaching_request/draft_answer.h"
#include "core/coaching_request/draft_window.h"
#include "core/coaching_request/prepare_answer.h"
#include "core/coaching_request/prepare_window.h"
#include "core/coaching_request/provider_request.h"
#include "core/json/json_coding.h"
#include "core/provider/gemini_error.h"
#include "core/provider/provider_error_reason.h"
#include "core/provider/provider_usage.h"
#include "tests/support/fake_clock.h"
#include "tests/support/sample_coaching_input.h"
#include "tests/support/sample_draft_call.h"
#include "tests/support/sample_record.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace norvail;

namespace {

// All three providers, so each test covers every envelope the scripted answers must produce.
constexpr AIProvider providers[]
    = { AIProvider::gemini, AIProvider::openAI, AIProvider::anthropic };

// A fixed model per provider. The trailing empty return only covers a value outside the three
// cases.
std::string modelOf(AIProvider provider)
{
    switch (provider) {
    case AIProvider::gemini:
        return "gemini-3.8-flash";
    case AIProvider::openAI:
        return "gpt-5";
    case AIProvider::anthropic:
        return "claude-sonnet-5";
    }
    return {};
}

HTTPRequest requestOf(const ReasoningInput& input, AIProvider provider)
{
    // A fixed key and an 8,192 output limit, so only the input and provider change between
    // requests.
    return ProviderRequest::build(
        input, "KEY-0123456789", provider, modelOf(provider), std::nullopt, 8'192);
}

// The scripted answer to `input` as it would be sent to `provider`.
std::string answered(const ReasoningInput& input, AIProvider provider)
{
    const HTTPRequest request = requestOf(input, provider);
    // The static answer, with no switches. A status other than 200 prints the body to show why.
    const auto answer = test::ScriptedProviderAnswers::answer(request.url, request.body);
    EXPECT_EQ(answer.status, 200) << answer.body;
    return answer.body;
}

} // namespace

TEST(ScriptedProviderAnswers, OpeningQuestionsQuoteTheBrief)
{
    // A brief and a note. The test runs once without a consultant profile and once with one.
    const OpportunityState state = test::preparableState({
        test::importedBrief("b-1", "We process 400 invoices a week. Maria Lopez approves them."),
        test::noteSource("n-1", "Ask about the audit backlog."),
    });
    for (const bool profile : { false, true }) {
        const auto input = prepareInput(state,
            profile ? std::optional<std::string>("I build intake tools.") : std::nullopt, 84'000);
        ASSERT_TRUE(input);
        for (const AIProvider provider : providers) {
            test::SequentialIdentifierSource ids;
            const PrepareBrief brief
                = ProviderRequest::decodePrepare(answered(*input, provider), *input, provider,
                    modelOf(provider), test::FakeWallClock(), test::FakeCaptureClock(), ids);
            // Each provider's reply gives two questions, one watch item and nothing dropped. The
            // fit verdict is partial with a profile and unknown without. The first question's
            // first ref quotes the brief line exactly.
            EXPECT_EQ(brief.questions.size(), 2u);
            EXPECT_EQ(brief.droppedCount, 0);
            EXPECT_EQ(brief.watchFor.size(), 1u);
            EXPECT_EQ(brief.likelyFit.verdict, profile ? FitVerdict::partial : FitVerdict::unknown);
            ASSERT_FALSE(brief.questions.empty());
            EXPECT_EQ(brief.questions[0].refs.at(0).quote,
                "We process 400 invoices a week. Maria Lopez approves them.");
        }
    }
}

TEST(ScriptedProviderAnswers, RecordDraftsCiteTheLeadsLines)
{
    // Two lead lines and one consultant line; the second lead line is long.
    const OpportunityState state = test::draftableState({
        test::leadLine("l-1", "We process 400 invoices every week.", 10),
        test::consultantLine("c-1", "Would a weekly review help?", 20),
        test::leadLine("l-2", std::string(300, 'a') + " and then some more words", 30),
    });
    const auto input
        = draftInput(state, test::draftCallID, { "l-1", "c-1", "l-2" }, std::nullopt, 84'000);
    ASSERT_TRUE(input);
    for (const AIProvider provider : providers) {
        test::SequentialIdentifierSource ids;
        const RecordDraft draft = ProviderRequest::decodeDraft(answered(*input, provider), *input,
            provider, modelOf(provider), test::FakeWallClock(), test::FakeCaptureClock(), ids);
        // Every provider's draft has two items and drops none.
        EXPECT_EQ(draft.items.size(), 2u);
        EXPECT_EQ(draft.droppedCount, 0);
    }
}

TEST(ScriptedProviderAnswers, CoachingAnswersObserveTheNewestLeadLine)
{
    // A running call with two lead lines, tried under the live and full profiles.
    const OpportunityState call
        = test::runningCloudCall({ "We get 40 claims a day.", "Marta checks each one by hand." });
    for (const ReasoningProfile profile : { ReasoningProfile::live, ReasoningProfile::full }) {
        const ReasoningInput input = test::coachingInput(call, profile);
        for (const AIProvider provider : providers) {
            test::SequentialIdentifierSource ids;
            const AnalysisResult result = ProviderRequest::decode(answered(input, provider), input,
                provider, modelOf(provider), test::FakeWallClock(), ids);
            // Each reply has at least one proposal and a question. Full adds one recommendation;
            // live adds none.
            EXPECT_FALSE(result.proposals.empty());
            EXPECT_TRUE(result.insights.question.has_value());
            EXPECT_EQ(result.insights.recommendations.size(),
                profile == ReasoningProfile::full ? 1u : 0u);
        }
    }
}

TEST(ScriptedProviderAnswers, RefusesWhatItCannotRead)
{
    // An unreadable body on a Gemini-style URL, and a URL of unknown shape, are both answered with
    // status 400 rather than an exception.
    EXPECT_EQ(test::ScriptedProviderAnswers::answer(
                  "https://example.test/v1beta/models/x:generateContent", "not json")
                  .status,
        400);
    EXPECT_EQ(
        test::ScriptedProviderAnswers::answer("https://example.test/other", "{}").status, 400);
}

namespace {

using RequestKind = test::ScriptedProviderAnswers::RequestKind;
using Failure = test::ScriptedProviderAnswers::Failure;

// A running call with a plan of one move, so that every coaching request can be built over it.
OpportunityState plannedCall()
{
    // One move, m1, on the workflow checkpoint, citing revision 1 of s1 with words from the first
    // call line, at the discovery stage.
    OpportunityState call = test::runningCloudCall(
        { "We get 40 claims a day.", "Marta checks each one by hand.", "It is slow, honestly." });
    CallPlan plan;
    plan.id = "PLAN-1";
    plan.generation = test::sampleGeneration;
    plan.moves = { PlanMove { "m1", Checkpoint::workflow, "How do the 40 claims reach you?",
        "Intake path unknown", "now", { test::ref("s1", 1, "We get 40 claims a day") } } };
    plan.stage = PlanStage::discovery;
    call.callPlan = plan;
    return call;
}

ReasoningInput pickInput(const OpportunityState& call)
{
    // The pick input takes { "s3" } as its extra argument, and the window's keys are cleared
    // before use.
    ReasoningInput input = test::coachingInput(call, ReasoningProfile::pick, { "s3" });
    input.window.keys.clear();
    return input;
}

} // namespace

TEST(ScriptedProviderAnswers, DeepPlanAndPickAnswersPassTheChecks)
{
    const OpportunityState call = plannedCall();
    for (const AIProvider provider : providers) {
        SCOPED_TRACE(std::string(rawValue(provider)));
        test::SequentialIdentifierSource ids;
        // Deep yields one recommendation, and usage finds a token count in the same reply.
        const ReasoningInput deep = test::coachingInput(call, ReasoningProfile::deep);
        const AnalysisResult analysis = ProviderRequest::decode(answered(deep, provider), deep,
            provider, modelOf(provider), test::FakeWallClock(), ids);
        EXPECT_EQ(analysis.insights.recommendations.size(), 1u);
        // The tokens of every answer are counted.
        EXPECT_TRUE(ProviderRequest::usage(answered(deep, provider), provider, modelOf(provider)));

        // The plan reply must return the existing move m1 as its only move.
        const ReasoningInput plan = test::coachingInput(call, ReasoningProfile::plan);
        const AnalysisResult planned = ProviderRequest::decode(answered(plan, provider), plan,
            provider, modelOf(provider), test::FakeWallClock(), ids);
        ASSERT_TRUE(planned.plan.has_value());
        ASSERT_EQ(planned.plan->moves.size(), 1u);
        EXPECT_EQ(planned.plan->moves[0].id, "m1");

        // The pick reply chooses m1 and does not mark the plan stale.
        const ReasoningInput pick = pickInput(call);
        const QuickPick picked = ProviderRequest::decodePick(
            answered(pick, provider), pick, provider, modelOf(provider), test::FakeWallClock());
        EXPECT_EQ(picked.moveID, std::optional<std::string>("m1"));
        EXPECT_FALSE(picked.planStale);
        // A move shown lately is not picked again: the answer listens.
        ReasoningInput repeated = pickInput(call);
        // The recently shown text is m1's own question, so the reply picks no move.
        repeated.recentlyShown = { "How do the 40 claims reach you?" };
        EXPECT_EQ(ProviderRequest::decodePick(answered(repeated, provider), repeated, provider,
                      modelOf(provider), test::FakeWallClock())
                      .moveID,
            std::nullopt);
    }
}

TEST(ScriptedProviderAnswers, TellsTheRequestKindsApart)
{
    const OpportunityState call = plannedCall();
    const OpportunityState brief
        = test::preparableState({ test::importedBrief("b-1", "We process 400 invoices a week.") });
    const OpportunityState drafted
        = test::draftableState({ test::leadLine("l-1", "We process 400 invoices.", 10) });
    const auto opening = prepareInput(brief, std::nullopt, 84'000);
    const auto draft = draftInput(drafted, test::draftCallID, { "l-1" }, std::nullopt, 84'000);
    ASSERT_TRUE(opening && draft);
    // Seven inputs cover every RequestKind. Full and deep share recommendations, and each must be
    // sorted the same way for every provider's body.
    const std::vector<std::pair<ReasoningInput, RequestKind>> cases = {
        { *opening, RequestKind::opening },
        { *draft, RequestKind::draft },
        { test::coachingInput(call, ReasoningProfile::live), RequestKind::live },
        { test::coachingInput(call, ReasoningProfile::full), RequestKind::recommendations },
        { test::coachingInput(call, ReasoningProfile::deep), RequestKind::recommendations },
        { test::coachingInput(call, ReasoningProfile::plan), RequestKind::plan },
        { pickInput(call), RequestKind::pick },
    };
    for (const AIProvider provider : providers)
        for (const auto& [input, kind] : cases) {
            SCOPED_TRACE(
                std::string(rawValue(provider)) + " " + std::string(rawValue(input.profile)));
            EXPECT_EQ(test::ScriptedProviderAnswers::kindOf(requestOf(input, provider).body), kind);
        }
    // Non-JSON and a JSON body with an empty contents list are both unclassified.
    EXPECT_EQ(test::ScriptedProviderAnswers::kindOf("not json"), std::nullopt);
    EXPECT_EQ(test::ScriptedProviderAnswers::kindOf(R"({"contents": []})"), std::nullopt);
}

// Each failure reads, through the application's own decoders, as that provider's failure.
TEST(ScriptedProviderAnswers, FailuresReadAsTheProvidersOwn)
{
    const ReasoningInput input = test::coachingInput(plannedCall(), ReasoningProfile::live);
    for (const AIProvider provider : providers) {
        SCOPED_TRACE(std::string(rawValue(provider)));
        const std::string body = requestOf(input, provider).body;

        // rateLimited returns 429, which parse reads as rateLimited with a detail.
        const auto limited
            = test::ScriptedProviderAnswers::failed(Failure::rateLimited, provider, body);
        const ProviderHTTPError rateLimit
            = ProviderErrorReason::parse(limited.body, limited.status, provider, true, "KEY");
        EXPECT_EQ(rateLimit.status, 429);
        EXPECT_EQ(rateLimit.reason, ProviderHTTPError::Reason::rateLimited);
        EXPECT_TRUE(rateLimit.detail.has_value());

        // teapot returns 418, which parse reads with no known reason.
        const auto teapot = test::ScriptedProviderAnswers::failed(Failure::teapot, provider, body);
        const ProviderHTTPError unexpected
            = ProviderErrorReason::parse(teapot.body, teapot.status, provider, false, "KEY");
        EXPECT_EQ(unexpected.status, 418);
        EXPECT_EQ(unexpected.reason, std::nullopt);

        // silence is flagged silent and carries no body.
        const auto silence
            = test::ScriptedProviderAnswers::failed(Failure::silence, provider, body);
        EXPECT_TRUE(silence.silent);
        EXPECT_TRUE(silence.body.empty());

        // An undecodable answer is still a whole answer: its tokens are counted.
        const auto prose
            = test::ScriptedProviderAnswers::failed(Failure::undecodable, provider, body);
        EXPECT_EQ(prose.status, 200);
        EXPECT_FALSE(prose.silent);
        EXPECT_TRUE(ProviderRequest::usage(prose.body, provider, modelOf(provider)).has_value());
        test::SequentialIdentifierSource ids;
        // Only GeminiError is caught, so any other exception type from a provider's decode escapes
        // and fails the test. The undecodable reply must fail as invalidResponse under every
        // provider.
        try {
            (void)ProviderRequest::decode(
                prose.body, input, provider, modelOf(provider), test::FakeWallClock(), ids);
            ADD_FAILURE() << "an undecodable answer was decoded";
        } catch (const GeminiError& error) {
            EXPECT_EQ(error.kind(), GeminiError::Kind::invalidResponse);
        }
    }
}

TEST(ScriptedProviderAnswers, SwitchesFailTheRequestsTheyCount)
{
    const OpportunityState call = plannedCall();
    const HTTPRequest live
        = requestOf(test::coachingInput(call, ReasoningProfile::live), AIProvider::openAI);
    const HTTPRequest plan
        = requestOf(test::coachingInput(call, ReasoningProfile::plan), AIProvider::openAI);
    const HTTPRequest pick = requestOf(pickInput(call), AIProvider::openAI);

    test::ScriptedProviderAnswers answers;
    EXPECT_FALSE(answers.pending());
    // The second and third live request are rate limited; the first pick is a teapot; the next
    // request of any kind after that is silent.
    answers.add({ Failure::rateLimited, RequestKind::live, 1, 2 });
    answers.add({ Failure::teapot, RequestKind::pick });
    EXPECT_TRUE(answers.pending());
    const auto status = [&](const HTTPRequest& request) {
        const auto answer = answers.respond(request.url, request.body);
        return answer.silent ? 0 : answer.status;
    };
    // Trace: live #1 is skipped, giving 200; plan matches neither switch; live #2 gives 429; the
    // first pick meets the teapot.
    EXPECT_EQ(status(live), 200);
    EXPECT_EQ(status(plan), 200);
    EXPECT_EQ(status(live), 429);
    EXPECT_EQ(status(pick), 418);
    // With no kind given, silence takes the next request of any kind: this pick, giving 0.
    answers.add({ Failure::silence });
    EXPECT_EQ(status(pick), 0);
    // Live #3 uses up the rate-limit switch, so pending turns false and later requests get 200.
    EXPECT_EQ(status(live), 429);
    EXPECT_FALSE(answers.pending());
    EXPECT_EQ(status(live), 200);
    EXPECT_EQ(status(pick), 200);

    // Two switches due for one request: the first set speaks, both count it.
    answers.add({ Failure::undecodable, RequestKind::plan });
    answers.add({ Failure::teapot });
    const auto first = answers.respond(plan.url, plan.body);
    EXPECT_EQ(first.status, 200);
    EXPECT_NE(first.body.find("prose rather than the JSON"), std::string::npos);
    EXPECT_FALSE(answers.pending());

    // A request the scripted provider cannot read is never failed by a switch.
    answers.add({ Failure::rateLimited });
    // A non-JSON request gets 400, and the rate-limit switch stays pending for a later readable
    // request.
    EXPECT_EQ(answers.respond(live.url, "not json").status, 400);
    EXPECT_TRUE(answers.pending());
}
