/*
 * Tests how a model's prepare answer becomes a PrepareBrief through CoachRequest::decodePrepare
 * and ProviderRequest::decodePrepare. Each test builds a ReasoningInput from a prepared
 * opportunity state, writes a JSON answer with the helpers below and decodes it with fixed clocks
 * and a sequential identifier source. A single bad question, watch-for text or fit is dropped or
 * replaced and counted. Decoding throws when the answer is unusable as a whole, when the input no
 * longer yields a contract, or when the engine rejects the finished brief. Provider envelopes are
 * unwrapped before the answer is read.
 */
#include "core/coaching_request/prepare_answer.h"

#include "core/coaching_request/prepare_window.h"
#include "core/json/json_coding.h"
#include "core/provider/gemini_error.h"
#include "core/record/engine_error.h"
#include "tests/support/answer_envelope.h"
#include "tests/support/expect_error.h"
#include "tests/support/fake_clock.h"
#include "tests/support/sample_draft_call.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace norvail;

namespace {

// The brief holds the number, the person's name and the month that later cases count as grounded
// material, so changing it changes which questions and watch-for texts survive.
constexpr const char* briefText
    = "We process 400 invoices a week. Maria Lopez approves payments in March.";
// This profile supplies the tool name that the grounded fit case relies on.
constexpr const char* profileText = "I build invoice intake tools with Docflow.";

OpportunityState preparedState()
{
    // The speech line repeats a brief sentence but is not a preparation source, so it never
    // appears in sourceKeys and refs to s-1 are refused.
    return test::preparableState({
        test::importedBrief("b-1", briefText),
        test::noteSource("n-1", "Ask about the audit backlog."),
        test::speechSource("s-1", "We process 400 invoices a week.", "CALL-0", 5),
    });
}

ReasoningInput prepareInputOf(
    const OpportunityState& state, std::optional<std::string> profile = std::nullopt)
{
    // The third argument is the request byte limit. 84,000 leaves room for these small sources,
    // while the contract tests show that 2,000 fits nothing.
    std::optional<ReasoningInput> input = prepareInput(state, std::move(profile), 84'000);
    EXPECT_TRUE(input.has_value());
    return *input;
}

// Builds one ref in the shape the schema requires: source id, revision and a verbatim quote.
Json briefRefTo(std::string id, std::int64_t revision, std::string quote)
{
    return Json { { "id", std::move(id) }, { "revision", revision },
        { "quote", std::move(quote) } };
}

// The defaults give a valid learns text, a valid checkpoint and no refs, so each case sets only
// the field under test.
Json openingQuestion(std::string text, test::JsonList refs = Json::array(),
    std::string learns = "How the work arrives.", std::string checkpoint = "workflow")
{
    return Json { { "checkpoint", std::move(checkpoint) }, { "text", std::move(text) },
        { "learns", std::move(learns) }, { "refs", std::move(refs.json) } };
}

// Leaving out fit omits likelyFit from the answer entirely. Decoding accepts that and yields an
// unknown fit.
std::string briefAnswer(
    Json questions, Json watchFor = Json::array(), std::optional<Json> fit = std::nullopt)
{
    Json object = { { "questions", std::move(questions) }, { "watchFor", std::move(watchFor) } };
    if (fit)
        object["likelyFit"] = std::move(*fit);
    return writeJSON(object);
}

PrepareBrief readBrief(std::string_view text, const ReasoningInput& input)
{
    // Each call gets a fresh clock and identifier source. As a result, every decode has createdAt
    // 800,000,123 and ids that restart at the first value.
    const test::FakeWallClock clock(800'000'123.0);
    test::SequentialIdentifierSource ids;
    return CoachRequest::decodePrepare(text, input, clock, test::FakeCaptureClock(), ids);
}

template <typename Error>
void expectBriefFailure(
    std::string_view text, const ReasoningInput& input, typename Error::Kind kind)
{
    test::expectErrorKind<Error>([&] { return readBrief(text, input); }, kind);
}

std::vector<std::string> questionTextsOf(const PrepareBrief& brief)
{
    std::vector<std::string> texts;
    for (const OpeningQuestion& opening : brief.questions)
        texts.push_back(opening.text);
    return texts;
}

} // namespace

TEST(PrepareAnswer, BuildsTheBriefForTheRecordItWasAskedFor)
{
    const OpportunityState state = preparedState();
    const ReasoningInput input = prepareInputOf(state, std::string(" ") + profileText + "\n");

    const PrepareBrief brief = readBrief(
        briefAnswer(
            Json::array({ openingQuestion(" How do the 400 invoices reach you today? ",
                { briefRefTo("b-1", 1, "400 invoices a week") }, " Intake path. ", "workflow") }),
            { "  No owner named yet.  " },
            Json { { "verdict", "strong" }, { "text", "Invoice intake matches Docflow work. " } }),
        input);

    ASSERT_EQ(brief.questions.size(), 1u);
    // The question takes the first id and the brief the second, so question ids are drawn before
    // the brief's own id. Text, learns, watch-for and fit text all lose their outer whitespace.
    EXPECT_EQ(brief.questions[0],
        (OpeningQuestion { "00000000-0000-4000-8000-000000000001", Checkpoint::workflow,
            "How do the 400 invoices reach you today?", "Intake path.",
            { test::ref("b-1", 1, "400 invoices a week") } }));
    EXPECT_EQ(brief.id, "00000000-0000-4000-8000-000000000002");
    EXPECT_EQ(brief.opportunityID, "OPP-1");
    // Only the brief and the note appear, each at revision 1, because the speech line is not a
    // preparation source.
    EXPECT_EQ(brief.sourceKeys, (std::vector<std::string> { "b-1@1", "n-1@1" }));
    EXPECT_EQ(brief.createdAt, 800'000'123.0);
    EXPECT_EQ(brief.watchFor, std::vector<std::string> { "No owner named yet." });
    EXPECT_EQ(brief.likelyFit,
        (LikelyFit { FitVerdict::strong, "Invoice intake matches Docflow work." }));
    // Nothing is counted because the single question, the watch-for text and the fit all pass.
    EXPECT_EQ(brief.droppedCount, 0);
    // FNV-1a of "Acme\nInvoice intake" and of the cleaned profile.
    EXPECT_EQ(brief.nameDigest, "8220e62d59a68f96");
    EXPECT_EQ(brief.profileDigest, "84f916edaa0de1b6");
}

TEST(PrepareAnswer, EachQuestionIsCheckedOnItsOwn)
{
    // "Why " plus 295 characters plus "?" makes exactly 300, the longest question that is kept.
    // The 301 case adds one more x.
    const std::string at300 = "Why " + std::string(295, 'x') + "?";
    const std::string at200 = std::string(200, 'y');
    struct Case {
        const char* name;
        Json element;
        bool kept;
    };
    // A question must end in "?" after trailing spaces are trimmed. Learns must be non-blank and
    // at most 200 characters, and the checkpoint one of six. Refs are capped at three, and each
    // quote must be non-empty, case-sensitive, at the cited revision and from an allowed source.
    // Numbers must appear in the cited quotes, or in the material when nothing is cited. This is
    // not a substring test: "40" fails even though "400" contains it. Names and month words absent
    // from the material also drop the question.
    const Case cases[] = {
        { "grounded question",
            openingQuestion(
                "How do the 400 invoices reach you?", { briefRefTo("b-1", 1, "400 invoices") }),
            true },
        { "question about an unknown", openingQuestion("What slows the work down?"), true },
        { "question mark then spaces", openingQuestion("What slows the work down?   "), true },
        { "ends with a full stop", openingQuestion("Tell me what slows the work down."), false },
        { "300 characters", openingQuestion(at300), true },
        { "301 characters", openingQuestion("Why " + std::string(296, 'x') + "?"), false },
        { "learns of 200 characters",
            openingQuestion("What slows the work down?", Json::array(), at200), true },
        { "learns of 201 characters",
            openingQuestion("What slows the work down?", Json::array(), at200 + "y"), false },
        { "blank learns", openingQuestion("What slows the work down?", Json::array(), "  "),
            false },
        { "checkpoint outside the six",
            openingQuestion("What slows the work down?", Json::array(), "Why.", "budget"), false },
        { "learns missing",
            Json { { "checkpoint", "pain" }, { "text", "What hurts?" }, { "refs", Json::array() } },
            false },
        { "not an object", Json("What hurts?"), false },
        { "empty quote", openingQuestion("What slows the work down?", { briefRefTo("b-1", 1, "") }),
            false },
        { "quote not in the piece",
            openingQuestion("What slows the work down?", { briefRefTo("b-1", 1, "400 Invoices") }),
            false },
        { "another revision",
            openingQuestion("What slows the work down?", { briefRefTo("b-1", 2, "400 invoices") }),
            false },
        { "source not allowed",
            openingQuestion("What slows the work down?", { briefRefTo("s-1", 1, "400 invoices") }),
            false },
        { "number not in its quote",
            openingQuestion(
                "How do the 500 invoices reach you?", { briefRefTo("b-1", 1, "invoices") }),
            false },
        { "number from the source text without refs",
            openingQuestion("Who handles the 400 invoices?"), true },
        { "number found nowhere", openingQuestion("Who handles the 40 invoices?"), false },
        { "name from the source", openingQuestion("Does Maria Lopez approve every payment?"),
            true },
        { "introduced name", openingQuestion("Does Peter approve every payment?"), false },
        { "calendar word not in the source", openingQuestion("What changes in April?"), false },
        { "calendar word in the source", openingQuestion("What changes in March?"), true },
        { "four refs",
            openingQuestion("How do the invoices reach you?",
                { briefRefTo("b-1", 1, "We"), briefRefTo("b-1", 1, "process"),
                    briefRefTo("b-1", 1, "invoices"), briefRefTo("b-1", 1, "week") }),
            false },
    };
    const ReasoningInput input = prepareInputOf(preparedState());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each answer holds only this question, with no watch-for text or fit, so the drop count
        // is either 0 or 1.
        const PrepareBrief brief = readBrief(briefAnswer(Json::array({ c.element })), input);
        EXPECT_EQ(brief.questions.size(), c.kept ? 1u : 0u);
        EXPECT_EQ(brief.droppedCount, c.kept ? 0 : 1);
    }
}

TEST(PrepareAnswer, QuotesMustLieWithinOnePieceAndWithinSixHundredCharacters)
{
    // The brief is cut after 4,000 characters, between "A" and "B".
    const std::string text = std::string(3'998, '.') + "xA" + "By" + std::string(700, 'z');
    const OpportunityState state = test::preparableState({ test::importedBrief("b-1", text) });
    const ReasoningInput input = prepareInputOf(state);

    // "xA" ends the first piece and 600 z's lie inside the second, so both are kept. "xABy"
    // crosses the cut, and 601 z's exceed the quote limit even though they are present, so both
    // are dropped.
    const PrepareBrief brief = readBrief(
        briefAnswer(Json::array({
            openingQuestion("What is xA?", { briefRefTo("b-1", 1, "xA") }),
            openingQuestion("What is AB?", { briefRefTo("b-1", 1, "xABy") }),
            openingQuestion("What is z?", { briefRefTo("b-1", 1, std::string(600, 'z')) }),
            openingQuestion("What is zz?", { briefRefTo("b-1", 1, std::string(601, 'z')) }),
        })),
        input);

    EXPECT_EQ(questionTextsOf(brief), (std::vector<std::string> { "What is xA?", "What is z?" }));
    EXPECT_EQ(brief.droppedCount, 2);
}

TEST(PrepareAnswer, KeepsTheFirstFiveDistinctQuestions)
{
    const ReasoningInput input = prepareInputOf(preparedState());
    Json seven = Json::array();
    for (const char* text : { "What slows the work?", "Who checks the invoices?",
             "What does a delay cost?", "Who owns the backlog?", "How is the audit going?",
             "What would help most?", "What comes next?" })
        seven.push_back(openingQuestion(text));

    // The first five are kept in answer order, and the sixth and seventh are counted as drops.
    const PrepareBrief five = readBrief(briefAnswer(seven), input);
    EXPECT_EQ(questionTextsOf(five),
        (std::vector<std::string> { "What slows the work?", "Who checks the invoices?",
            "What does a delay cost?", "Who owns the backlog?", "How is the audit going?" }));
    EXPECT_EQ(five.droppedCount, 2);

    // The second text equals the first once it is trimmed, its inner whitespace collapsed and its
    // case ignored, so it is dropped. The third keeps a space before the question mark and stays
    // distinct.
    const PrepareBrief repeats
        = readBrief(briefAnswer(Json::array({ openingQuestion("What slows the work?"),
                        openingQuestion("  WHAT  slows the\twork? "),
                        openingQuestion("What slows the work ?") })),
            input);
    EXPECT_EQ(questionTextsOf(repeats),
        (std::vector<std::string> { "What slows the work?", "What slows the work ?" }));
    EXPECT_EQ(repeats.droppedCount, 1);

    // Four refs pass the text checks but not the record's; its text stays free for a later
    // question.
    const PrepareBrief later = readBrief(
        briefAnswer(Json::array({
            openingQuestion("How do the invoices reach you?",
                { briefRefTo("b-1", 1, "We"), briefRefTo("b-1", 1, "process"),
                    briefRefTo("b-1", 1, "invoices"), briefRefTo("b-1", 1, "week") }),
            openingQuestion("How do the invoices reach you?", { briefRefTo("b-1", 1, "invoices") }),
        })),
        input);
    // One question remains and one drop is counted, so the rejected first question did not reserve
    // its text against the identical second one.
    EXPECT_EQ(
        questionTextsOf(later), std::vector<std::string> { "How do the invoices reach you?" });
    EXPECT_EQ(later.droppedCount, 1);
}

TEST(PrepareAnswer, EachWatchForTextIsCheckedOnItsOwn)
{
    struct Case {
        const char* name;
        Json elements;
        std::vector<std::string> kept;
        std::int64_t dropped;
    };
    // Watch-for elements must be strings, non-blank, at most 200 characters after trimming, and
    // have their numbers and names grounded in the material. At most three are kept, and later
    // good ones count as drops. Unlike questions, repeats are compared exactly, so one differing
    // only in case is kept.
    const Case cases[] = {
        { "trimmed text", Json::array({ "  No owner named yet. \n" }), { "No owner named yet." },
            0 },
        { "number instead of text", Json::array({ 5 }), {}, 1 },
        { "blank", Json::array({ " \n " }), {}, 1 },
        { "200 characters after trimming", Json::array({ "  " + std::string(200, 'w') + "  " }),
            { std::string(200, 'w') }, 0 },
        { "201 characters", Json::array({ std::string(201, 'w') }), {}, 1 },
        { "number in the material", Json::array({ "The 400 invoices may be an estimate." }),
            { "The 400 invoices may be an estimate." }, 0 },
        { "number not in the material", Json::array({ "The 900 invoices may be an estimate." }), {},
            1 },
        { "introduced name", Json::array({ "Check whether Peter signs." }), {}, 1 },
        { "exact repeat", Json::array({ "No owner named.", "No owner named." }),
            { "No owner named." }, 1 },
        { "repeat in other case", Json::array({ "No owner named.", "no owner named." }),
            { "No owner named.", "no owner named." }, 0 },
        { "four good ones",
            Json::array({ "One risk.", "Two risks.", "Three risks.", "Four risks." }),
            { "One risk.", "Two risks.", "Three risks." }, 1 },
    };
    const ReasoningInput input = prepareInputOf(preparedState());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PrepareBrief brief = readBrief(briefAnswer(Json::array(), c.elements), input);
        EXPECT_EQ(brief.watchFor, c.kept);
        EXPECT_EQ(brief.droppedCount, c.dropped);
    }
}

TEST(PrepareAnswer, AFitNeedsAProfileAndMustKeepToTheMaterial)
{
    struct Case {
        const char* name;
        std::optional<std::string> profile;
        std::optional<Json> fit;
        LikelyFit expected;
    };
    // Without a non-blank profile the fit is unknown, whatever the model says. With a profile, the
    // verdict must be one of the four words and the text non-empty after trimming, under 301
    // characters, and free of names or numbers missing from the material. Any failure replaces the
    // whole fit with unknown.
    const Case cases[] = {
        { "no profile", std::nullopt, Json { { "verdict", "strong" }, { "text", "Good match." } },
            LikelyFit::unknown() },
        { "blank profile", " \n", Json { { "verdict", "strong" }, { "text", "Good match." } },
            LikelyFit::unknown() },
        { "profile and a grounded fit", profileText,
            Json { { "verdict", "partial" }, { "text", "Intake matches, verify Docflow fit." } },
            LikelyFit { FitVerdict::partial, "Intake matches, verify Docflow fit." } },
        { "name found nowhere", profileText,
            Json { { "verdict", "strong" }, { "text", "Matches the Zenith rollout." } },
            LikelyFit::unknown() },
        { "number found nowhere", profileText,
            Json { { "verdict", "strong" }, { "text", "Saves 30 hours." } }, LikelyFit::unknown() },
        { "verdict without text", profileText, Json { { "verdict", "strong" }, { "text", "" } },
            LikelyFit::unknown() },
        { "unknown without text", profileText, Json { { "verdict", "unknown" }, { "text", " " } },
            LikelyFit::unknown() },
        { "301 characters", profileText,
            Json { { "verdict", "weak" }, { "text", std::string(301, 'f') } },
            LikelyFit::unknown() },
        { "unreadable verdict", profileText,
            Json { { "verdict", "great" }, { "text", "Good match." } }, LikelyFit::unknown() },
        { "no fit at all", profileText, std::nullopt, LikelyFit::unknown() },
        { "null fit", profileText, Json(), LikelyFit::unknown() },
    };
    const OpportunityState state = preparedState();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PrepareBrief brief = readBrief(
            briefAnswer(Json::array(), Json::array(), c.fit), prepareInputOf(state, c.profile));
        EXPECT_EQ(brief.likelyFit, c.expected);
        EXPECT_EQ(brief.droppedCount, 0) << "a replaced fit is not counted";
    }
}

TEST(PrepareAnswer, FailsForAnAnswerThatCannotBeUsedAsAWhole)
{
    const ReasoningInput input = prepareInputOf(preparedState());
    // An answer with empty questions and watch-for arrays, used as the base for the size edge
    // cases.
    const std::string empty = briefAnswer(Json::array());
    struct Case {
        const char* name;
        std::string text;
    };
    // Each of these makes the whole decode throw invalidResponse instead of dropping items:
    // malformed JSON, a non-object, a missing or mistyped questions or watchFor, 65,536 bytes or
    // more, or over 16 elements in either array.
    const Case cases[] = {
        { "not JSON", "{\"questions\": [" },
        { "not an object", "[]" },
        { "no questions", R"({"watchFor": []})" },
        { "no watchFor", R"({"questions": []})" },
        { "questions not an array", R"({"questions": {}, "watchFor": []})" },
        { "watchFor null", R"({"questions": [], "watchFor": null})" },
        { "65,536 bytes", empty + std::string(65'536 - empty.size(), ' ') },
        { "17 questions", briefAnswer(Json(std::vector<Json>(17, Json(1)))) },
        { "17 watch-for elements",
            briefAnswer(Json::array(), Json(std::vector<Json>(17, Json("Risk.")))) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectBriefFailure<GeminiError>(c.text, input, GeminiError::Kind::invalidResponse);
    }

    SCOPED_TRACE("the edges that are still read");
    // Padding to 65,535 bytes still decodes, so the size limit falls exactly between 65,535 and
    // 65,536.
    EXPECT_NO_THROW((void)readBrief(empty + std::string(65'535 - empty.size(), ' '), input));
    // Sixteen elements per array are still read. Every integer element is dropped, giving 16 + 16
    // = 32.
    const PrepareBrief sixteen = readBrief(
        briefAnswer(Json(std::vector<Json>(16, Json(1))), Json(std::vector<Json>(16, Json(2)))),
        input);
    EXPECT_EQ(sixteen.droppedCount, 32);
    // A non-object likelyFit does not fail the answer, unlike a mistyped questions or watchFor.
    EXPECT_NO_THROW((void)readBrief(R"({"questions": [], "watchFor": [], "likelyFit": 7})", input));
}

TEST(PrepareAnswer, FailsWhenTheInputNoLongerYieldsAContract)
{
    ReasoningInput input = prepareInputOf(preparedState());
    const std::string text = briefAnswer(Json::array());

    // The input is re-checked at decode time. A non-prepare profile gives invalidResponse, and a
    // record no longer stopped gives notAuthorized.
    ReasoningInput otherProfile = input;
    otherProfile.profile = ReasoningProfile::draft;
    expectBriefFailure<GeminiError>(text, otherProfile, GeminiError::Kind::invalidResponse);

    ReasoningInput started = input;
    started.state.phase = ProcessingPhase::active;
    expectBriefFailure<GeminiError>(text, started, GeminiError::Kind::notAuthorized);

    ReasoningInput revised = input;
    // Adding revision 2 of the first source makes the revision-1 window stale, which the engine
    // reports as invalidSource.
    Source correction = revised.state.sources.front();
    correction.revision = 2;
    revised.state.sources.push_back(correction);
    expectBriefFailure<EngineError>(text, revised, EngineError::Kind::invalidSource);
}

TEST(PrepareAnswer, TheEngineMustAcceptTheBrief)
{
    // Every question gets the same id, so the brief is not well formed.
    class SameIdentifier final : public IdentifierSource {
    public:
        // Returning one fixed id gives both questions the same id.
        std::string next() override { return "00000000-0000-4000-8000-000000000001"; }
    };
    const ReasoningInput input = prepareInputOf(preparedState());
    const test::FakeWallClock clock;
    SameIdentifier ids;
    const std::string text = briefAnswer(Json::array(
        { openingQuestion("What slows the work?"), openingQuestion("Who checks it?") }));

    // The answer passes every per-item check, so the failure comes from the engine's check of the
    // finished brief and surfaces as EngineError rather than GeminiError.
    try {
        (void)CoachRequest::decodePrepare(text, input, clock, test::FakeCaptureClock(), ids);
        ADD_FAILURE() << "the brief was accepted";
    } catch (const EngineError& error) {
        EXPECT_EQ(error.kind(), EngineError::Kind::invalidSource);
    }
}

TEST(PrepareAnswer, ProviderEnvelopesAreOpenedFirst)
{
    const ReasoningInput input = prepareInputOf(preparedState());
    const std::string text = briefAnswer(Json::array({ openingQuestion("What slows the work?") }));
    const test::FakeWallClock clock;
    // The same answer is wrapped in each provider's envelope. Decoding must unwrap it and yield
    // the same single question every time.
    for (const AIProvider provider :
        { AIProvider::gemini, AIProvider::openAI, AIProvider::anthropic }) {
        SCOPED_TRACE(rawValue(provider));
        test::SequentialIdentifierSource ids;
        const PrepareBrief brief
            = ProviderRequest::decodePrepare(writeJSON(test::answerEnvelope(provider, text)), input,
                provider, std::nullopt, clock, test::FakeCaptureClock(), ids);
        EXPECT_EQ(questionTextsOf(brief), std::vector<std::string> { "What slows the work?" });
    }

    test::SequentialIdentifierSource ids;
    // A body of 262,144 spaces must be refused with invalidResponse rather than decoded.
    try {
        (void)ProviderRequest::decodePrepare(std::string(262'144, ' '), input, AIProvider::gemini,
            std::nullopt, clock, test::FakeCaptureClock(), ids);
        ADD_FAILURE() << "the body was read";
    } catch (const GeminiError& error) {
        EXPECT_EQ(error.kind(), GeminiError::Kind::invalidResponse);
    }
}
