#include "tests/support/scripted_provider_answers.h"

#include "core/coaching_request/draft_answer.h"
#include "core/coaching_request/draft_window.h"
#include "core/coaching_request/prepare_answer.h"
#include "core/coaching_request/prepare_window.h"
#include "core/coaching_request/provider_request.h"
#include "tests/support/fake_clock.h"
#include "tests/support/sample_coaching_input.h"
#include "tests/support/sample_draft_call.h"

#include <gtest/gtest.h>

#include <string>

using namespace norvail;

namespace {

constexpr AIProvider providers[]
    = { AIProvider::gemini, AIProvider::openAI, AIProvider::anthropic };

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

// The scripted answer to `input` as it would be sent to `provider`.
std::string answered(const ReasoningInput& input, AIProvider provider)
{
    const HTTPRequest request = ProviderRequest::build(
        input, "KEY-0123456789", provider, modelOf(provider), std::nullopt, 8'192);
    const auto answer = test::ScriptedProviderAnswers::answer(request.url, request.body);
    EXPECT_EQ(answer.status, 200) << answer.body;
    return answer.body;
}

} // namespace

TEST(ScriptedProviderAnswers, OpeningQuestionsQuoteTheBrief)
{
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
        EXPECT_EQ(draft.items.size(), 2u);
        EXPECT_EQ(draft.droppedCount, 0);
    }
}

TEST(ScriptedProviderAnswers, CoachingAnswersObserveTheNewestLeadLine)
{
    const OpportunityState call
        = test::runningCloudCall({ "We get 40 claims a day.", "Marta checks each one by hand." });
    for (const ReasoningProfile profile : { ReasoningProfile::live, ReasoningProfile::full }) {
        const ReasoningInput input = test::coachingInput(call, profile);
        for (const AIProvider provider : providers) {
            test::SequentialIdentifierSource ids;
            const AnalysisResult result = ProviderRequest::decode(answered(input, provider), input,
                provider, modelOf(provider), test::FakeWallClock(), ids);
            EXPECT_FALSE(result.proposals.empty());
            EXPECT_TRUE(result.insights.question.has_value());
            EXPECT_EQ(result.insights.recommendations.size(),
                profile == ReasoningProfile::full ? 1u : 0u);
        }
    }
}

TEST(ScriptedProviderAnswers, RefusesWhatItCannotRead)
{
    EXPECT_EQ(test::ScriptedProviderAnswers::answer(
                  "https://example.test/v1beta/models/x:generateContent", "not json")
                  .status,
        400);
    EXPECT_EQ(
        test::ScriptedProviderAnswers::answer("https://example.test/other", "{}").status, 400);
}
