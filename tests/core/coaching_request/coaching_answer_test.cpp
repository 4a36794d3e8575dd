/*
 * Tests CoachRequest::decodeJSON, which turns a model's JSON coaching answer into an
 * AnalysisResult for a given reasoning input, clock and identifier source. The CoachingAnswer
 * fixture builds a running cloud call from three lines, sources s1 to s3 at revision 1, with
 * accepted revision 2 and working revision 5. Each decode call rebuilds its input from the fixture
 * state, so tests change that state first. Free helpers build observation, citation,
 * recommendation, question and full or live answer JSON. Shape problems are refused as GeminiError
 * invalidResponse; grounding and engine checks are refused as EngineError kinds.
 */
#include "core/coaching_request/coaching_answer.h"

#include "core/json/json_coding.h"
#include "core/provider/gemini_error.h"
#include "core/record/engine_error.h"
#include "tests/support/expect_error.h"
#include "tests/support/fake_clock.h"
#include "tests/support/json_list.h"
#include "tests/support/sample_coaching_input.h"
#include "tests/support/sample_record.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace norvail {
namespace {

using test::coachingInput;
using test::ref;

// These lines become sources s1, s2 and s3 at revision 1. The number 40 is written in digits only
// in s1; s3 spells it out.
const std::vector<std::string> claimLines = {
    "We get 40 claims a day and retype each one.",
    "Marta reviews every claim before it goes out.",
    "Forty claims is a normal day for us.",
};

class CoachingAnswer : public ::testing::Test {
protected:
    CoachingAnswer()
    {
        state = test::runningCloudCall(claimLines);
        // These revisions are stamped on each proposal as its base revisions and copied to the
        // result.
        state.acceptedRevision = 2;
        state.workingRevision = 5;
    }

    AnalysisResult decode(const ReasoningInput& input, const Json& answer)
    {
        // The answer is serialised first, so every test also goes through the text parser.
        return CoachRequest::decodeJSON(writeJSON(answer), input, clock, ids);
    }
    AnalysisResult decode(ReasoningProfile profile, const Json& answer)
    {
        // Builds the input from the current state, so changes a test makes to state before this
        // call take effect.
        return decode(coachingInput(state, profile), answer);
    }
    // Hands decode to test::expectErrorKind with the expected error type and kind.
    template <typename Error>
    void expectRefused(ReasoningProfile profile, const Json& answer, typename Error::Kind kind)
    {
        test::expectErrorKind<Error>([&] { return decode(profile, answer); }, kind);
    }

    // A shown model cue citing s2.
    void showCue(std::optional<std::int64_t> keptCount = std::nullopt)
    {
        state.cue = test::cue("CUE-1", Checkpoint::ownership, { ref("s2", 1, "Marta reviews") },
            "model-ownership-abc");
        state.cue->text = "Who reviews the claims?";
        state.cue->workingRevision = state.workingRevision;
        state.cue->keptCount = keptCount;
    }

    OpportunityState state;
    // This fixed time becomes insights.createdAt.
    test::FakeWallClock clock { 812'345'678.0 };
    // The first generated id is "00000000-0000-4000-8000-000000000001".
    test::SequentialIdentifierSource ids;
};

// The source revision is fixed at 1, the current revision of every fixture source.
Json observation(
    std::string_view sourceID, std::string_view quote, std::string_view checkpoint = "workflow")
{
    return { { "checkpoint", checkpoint }, { "sourceID", sourceID }, { "sourceRevision", 1 },
        { "quote", quote } };
}

Json refJSON(std::string_view id, std::string_view quote, int revision = 1)
{
    return { { "id", id }, { "revision", revision }, { "quote", quote } };
}

// Every field is filled. The validation text holds the number 10 and is still accepted, as
// RecommendationsAreCheckedWhole shows.
Json recommendation(test::JsonList refs, std::string_view title = "Pre-fill the claim form")
{
    return { { "title", title }, { "approach", "Draft each claim from the intake email" },
        { "humanReview", "Marta approves every draft" }, { "valueHypothesis", "Less retyping" },
        { "validation", "Try it on 10 claims next week" },
        { "alternatives", Json::array({ "A shared template" }) },
        { "refs", std::move(refs.json) } };
}

Json question(std::string_view text, test::JsonList refs, std::string_view why = "Owner unclear")
{
    return { { "checkpoint", "ownership" }, { "text", text }, { "why", why },
        { "refs", std::move(refs.json) } };
}

// A full-profile answer: observations, a null question and recommendations, all present.
Json fullAnswer(
    test::JsonList observations = Json::array(), test::JsonList recommendations = Json::array())
{
    return { { "observations", std::move(observations.json) }, { "question", nullptr },
        { "recommendations", std::move(recommendations.json) } };
}

// A live-profile answer carries no recommendations key.
Json liveAnswer(Json question = nullptr, test::JsonList observations = Json::array())
{
    return { { "observations", std::move(observations.json) },
        { "question", std::move(question) } };
}

TEST_F(CoachingAnswer, ObservationsBecomeProposalsOfTheSnapshot)
{
    state.accepted
        = { test::claim("CLAIM-9", Checkpoint::ownership, { ref("s2", 1, "Marta reviews") }) };
    // The second observation contests the accepted claim CLAIM-9 instead of adding one.
    const AnalysisResult result = decode(ReasoningProfile::full,
        fullAnswer({ observation("s1", "We get 40 claims a day", "workflow"),
            Json { { "checkpoint", "ownership" }, { "sourceID", "s2" }, { "sourceRevision", 1 },
                { "quote", "Marta reviews every claim" }, { "operation", "contest" },
                { "targetClaimID", "CLAIM-9" } } }));
    ASSERT_EQ(result.proposals.size(), 2U);
    const Proposal& added = result.proposals[0];
    // A proposal id joins source key, checkpoint, operation and quote, for example
    // "s1@1:workflow:add:We get 40 claims a day".
    EXPECT_EQ(added.id, "s1@1:workflow:add:We get 40 claims a day");
    EXPECT_EQ(added.revision, 1);
    EXPECT_EQ(added.opportunityID, "OPP-1");
    EXPECT_EQ(added.generation, "GEN-1");
    EXPECT_EQ(added.baseAcceptedRevision, 2);
    EXPECT_EQ(added.baseWorkingRevision, 5);
    EXPECT_EQ(added.operation, ProposalOperation::add);
    EXPECT_EQ(added.targetClaimID, std::nullopt);
    // The claim's text is the quote itself. Its id comes from the identifier source, attribution
    // is unknown and it is not sufficient.
    EXPECT_EQ(added.claim,
        (Claim { .id = "00000000-0000-4000-8000-000000000001",
            .revision = 1,
            .checkpoint = Checkpoint::workflow,
            .text = "We get 40 claims a day",
            .refs = { ref("s1", 1, "We get 40 claims a day") },
            .attribution = Attribution::unknown,
            .sufficient = false }));
    EXPECT_EQ(result.proposals[1].id, "s2@1:ownership:contest:Marta reviews every claim");
    EXPECT_EQ(result.proposals[1].targetClaimID, "CLAIM-9");

    // The keys list every source of the input, including s3, which nothing cites.
    EXPECT_EQ(result.keys, (std::vector<std::string> { "s1@1", "s2@1", "s3@1" }));
    EXPECT_EQ(result.generation, "GEN-1");
    EXPECT_EQ(result.acceptedRevision, 2);
    EXPECT_EQ(result.workingRevision, 5);
    EXPECT_EQ(result.insights.opportunityID, "OPP-1");
    EXPECT_EQ(result.insights.generation, "GEN-1");
    EXPECT_EQ(result.insights.workingRevision, 5);
    EXPECT_EQ(result.insights.createdAt, 812'345'678.0);
    EXPECT_FALSE(result.insights.question);
    EXPECT_FALSE(result.plan || result.notesPlan || result.planWithheld);
}

TEST_F(CoachingAnswer, ProfileDecidesWhichAnswersFit)
{
    const Json grounded = Json::array({ refJSON("s1", "retype each one") });
    // A full answer missing the question and recommendations keys is refused.
    expectRefused<GeminiError>(ReasoningProfile::full, { { "observations", Json::array() } },
        GeminiError::Kind::invalidResponse);
    EXPECT_NO_THROW(decode(ReasoningProfile::full, fullAnswer()));
    Json live = liveAnswer();
    live["recommendations"] = Json::array({ recommendation(grounded) });
    // A live answer that carries recommendations is refused.
    expectRefused<GeminiError>(ReasoningProfile::live, live, GeminiError::Kind::invalidResponse);
    live["recommendations"] = Json::array();
    EXPECT_NO_THROW(decode(ReasoningProfile::live, live));
    // The plan profile refuses an answer without a plan.
    expectRefused<GeminiError>(
        ReasoningProfile::plan, liveAnswer(), GeminiError::Kind::invalidResponse);
    // These profiles refuse even a well-formed full answer.
    for (const ReasoningProfile other :
        { ReasoningProfile::pick, ReasoningProfile::draft, ReasoningProfile::prepare }) {
        SCOPED_TRACE(std::string(rawValue(other)));
        expectRefused<GeminiError>(other, fullAnswer(), GeminiError::Kind::invalidResponse);
    }
}

TEST_F(CoachingAnswer, MalformedOrOversizedAnswersAreRefused)
{
    // The cases are: empty text, non-JSON, a non-object, an observations object, an unknown
    // checkpoint, a fractional revision and a question without why and refs.
    for (const char* text :
        { "", "not json", "[]", R"({"observations": {}})",
            R"({"observations": [{"checkpoint": "budget", "sourceID": "s1", "sourceRevision": 1, "quote": "x"}]})",
            R"({"observations": [{"checkpoint": "pain", "sourceID": "s1", "sourceRevision": 1.5, "quote": "x"}]})",
            R"({"observations": [], "question": {"checkpoint": "pain", "text": "Why?"}})" }) {
        SCOPED_TRACE(text);
        test::expectErrorKind<GeminiError>(
            [&] {
                return CoachRequest::decodeJSON(
                    text, coachingInput(state, ReasoningProfile::live), clock, ids);
            },
            GeminiError::Kind::invalidResponse);
    }
    const std::string answer = writeJSON(liveAnswer());
    // Padding with leading spaces makes the text exactly 262,143 bytes, which is accepted; one
    // more byte below is refused.
    const std::string largest = std::string(262'143 - answer.size(), ' ') + answer;
    EXPECT_NO_THROW((void)CoachRequest::decodeJSON(
        largest, coachingInput(state, ReasoningProfile::live), clock, ids));
    test::expectErrorKind<GeminiError>(
        [&] {
            return CoachRequest::decodeJSON(
                " " + largest, coachingInput(state, ReasoningProfile::live), clock, ids);
        },
        GeminiError::Kind::invalidResponse);
}

TEST_F(CoachingAnswer, TooManyElementsRefuseTheWholeAnswer)
{
    Json eleven = Json::array();
    for (int i = 0; i < 11; ++i)
        eleven.push_back(observation("s1", "We get 40 claims"));
    // Eleven observations refuse a full answer.
    expectRefused<GeminiError>(
        ReasoningProfile::full, fullAnswer(eleven), GeminiError::Kind::invalidResponse);
    eleven.erase(eleven.begin(), eleven.begin() + 4);
    // Seven observations refuse a live answer.
    expectRefused<GeminiError>(
        ReasoningProfile::live, liveAnswer(nullptr, eleven), GeminiError::Kind::invalidResponse);
    eleven.erase(eleven.begin());
    // Six are accepted. Identical observations collapse into one proposal.
    EXPECT_EQ(decode(ReasoningProfile::live, liveAnswer(nullptr, eleven)).proposals.size(), 1U);

    const Json grounded = Json::array({ refJSON("s1", "retype each one") });
    Json four = Json::array();
    for (int i = 0; i < 4; ++i)
        four.push_back(recommendation(grounded));
    // Four recommendations refuse a full answer, even though each one is grounded.
    expectRefused<GeminiError>(ReasoningProfile::full, fullAnswer(Json::array(), four),
        GeminiError::Kind::invalidResponse);
}

TEST_F(CoachingAnswer, AnUngroundedObservationRefusesTheWholeAnswer)
{
    // Adds revision 2 of s1 with new text, so a quote citing s1 at revision 1 is stale.
    state.sources.push_back(state.sources[0]);
    state.sources.back().revision = 2;
    state.sources.back().text = "We get 50 claims a day.";
    const Json good = observation("s2", "Marta reviews every claim");
    struct Bad {
        const char* name;
        Json observation;
    };
    const Bad cases[] = {
        { "quote not in the source", observation("s2", "Marta reviews nothing") },
        { "older revision", observation("s1", "We get 40 claims") },
        { "unknown source", observation("s9", "anything") },
        { "empty quote", observation("s2", "") },
        { "quote over 600 characters", observation("s2", std::string(601, 'x')) },
    };
    for (const Bad& bad : cases) {
        SCOPED_TRACE(bad.name);
        // A good observation does not save the answer; one bad observation refuses it all.
        expectRefused<EngineError>(ReasoningProfile::full, fullAnswer({ good, bad.observation }),
            EngineError::Kind::invalidSource);
    }
    ReasoningInput input = coachingInput(state, ReasoningProfile::full, { "s1" });
    // Restricting the allowed ids to s1 makes the otherwise valid s2 quote invalid.
    input.allowedIDs = { "s1" };
    test::expectErrorKind<EngineError>(
        [&] { return decode(input, fullAnswer({ good })); }, EngineError::Kind::invalidSource);
}

TEST_F(CoachingAnswer, RepeatedAndAlreadyReviewedObservationsAreDropped)
{
    const Json same = observation("s2", "Marta reviews every claim", "ownership");
    EXPECT_EQ(decode(ReasoningProfile::full, fullAnswer({ same, same })).proposals.size(), 1U);

    const std::string id = "s2@1:ownership:add:Marta reviews every claim";
    OpportunityState reviewed = state;
    // A proposal id the consultant rejected is not proposed again.
    state.rejectedProposalIDs = { id };
    EXPECT_TRUE(decode(ReasoningProfile::full, fullAnswer({ same })).proposals.empty());
    state = reviewed;
    // An accepted one is not proposed again either.
    state.acceptedProposalIDs = { id };
    EXPECT_TRUE(decode(ReasoningProfile::full, fullAnswer({ same })).proposals.empty());

    // Stored as the model would write it: nothing new. Revised by the consultant: nothing new,
    // even though the new observation aims elsewhere.
    state = reviewed;
    Proposal stored = test::proposal(id, ProposalOperation::add,
        Claim { .id = "C",
            .checkpoint = Checkpoint::ownership,
            .text = "Marta reviews every claim",
            .refs = { ref("s2", 1, "Marta reviews every claim") } });
    state.proposals = { stored };
    // A stored proposal with the same id and content yields nothing new.
    EXPECT_TRUE(decode(ReasoningProfile::full, fullAnswer({ same })).proposals.empty());
    // Differing from an unrevised stored proposal of that id, a new proposal is built; the engine
    // then refuses it because the id is taken, and with it the whole answer.
    Json retargeted = same;
    retargeted["targetClaimID"] = "CLAIM-2";
    // A different target builds a new proposal with a taken id, so the engine refuses the whole
    // answer as stale.
    expectRefused<EngineError>(
        ReasoningProfile::full, fullAnswer({ retargeted }), EngineError::Kind::staleProposal);
    // Revision 2 marks the stored proposal as revised by the consultant, and then the retargeted
    // observation is just dropped.
    state.proposals[0].revision = 2;
    EXPECT_TRUE(decode(ReasoningProfile::full, fullAnswer({ retargeted })).proposals.empty());
}

TEST_F(CoachingAnswer, QuestionNumbersMustBeInItsQuotes)
{
    Json answer = liveAnswer(
        question("Are 40 claims a normal day?", { refJSON("s1", "We get 40 claims a day") }));
    ASSERT_TRUE(decode(ReasoningProfile::live, answer).insights.question);
    EXPECT_EQ(decode(ReasoningProfile::live, answer).insights.question->text,
        "Are 40 claims a normal day?");

    // The quote spells "Forty", so the digits 40 in the question are not found in it and the
    // answer is refused.
    answer = liveAnswer(
        question("Are 40 claims a normal day?", { refJSON("s3", "Forty claims is a normal day") }));
    expectRefused<EngineError>(ReasoningProfile::live, answer, EngineError::Kind::invalidSource);
    // A number with no citations is refused.
    answer = liveAnswer(question("Who handles the other 40?", Json::array()));
    expectRefused<EngineError>(ReasoningProfile::live, answer, EngineError::Kind::invalidSource);
    // The why counts too.
    answer = liveAnswer(
        question("Who reviews them?", { refJSON("s2", "Marta reviews") }, "Marta sees 12 a day"));
    expectRefused<EngineError>(ReasoningProfile::live, answer, EngineError::Kind::invalidSource);
    // A question about an unknown may come without citations.
    answer = liveAnswer(question("Who signs off on a new tool?", Json::array()));
    EXPECT_TRUE(decode(ReasoningProfile::live, answer).insights.question);
    // s4 is not a source of this call.
    answer = liveAnswer(question("Who reviews them?", { refJSON("s4", "Marta") }));
    expectRefused<EngineError>(ReasoningProfile::live, answer, EngineError::Kind::invalidSource);
}

TEST_F(CoachingAnswer, QuestionAndWhyLengthsAreCharacters)
{
    const auto ask = [](std::size_t textLength, std::size_t whyLength) {
        return liveAnswer(
            question(std::string(textLength, 'q'), Json::array(), std::string(whyLength, 'w')));
    };
    // 300 characters of text and 400 of why are the accepted maximum.
    EXPECT_NO_THROW(decode(ReasoningProfile::live, ask(300, 400)));
    expectRefused<GeminiError>(
        ReasoningProfile::live, ask(301, 0), GeminiError::Kind::invalidResponse);
    // An empty question text is refused.
    expectRefused<GeminiError>(
        ReasoningProfile::live, ask(0, 0), GeminiError::Kind::invalidResponse);
    expectRefused<GeminiError>(
        ReasoningProfile::live, ask(10, 401), GeminiError::Kind::invalidResponse);
}

TEST_F(CoachingAnswer, RecommendationsAreCheckedWhole)
{
    const Json grounded = Json::array({ refJSON("s1", "We get 40 claims a day") });
    const AnalysisResult result
        = decode(ReasoningProfile::full, fullAnswer(Json::array(), { recommendation(grounded) }));
    ASSERT_EQ(result.insights.recommendations.size(), 1U);
    const Recommendation& advice = result.insights.recommendations[0];
    EXPECT_EQ(advice.id, "00000000-0000-4000-8000-000000000001");
    EXPECT_EQ(advice.validation, "Try it on 10 claims next week");
    EXPECT_EQ(advice.refs, (std::vector<SourceRef> { ref("s1", 1, "We get 40 claims a day") }));

    struct Bad {
        const char* name;
        Json recommendation;
        bool shape;
    };
    Json numberInTitle = recommendation(grounded, "Save 12 hours");
    Json numberInAlternative = recommendation(grounded);
    numberInAlternative["alternatives"] = Json::array({ "Hire 2 temps" });
    Json fourAlternatives = recommendation(grounded);
    fourAlternatives["alternatives"] = Json::array({ "a", "b", "c", "d" });
    Json emptyApproach = recommendation(grounded);
    emptyApproach["approach"] = "";
    // Cases marked shape are refused as invalid responses; the others fail grounding as invalid
    // sources. Each bad recommendation follows a good one.
    const Bad cases[] = {
        { "number in the title", numberInTitle, false },
        { "number in an alternative", numberInAlternative, false },
        { "no citations", recommendation(Json::array()), false },
        { "five citations",
            recommendation(Json::array({ refJSON("s1", "We"), refJSON("s1", "get"),
                refJSON("s1", "40"), refJSON("s1", "claims"), refJSON("s1", "day") })),
            false },
        { "title over 1,600 characters", recommendation(grounded, std::string(1'601, 't')), true },
        { "empty approach", emptyApproach, true },
        { "four alternatives", fourAlternatives, true },
    };
    for (const Bad& bad : cases) {
        SCOPED_TRACE(bad.name);
        const Json answer
            = fullAnswer(Json::array(), { recommendation(grounded), bad.recommendation });
        if (bad.shape)
            expectRefused<GeminiError>(
                ReasoningProfile::full, answer, GeminiError::Kind::invalidResponse);
        else
            expectRefused<EngineError>(
                ReasoningProfile::full, answer, EngineError::Kind::invalidSource);
    }
}

TEST_F(CoachingAnswer, LiveQuestionRepeatingTheShownCueKeepsIt)
{
    showCue();
    // Same words in another case and spacing, same citations in another order.
    state.cue->refs = { ref("s2", 1, "Marta reviews"), ref("s1", 1, "retype each one") };
    // Case, outer and inner spacing and citation order all differ from the shown cue, yet the
    // question counts as a repeat.
    Json answer = liveAnswer(question("  who REVIEWS the   claims ",
        { refJSON("s1", "retype each one"), refJSON("s2", "Marta reviews") }));
    AnalysisResult result = decode(ReasoningProfile::live, answer);
    // A repeat adds no question and keeps the cue instead.
    EXPECT_FALSE(result.insights.question);
    EXPECT_EQ(result.keepCueKey, "model-ownership-abc");
    EXPECT_EQ(result.retireCueKey, std::nullopt);

    // One more citation: a new question, the cue is left alone.
    answer["question"]["refs"].push_back(refJSON("s3", "normal day"));
    result = decode(ReasoningProfile::live, answer);
    EXPECT_TRUE(result.insights.question);
    EXPECT_EQ(result.keepCueKey, std::nullopt);
    EXPECT_EQ(result.retireCueKey, std::nullopt);
}

TEST_F(CoachingAnswer, NullLiveQuestionKeepsTheCueOnceThenRetiresIt)
{
    struct KeepCase {
        const char* name;
        std::optional<std::int64_t> keptCount;
        bool keep;
        bool kept;
    };
    // keepCurrentQuestion keeps a cue kept fewer than once; a cue kept once, or no keep request,
    // retires it.
    const KeepCase cases[] = {
        { "never kept", std::nullopt, true, true },
        { "kept zero times", 0, true, true },
        { "kept once", 1, true, false },
        { "no keep request", std::nullopt, false, false },
    };
    for (const KeepCase& c : cases) {
        SCOPED_TRACE(c.name);
        showCue(c.keptCount);
        Json answer = liveAnswer();
        answer["keepCurrentQuestion"] = c.keep;
        const AnalysisResult result = decode(ReasoningProfile::live, answer);
        EXPECT_EQ(result.keepCueKey.has_value(), c.kept);
        // With a cue shown, exactly one of keep and retire is set.
        EXPECT_EQ(result.retireCueKey.has_value(), !c.kept);
    }
    state.cue.reset();
    const AnalysisResult result = decode(ReasoningProfile::live, liveAnswer());
    // Without a cue there is nothing to keep or retire.
    EXPECT_FALSE(result.keepCueKey || result.retireCueKey);
}

TEST_F(CoachingAnswer, RecentlyShownQuestionIsDroppedWithoutKeeping)
{
    showCue();
    ReasoningInput input = coachingInput(state, ReasoningProfile::live);
    // The repeated text plus seven others makes eight recent questions.
    input.recentlyShown = { "Who approves a new tool?" };
    for (int i = 0; i < 7; ++i)
        input.recentlyShown.push_back(fmt::format("Other {}", i));
    const Json answer = liveAnswer(question("Who approves a new tool?", Json::array()));
    AnalysisResult result = decode(input, answer);
    EXPECT_FALSE(result.insights.question);
    // A question among the last eight shown is dropped, and the shown cue is retired, not kept.
    EXPECT_EQ(result.retireCueKey, "model-ownership-abc");

    // Nine texts: the repeated one is no longer among the last eight.
    input.recentlyShown.push_back("Other 7");
    result = decode(input, answer);
    EXPECT_TRUE(result.insights.question);
    EXPECT_FALSE(result.retireCueKey || result.keepCueKey);
}

TEST_F(CoachingAnswer, AnsweredCueMustBeTheVisibleOneWithGroundedQuotes)
{
    showCue();
    const Json quotes = Json::array({ refJSON("s2", "Marta reviews every claim") });
    Json answer = liveAnswer();
    answer["answeredQuestion"] = { { "cueID", "CUE-1" }, { "refs", quotes } };
    const AnalysisResult result = decode(ReasoningProfile::live, answer);
    ASSERT_TRUE(result.answered);
    EXPECT_EQ(result.answered->cueID, "CUE-1");

    // Naming a cue other than the shown one is refused.
    answer["answeredQuestion"]["cueID"] = "CUE-2";
    expectRefused<EngineError>(ReasoningProfile::live, answer, EngineError::Kind::invalidSource);
    // An answered question needs at least one citation, and five are refused.
    answer["answeredQuestion"] = { { "cueID", "CUE-1" }, { "refs", Json::array() } };
    expectRefused<EngineError>(ReasoningProfile::live, answer, EngineError::Kind::invalidSource);
    Json five = Json::array();
    for (int i = 0; i < 5; ++i)
        five.push_back(refJSON("s2", "Marta"));
    answer["answeredQuestion"] = { { "cueID", "CUE-1" }, { "refs", five } };
    expectRefused<EngineError>(ReasoningProfile::live, answer, EngineError::Kind::invalidSource);
    state.cue.reset();
    answer["answeredQuestion"] = { { "cueID", "CUE-1" }, { "refs", quotes } };
    // With no shown cue, any answered cue is refused.
    expectRefused<EngineError>(ReasoningProfile::live, answer, EngineError::Kind::invalidSource);
}

TEST_F(CoachingAnswer, DeepAnswerKeepsTheCurrentQuestionAndProposesNothing)
{
    ModelQuestion current { .checkpoint = Checkpoint::pain,
        .text = "How long does retyping take?",
        .refs = { ref("s1", 1, "retype each one") },
        .why = "Cost unknown" };
    state.insights = InsightBundle::make("OPP-1", "GEN-1", 5, current, {}, clock);
    // This observation is ungrounded, yet the deep profile does not refuse it; no proposals are
    // built.
    Json answer = fullAnswer({ observation("s1", "not in any source") });
    answer["question"] = question("Something else?", Json::array());
    const AnalysisResult result = decode(ReasoningProfile::deep, answer);
    EXPECT_TRUE(result.proposals.empty());
    // The deep profile keeps the question already in the insights and ignores the answer's
    // question.
    EXPECT_EQ(result.insights.question, current);

    state.insights.reset();
    // With no current insights there is no question to keep.
    EXPECT_FALSE(decode(ReasoningProfile::deep, answer).insights.question);
}

TEST_F(CoachingAnswer, LiveAnswerKeepsTheCurrentRecommendations)
{
    const Recommendation kept { .id = "R1",
        .title = "Template",
        .approach = "a",
        .humanReview = "h",
        .valueHypothesis = "v",
        .validation = "t",
        .alternatives = {},
        .refs = { ref("s1", 1, "retype each one") } };
    state.insights = InsightBundle::make("OPP-1", "GEN-1", 5, std::nullopt, { kept }, clock);
    // A live answer keeps the recommendations already in the insights.
    EXPECT_EQ(decode(ReasoningProfile::live, liveAnswer()).insights.recommendations,
        std::vector<Recommendation> { kept });
}

TEST_F(CoachingAnswer, PlanWithoutAUsableMoveIsWithheldForTheNotes)
{
    const Json move = { { "id", "m1" }, { "checkpoint", "ownership" },
        { "text", "Does Marta review all of them?" }, { "why", "Review load" },
        { "useWhen", "now" },
        { "refs", Json::array({ refJSON("s2", "Marta reviews every claim") }) } };
    const Json plan = { { "leadProfile", Json::array() },
        { "problem",
            { { "suspected", Json::array() }, { "confirmed", Json::array() },
                { "refs", Json::array() } } },
        { "gaps", Json::array() }, { "moves", Json::array({ move }) },
        { "doNotAsk", Json::array() }, { "stage", "discovery" } };
    const Json answer = { { "observations", Json::array() }, { "plan", plan } };

    AnalysisResult result = decode(ReasoningProfile::plan, answer);
    ASSERT_TRUE(result.plan);
    EXPECT_FALSE(result.planWithheld);
    EXPECT_EQ(result.plan->moves.size(), 1U);

    // Withdrawing the premise the only move cites leaves the plan with no usable move.
    state.withdrawnPremiseRefs = std::set<SourceRef> { ref("s2", 1, "Marta reviews every claim") };
    result = decode(ReasoningProfile::plan, answer);
    EXPECT_FALSE(result.plan);
    EXPECT_TRUE(result.planWithheld);
    ASSERT_TRUE(result.notesPlan);
    // The plan is withheld from the result and kept as the notes plan, move included.
    EXPECT_EQ(result.notesPlan->moves.size(), 1U);
}

TEST_F(CoachingAnswer, ResultTheEngineWouldRefuseIsNotReturned)
{
    state.phase = ProcessingPhase::paused;
    // The decode is refused up front because the engine would refuse a result for a paused
    // opportunity.
    expectRefused<EngineError>(
        ReasoningProfile::full, fullAnswer(), EngineError::Kind::unauthorized);
}

} // namespace
} // namespace norvail
