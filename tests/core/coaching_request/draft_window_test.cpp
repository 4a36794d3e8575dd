/*
 * Tests how a call's speech is chosen, ordered and cut for a record draft, and how it is packed
 * into a request. draftPieces filters an OpportunityState built by test::draftableState down to
 * final speech of one call and one set of allowed ids. draftWindow gives no window when no piece
 * is left. draftInput wraps the pieces in a draft-profile ReasoningInput and trims them so the
 * estimated request stays under a byte limit.
 */
#include "core/coaching_request/draft_window.h"

#include "core/coaching_request/coaching_contract.h"
#include "core/coaching_request/request_fitting.h"
#include "tests/support/sample_draft_call.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <vector>

using namespace norvail;

namespace {

// Keeps only each piece's wording, so the expectations check which pieces survive and in what
// order, not their ids or revisions.
std::vector<std::string> textsOf(const std::vector<Source>& pieces)
{
    std::vector<std::string> texts;
    for (const Source& piece : pieces)
        texts.push_back(piece.text);
    return texts;
}

} // namespace

TEST(DraftWindow, KeepsOnlyThisCallsAllowedFinalSpeech)
{
    // Each source below is listed in allowed except notAllowed, so it can only be dropped by the
    // one rule it breaks: echo, note, imported brief, other session, not finalized, other
    // opportunity, missing from allowed, or superseded revision.
    Source echo = test::consultantLine("e-1", "Echo.", 5);
    echo.probableEcho = true;
    Source note = test::noteSource("n-1", "Note.");
    note.sessionID = test::draftCallID;
    Source imported = test::importedBrief("i-1", "Imported.");
    imported.sessionID = test::draftCallID;
    Source otherCall = test::leadLine("o-1", "Other call.", 6);
    otherCall.sessionID = "CALL-0";
    Source pending = test::leadLine("p-1", "Pending.", 7);
    pending.finalized = false;
    Source otherOpportunity = test::leadLine("x-1", "Other lead.", 8);
    otherOpportunity.opportunityID = "OPP-2";
    const Source notAllowed = test::leadLine("a-1", "Not allowed.", 9);
    Source old = test::leadLine("r-1", "Old words.", 10);
    // corrected shares id r-1 with old at revision 2, and only "New words." is expected, so the
    // newer revision of an id replaces the older one.
    Source corrected = old;
    corrected.revision = 2;
    corrected.text = "New words.";
    const Source kept = test::consultantLine("k-1", "Kept.", 11);
    const OpportunityState state = test::draftableState({ echo, note, imported, otherCall, pending,
        otherOpportunity, notAllowed, old, corrected, kept });
    const std::set<std::string> allowed
        = { "e-1", "n-1", "i-1", "o-1", "p-1", "x-1", "r-1", "k-1" };

    EXPECT_EQ(textsOf(draftPieces(state, test::draftCallID, allowed)),
        (std::vector<std::string> { "New words.", "Kept." }));
    // With no allowed ids nothing passes, and draftWindow then returns nothing rather than an
    // empty window.
    EXPECT_TRUE(draftPieces(state, test::draftCallID, {}).empty());
    EXPECT_FALSE(draftWindow(state, test::draftCallID, {}, draftByteBudget).has_value());
}

TEST(DraftWindow, OrdersByCaptureTimeOnlyWhenEveryLineHasOne)
{
    Source late = test::leadLine("s-1", "Late.", 30);
    Source tieFirst = test::leadLine("s-2", "Tie one.", 10);
    Source tieSecond = test::leadLine("s-3", "Tie two.", 10);
    Source endOnly = test::leadLine("s-4", "End only.", 0);
    // With no start time, endOnly is placed by its end time of 20, between the ties at 10 and late
    // at 30. The two ties keep their input order.
    endOnly.captureStartUptime.reset();
    endOnly.captureEndUptime = 20;
    const std::set<std::string> allowed = { "s-1", "s-2", "s-3", "s-4", "s-5" };

    EXPECT_EQ(textsOf(draftPieces(test::draftableState({ late, tieFirst, tieSecond, endOnly }),
                  test::draftCallID, allowed)),
        (std::vector<std::string> { "Tie one.", "Tie two.", "End only.", "Late." }));

    // With one line untimed, the expected result is plain input order (30 before 10), so sorting
    // only happens when every line has a time.
    Source untimed = test::leadLine("s-5", "No time.", 0);
    untimed.captureStartUptime.reset();
    untimed.captureEndUptime.reset();
    EXPECT_EQ(textsOf(draftPieces(
                  test::draftableState({ late, tieFirst, untimed }), test::draftCallID, allowed)),
        (std::vector<std::string> { "Late.", "Tie one.", "No time." }));

    // If an infinite start counted as a time, Late would sort after Tie one. The expected input
    // order shows a non-finite time counts as missing.
    Source infinite = late;
    infinite.captureStartUptime = std::numeric_limits<double>::infinity();
    EXPECT_EQ(textsOf(draftPieces(
                  test::draftableState({ infinite, tieFirst }), test::draftCallID, allowed)),
        (std::vector<std::string> { "Late.", "Tie one." }));
}

TEST(DraftWindow, CutsLongLinesIntoPiecesOfTheSameRevision)
{
    // 9,000 characters are expected back as pieces of 4,000, 4,000 and 1,000, cut at those
    // boundaries.
    const Source line = test::leadLine(
        "s-1", std::string(4'000, 'a') + std::string(4'000, 'b') + std::string(1'000, 'c'), 10);
    const std::vector<Source> pieces
        = draftPieces(test::draftableState({ line }), test::draftCallID, { "s-1" });

    EXPECT_EQ(textsOf(pieces),
        (std::vector<std::string> {
            std::string(4'000, 'a'), std::string(4'000, 'b'), std::string(1'000, 'c') }));
    for (const Source& piece : pieces) {
        EXPECT_EQ(piece.id, "s-1");
        EXPECT_EQ(piece.revision, 1);
    }
}

TEST(DraftInput, SendsAShortCallWhole)
{
    const OpportunityState state = test::draftableState({
        test::leadLine("l-1", "We process 400 invoices every week.", 10),
        test::consultantLine("c-1", "Would a weekly review help?", 20),
    });

    // The consultant profile is passed with surrounding spaces and is expected back trimmed.
    const std::optional<ReasoningInput> input = draftInput(state, test::draftCallID,
        { "l-1", "c-1" }, " I build intake tools. ", draftRequestByteLimit);

    ASSERT_TRUE(input.has_value());
    EXPECT_EQ(input->profile, ReasoningProfile::draft);
    EXPECT_EQ(input->draftSessionID, test::draftCallID);
    EXPECT_EQ(input->allowedIDs, (std::set<std::string> { "l-1", "c-1" }));
    EXPECT_EQ(input->consultantProfile, "I build intake tools.");
    // A call that fits is sent whole and in order with no analysis keys. The context then has no
    // omittedSegments field.
    EXPECT_EQ(
        input->window.sources, std::vector<Source>(state.sources.begin(), state.sources.end()));
    EXPECT_TRUE(input->window.keys.empty());
    EXPECT_FALSE(parseJSON(CoachRequest::contract(*input).context).contains("omittedSegments"));
}

TEST(DraftInput, TrimsALongCallToTheRequestLimit)
{
    std::vector<Source> lines;
    std::set<std::string> allowed;
    for (int i = 0; i < 200; ++i) {
        const std::string id = "l-" + std::to_string(i);
        // Each line carries quotes, which grow when escaped as JSON, and 500 filler characters, so
        // 200 lines are more than draftRequestByteLimit allows.
        lines.push_back(test::leadLine(
            id, "Line " + std::to_string(i) + " \"quoted\" " + std::string(500, 'w'), i));
        allowed.insert(id);
    }
    const OpportunityState state = test::draftableState(lines);

    const std::optional<ReasoningInput> input
        = draftInput(state, test::draftCallID, allowed, std::nullopt, draftRequestByteLimit);

    ASSERT_TRUE(input.has_value());
    const CoachContract contract = CoachRequest::contract(*input);
    const std::optional<std::int64_t> size = estimatedRequestBytes(contract);
    ASSERT_TRUE(size.has_value());
    EXPECT_LE(*size, draftRequestByteLimit);
    const Json context = parseJSON(contract.context);
    const std::size_t sent = context.at("sources").size();
    // Every line is either sent or counted in omittedSegments, so none are lost without a count.
    EXPECT_EQ(sent + context.at("omittedSegments").get<std::size_t>(), 200u);
    // The first and last lines both survive, so the trimmed lines come from between them.
    EXPECT_EQ(input->window.sources.front().id, "l-0");
    EXPECT_EQ(input->window.sources.back().id, "l-199");
    // At 5,000 bytes no window fits, and draftInput returns nullopt rather than an empty request.
    EXPECT_TRUE(draftInput(state, test::draftCallID, allowed, std::nullopt, 5'000) == std::nullopt);
}
