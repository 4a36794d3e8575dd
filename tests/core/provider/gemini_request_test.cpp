/*
 * Exercises GeminiRequest, which turns an opportunity's state into an HTTP POST to generateContent
 * and decodes the model's JSON extraction into proposals. build is checked for its URL, headers,
 * timeout and body, and for the gates that refuse to send: phase, mode, demo and deleted flags,
 * and the key. It is also checked for model id validation and for how sources are chosen and
 * bounded. decode is checked for mapping grounded observations to add proposals and for refusing
 * extractions that are too long, have the wrong shape, or cite a revision or quote that the source
 * does not hold.
 */
#include "core/provider/gemini_request.h"

#include "core/json/json_coding.h"
#include "core/provider/gemini_error.h"
#include "core/record/engine_error.h"
#include "tests/support/fake_clock.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace norvail {
namespace {

using Kind = GeminiError::Kind;

// Fixed key passed to build; its exact text is compared against the API-key header below.
constexpr std::string_view geminiKey = "AIzaTestKey_0123456789";

// A revision-1 source of opp-1 on the meeting channel, finalized by default, so it is sendable
// unless a test changes its finality or echo flag.
Source line(std::string id, std::string text, SourceFinality finality = SourceFinality::finalized)
{
    return makeSource("opp-1", 1, std::move(text), Channel::meeting, finality, 0, std::move(id));
}

// A fresh opportunity forced into cloud mode and the active phase, which build accepts; tests copy
// it and change one field to get each refused state.
OpportunityState callState(std::vector<Source> sources)
{
    test::SequentialIdentifierSource ids;
    OpportunityState state
        = makeOpportunityState("opp-1", "Fictional team", "Review", Language::english, false, ids);
    state.mode = ProcessingMode::cloud;
    state.phase = ProcessingPhase::active;
    state.sources = std::move(sources);
    return state;
}

GeminiProfile flash()
{
    return GeminiProfile { .model = "gemini-3.8-flash", .maxRequestsPerSession = 30 };
}

// Passes only if build throws a GeminiError of the given kind. A normal return is recorded as a
// failure, and any other exception type propagates and fails the test.
void expectRefused(const OpportunityState& state, std::string_view withKey,
    const GeminiProfile& profile, Kind kind)
{
    try {
        (void)GeminiRequest::build(state, withKey, profile);
        ADD_FAILURE() << "built; expected " << name(kind);
    } catch (const GeminiError& error) {
        EXPECT_EQ(error.kind(), kind) << "got " << error.what();
    }
}

TEST(GeminiRequest, BuildsThePostToGenerateContent)
{
    const HTTPRequest request = GeminiRequest::build(
        callState({ line("s1", "We review 40 requests.") }), geminiKey, flash());
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.url,
        "https://generativelanguage.googleapis.com/v1beta/models/gemini-3.8-flash:generateContent");
    // The key goes only in the x-goog-api-key header; the nullopt check shows no Authorization
    // header is added.
    EXPECT_EQ(headerValue(request, "x-goog-api-key"), std::string(geminiKey));
    EXPECT_EQ(headerValue(request, "Content-Type"), "application/json");
    EXPECT_EQ(headerValue(request, "Authorization"), std::nullopt);
    EXPECT_EQ(request.timeout, 15);

    const Json body = parseJSON(request.body);
    EXPECT_EQ(body["generationConfig"]["maxOutputTokens"], 2048);
    EXPECT_EQ(body["generationConfig"]["responseMimeType"], "application/json");
    EXPECT_EQ(
        body["generationConfig"]["responseSchema"]["properties"]["observations"]["maxItems"], 8);
    EXPECT_EQ(body["contents"][0]["role"], "user");
    // The first user part's text is itself a JSON string and is parsed a second time. Each source
    // appears as id, revision as a string, channel and text.
    const Json sources = parseJSON(body["contents"][0]["parts"][0]["text"].get<std::string>());
    EXPECT_EQ(sources,
        parseJSON(
            R"([{"id":"s1","revision":"1","channel":"meeting","text":"We review 40 requests."}])"));
}

TEST(GeminiRequest, OnlyAnActiveCloudCallWithAUsableKeyMaySend)
{
    const OpportunityState active = callState({ line("s1", "Text.") });
    OpportunityState finalizing = active;
    // Finalizing is accepted like active; only stopped and paused are refused among the phases
    // tried.
    finalizing.phase = ProcessingPhase::finalizing;
    EXPECT_NO_THROW((void)GeminiRequest::build(finalizing, geminiKey, flash()));

    OpportunityState demo = active;
    demo.isDemo = true;
    OpportunityState deleted = active;
    deleted.deleted = true;
    OpportunityState manual = active;
    manual.mode = ProcessingMode::manual;
    OpportunityState stopped = active;
    stopped.phase = ProcessingPhase::stopped;
    OpportunityState paused = active;
    paused.phase = ProcessingPhase::paused;
    for (const OpportunityState* state : { &demo, &deleted, &manual, &stopped, &paused })
        expectRefused(*state, geminiKey, flash(), Kind::notAuthorized);
    expectRefused(active, "", flash(), Kind::notAuthorized);
    // A CR LF inside the key would start another header line, so such a key is refused as
    // notAuthorized instead of being sent.
    expectRefused(active, "AIzaKey\r\nX-Other: 1", flash(), Kind::notAuthorized);
}

TEST(GeminiRequest, ModelIdsThatCannotBeOnePathSegmentAreRefused)
{
    const OpportunityState state = callState({ line("s1", "Text.") });
    // Each id is refused as invalidModel: a second method suffix, 100 characters, empty, a
    // parent-directory path, a space, and non-ASCII bytes.
    for (const std::string& model : { std::string("gemini-3.8-flash:streamGenerateContent"),
             std::string(100, 'g'), std::string(""), std::string("../files"),
             std::string("gemini 3"), std::string("g\xC3\xA9mini") }) {
        SCOPED_TRACE(model);
        expectRefused(state, geminiKey,
            GeminiProfile { .model = model, .maxRequestsPerSession = 30 }, Kind::invalidModel);
    }
    // 99 characters is accepted while 100 was refused above, so 99 is the longest model id that
    // build admits.
    const HTTPRequest longest = GeminiRequest::build(state, geminiKey,
        GeminiProfile { .model = std::string(99, 'g'), .maxRequestsPerSession = 30 });
    EXPECT_TRUE(longest.url.ends_with(std::string(99, 'g') + ":generateContent"));
}

TEST(GeminiRequest, NeedsASendableSourceOfAtMost16000Characters)
{
    Source echo = line("s1", "Echoed line.");
    echo.probableEcho = true;
    // A probable echo is not sendable, and with no other source build refuses as invalidResponse;
    // an open, not yet final source is refused the same way.
    expectRefused(callState({ echo }), geminiKey, flash(), Kind::invalidResponse);
    expectRefused(callState({ line("s1", "Not yet final.", SourceFinality::open) }), geminiKey,
        flash(), Kind::invalidResponse);
    // 16,001 characters is one over the 16,000 bound, giving contextTooLarge.
    expectRefused(callState({ line("s1", std::string(16'001, 'a')) }), geminiKey, flash(),
        Kind::contextTooLarge);

    // Only the latest revision of a source counts.
    Source corrected = line("s1", "Short now.");
    // Revision 2 of s1 is 10 characters, so the 16,001-character revision 1 is not measured and
    // build succeeds.
    corrected.revision = 2;
    EXPECT_NO_THROW((void)GeminiRequest::build(
        callState({ line("s1", std::string(16'001, 'a')), corrected }), geminiKey, flash()));
}

TEST(GeminiRequest, ExtractionBodyTakesTheNewestSourcesThatFit)
{
    // Texts of 10,000, 7,000 and 5,000 characters. new and middle together make 12,000 and fit.
    // Adding old would make 22,000, over the 16,000 bound, so old is dropped, and the kept sources
    // stay in oldest-first order.
    const OpportunityState state = callState({ line("old", std::string(10'000, 'a')),
        line("middle", std::string(7'000, 'b')), line("new", std::string(5'000, 'c')) });
    const Json body = parseJSON(GeminiRequest::build(state, geminiKey, flash()).body);
    const Json sources = parseJSON(body["contents"][0]["parts"][0]["text"].get<std::string>());
    ASSERT_EQ(sources.size(), 2u);
    EXPECT_EQ(sources[0]["id"], "middle");
    EXPECT_EQ(sources[1]["id"], "new");
}

// Wraps an extraction as the only text part of a STOP-finished candidate, so decode gets past the
// response checks to the extraction itself.
std::string answer(std::string_view extractionJSON)
{
    Json body = { { "candidates",
        Json::array({ { { "finishReason", "STOP" },
            { "content",
                { { "parts",
                    Json::array({ { { "text", std::string(extractionJSON) } } }) } } } } }) } };
    return writeJSON(body);
}

TEST(GeminiRequest, DecodesGroundedObservationsIntoProposals)
{
    OpportunityState state = callState({ line("s1", "We review 40 requests each month.") });
    // The accepted and working revisions get distinct values so each can be seen landing in its
    // own base field of the proposal.
    state.acceptedRevision = 2;
    state.workingRevision = 3;
    test::SequentialIdentifierSource ids;
    const auto proposals = GeminiRequest::decode(
        answer(
            R"({"observations":[{"checkpoint":"workflow","sourceID":"s1","sourceRevision":1,"quote":"40 requests"}]})"),
        state, ids);
    ASSERT_EQ(proposals.size(), 1u);
    const Proposal& proposal = proposals.front();
    // The proposal id joins source id and revision with '@', then adds checkpoint and quote after
    // colons.
    EXPECT_EQ(proposal.id, "s1@1:workflow:40 requests");
    EXPECT_EQ(proposal.opportunityID, "opp-1");
    EXPECT_EQ(proposal.generation, state.generation);
    EXPECT_EQ(proposal.baseAcceptedRevision, 2);
    EXPECT_EQ(proposal.baseWorkingRevision, 3);
    EXPECT_EQ(proposal.operation, ProposalOperation::add);
    // The claim id is drawn from the passed identifier source; this is the first id a fresh
    // SequentialIdentifierSource yields.
    EXPECT_EQ(proposal.claim.id, "00000000-0000-4000-8000-000000000001");
    EXPECT_EQ(proposal.claim.text, "40 requests");
    EXPECT_EQ(proposal.claim.attribution, Attribution::unknown);
    EXPECT_EQ(proposal.claim.refs,
        (std::vector<SourceRef> { { .id = "s1", .revision = 1, .quote = "40 requests" } }));
    // An empty observation list decodes to no proposals rather than an error.
    EXPECT_TRUE(GeminiRequest::decode(answer(R"({"observations":[]})"), state, ids).empty());
}

TEST(GeminiRequest, RefusesUngroundedOrMalformedExtractions)
{
    const OpportunityState state = callState({ line("s1", "We review 40 requests each month.") });
    test::SequentialIdentifierSource ids;
    // Returns the thrown error's what() text, which these tests expect to be the kind's name, or
    // "accepted" when decode returns normally.
    const auto kindOf = [&](std::string_view extraction) -> std::string {
        try {
            (void)GeminiRequest::decode(answer(extraction), state, ids);
            return "accepted";
        } catch (const GeminiError& error) {
            return error.what();
        } catch (const EngineError& error) {
            return error.what();
        }
    };
    const std::string observation
        = R"({"checkpoint":"pain","sourceID":"s1","sourceRevision":1,"quote":"40 requests"})";
    // One observation plus eight more makes nine, one over the schema's maxItems of 8.
    std::string nine = "{\"observations\":[" + observation;
    for (int i = 0; i < 8; ++i)
        nine += "," + observation;
    nine += "]}";
    EXPECT_EQ(kindOf(nine), "invalidResponse");
    // The quote "40" does occur in s1 revision 1, so the invalidResponse here comes from the
    // budget checkpoint.
    EXPECT_EQ(
        kindOf(
            R"({"observations":[{"checkpoint":"budget","sourceID":"s1","sourceRevision":1,"quote":"40"}]})"),
        "invalidResponse");
    EXPECT_EQ(kindOf(R"({"notes":[]})"), "invalidResponse");
    // s1 has no revision 2, so the reference fails as invalidSource.
    EXPECT_EQ(
        kindOf(
            R"({"observations":[{"checkpoint":"pain","sourceID":"s1","sourceRevision":2,"quote":"40"}]})"),
        "invalidSource");
    // "41" does not occur in the source text, so the quote is not verbatim.
    EXPECT_EQ(
        kindOf(
            R"({"observations":[{"checkpoint":"pain","sourceID":"s1","sourceRevision":1,"quote":"41"}]})"),
        "invalidSource");
    // An empty quote is refused even though the empty string occurs in every text.
    EXPECT_EQ(
        kindOf(
            R"({"observations":[{"checkpoint":"pain","sourceID":"s1","sourceRevision":1,"quote":""}]})"),
        "invalidSource");
}

} // namespace
} // namespace norvail
