/*
 * Exercises DraftRequest's decisions about a cloud draft of the opportunity record. preview counts
 * the transcript lines a draft would send, prices its reservation and decides whether the
 * consultant profile goes along. replacesDecided and offer decide what the page may offer after a
 * call, and the draft*Text functions build the messages the consultant reads. The helpers build a
 * scope over chosen source IDs and a confirmed rate table that is still valid at draftNow, so only
 * the argument under test changes a result.
 */
#include "core/presentation/draft_request.h"

#include "core/review/latest_sources.h"
#include "tests/support/sample_draft_call.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace norvail {
namespace {

constexpr Date draftNow = 800'100'000.0;

// Confirms rates for the given model under provider ID "gemini", valid until a time after
// draftNow. A mismatched model or a cleared confirmation is then the only thing that can withhold
// a reservation.
UsagePolicy ratesFor(std::string model, double input, double output)
{
    UsagePolicy policy;
    policy.inputPerMillion = input;
    policy.outputPerMillion = output;
    policy.ratesConfirmed = true;
    policy.confirmedModelID = std::move(model);
    policy.confirmedProviderID = "gemini";
    policy.rateValidUntil = 900'000'000.0;
    return policy;
}

// Builds a scope over test::draftCallID with the given allowed source IDs and model gemini-test.
// Tests that need a consultantProfile set it on the returned scope.
DraftScope scopeOf(const OpportunityState& state, std::set<std::string> allowed)
{
    return DraftScope { state.id, test::draftCallID, std::move(allowed), AIProvider::gemini,
        "gemini-test", "", "" };
}

// Duplicate IDs, such as both revisions of "lead", collapse into one entry of the set.
std::set<std::string> everyID(const OpportunityState& state)
{
    std::set<std::string> ids;
    for (const Source& source : state.sources)
        ids.insert(source.id);
    return ids;
}

TEST(DraftPreview, CountsOnlyFinishedSpeechOfTheCallAmongTheAllowedLines)
{
    Source partial = test::leadLine("partial", "Still speaking", 30);
    partial.finalized = false;
    Source echo = test::consultantLine("echo", "Echoed back", 40);
    echo.probableEcho = true;
    Source unflagged = test::leadLine("unflagged", "No echo flag at all", 50);
    unflagged.probableEcho = std::nullopt;
    // Has the same ID as the first lead line but a higher revision, so only one of the two may be
    // counted.
    Source corrected = test::leadLine("lead", "We process 400 invoices, corrected.", 10);
    corrected.revision = 2;
    const OpportunityState state = test::draftableState({
        test::leadLine("lead", "We process 400 invoices.", 10),
        test::consultantLine("mine", "Would a weekly review help?", 20),
        partial,
        echo,
        unflagged,
        corrected,
        test::speechSource("other-call", "Another call", "CALL-0", 5),
        test::noteSource("note", "A typed note"),
        test::importedBrief("brief", "An imported brief"),
    });
    const UsagePolicy pricing = ratesFor("gemini-test", 1.25, 10);

    // lead (latest revision counted once), mine, unflagged.
    EXPECT_EQ(DraftRequest::preview(scopeOf(state, everyID(state)), state, pricing, draftNow)
                  .transcriptLines,
        3);
    // Of lead, note and other-call, only lead counts: the note is not speech, and other-call
    // belongs to CALL-0 rather than the draft call.
    EXPECT_EQ(DraftRequest::preview(
                  scopeOf(state, { "lead", "note", "other-call" }), state, pricing, draftNow)
                  .transcriptLines,
        1);
    // An empty allowed set sends no transcript lines.
    EXPECT_EQ(
        DraftRequest::preview(scopeOf(state, {}), state, pricing, draftNow).transcriptLines, 0);
    // The page passes the latest sources it already has.
    EXPECT_EQ(DraftRequest::preview(
                  scopeOf(state, everyID(state)), latestSources(state), pricing, draftNow)
                  .transcriptLines,
        3);
}

TEST(DraftPreview, PricesTheReservationOnlyWithRatesForTheScopesModel)
{
    const OpportunityState state = test::draftableState({ test::leadLine("l", "Hello", 1) });
    DraftScope scope = scopeOf(state, { "l" });

    // With rates confirmed for the scope's own model, the preview carries a reservation amount.
    const DraftPreview priced
        = DraftRequest::preview(scope, state, ratesFor("gemini-test", 1.25, 10), draftNow);
    ASSERT_TRUE(priced.maxReservation.has_value());
    EXPECT_DOUBLE_EQ(*priced.maxReservation, 0.18692);
    // maxReservation takes only the policy, so a policy confirmed for model "x" yields the same
    // 0.18692; matching the model is preview's job.
    EXPECT_DOUBLE_EQ(DraftRequest::maxReservation(ratesFor("x", 1.25, 10)), 0.18692);

    // Rates confirmed for a model other than the scope's leave the reservation empty instead of
    // pricing with them, and unconfirmed rates do the same.
    EXPECT_FALSE(DraftRequest::preview(scope, state, ratesFor("gemini-other", 1.25, 10), draftNow)
                     .maxReservation.has_value());
    UsagePolicy unconfirmed = ratesFor("gemini-test", 1.25, 10);
    unconfirmed.ratesConfirmed = false;
    EXPECT_FALSE(DraftRequest::preview(scope, state, unconfirmed, draftNow).maxReservation);
}

TEST(DraftPreview, IncludesTheProfileOnlyWhenSomethingIsLeftOnceCleaned)
{
    const OpportunityState state = test::draftableState({ test::leadLine("l", "Hello", 1) });
    DraftScope scope = scopeOf(state, { "l" });
    const UsagePolicy pricing = ratesFor("gemini-test", 1, 1);
    // A profile of only spaces, newline and tab counts as nothing once cleaned, so it is not
    // included.
    scope.consultantProfile = " \n\t ";
    EXPECT_FALSE(DraftRequest::preview(scope, state, pricing, draftNow).includesProfile);
    scope.consultantProfile = "I build intake tools.";
    EXPECT_TRUE(DraftRequest::preview(scope, state, pricing, draftNow).includesProfile);
}

TEST(DraftReplacesDecided, LooksAtTheStoredDraftWhetherCurrentOrNot)
{
    OpportunityState state = test::draftableState({ test::leadLine("l", "Hello", 1) });
    // With no stored draft, nothing decided could be replaced.
    EXPECT_FALSE(DraftRequest::replacesDecided(state));
    RecordDraft draft;
    draft.sessionID = test::draftCallID;
    draft.items = { DraftItem {}, DraftItem {} };
    state.recordDraft = draft;
    // Items that are still undecided do not count.
    EXPECT_FALSE(DraftRequest::replacesDecided(state));
    // Either decision, approved or dismissed, on a single item is enough.
    for (const DraftItemStatus status : { DraftItemStatus::approved, DraftItemStatus::dismissed }) {
        // The item cites nothing, so the filtered current draft would not show it.
        state.recordDraft->items[1].status = status;
        EXPECT_TRUE(DraftRequest::replacesDecided(state));
    }
}

TEST(DraftOffer, FollowsTheNewestCallAndTheLastAttempt)
{
    const OpportunityState draftable = test::draftableState({ test::leadLine("l", "Hello", 1) });
    const DraftScope scope = scopeOf(draftable, { "l" });
    const DraftAttempt none;
    const DraftAttempt failedHere { false, true, test::draftCallID, scope };
    RecordDraft newest;
    newest.opportunityID = draftable.id;
    newest.sessionID = test::draftCallID;
    RecordDraft older = newest;
    older.sessionID = "CALL-0";

    // Copies draftable and applies one change, so each row departs from the draftable state in a
    // single way.
    const std::function<OpportunityState(std::function<void(OpportunityState&)>)> with
        = [&](std::function<void(OpportunityState&)> change) {
              OpportunityState state = draftable;
              change(state);
              return state;
          };
    // Each row carries a name so that a failing expectation points at its case.
    const struct {
        const char* name;
        OpportunityState state;
        bool idle;
        DraftAttempt attempt;
        DraftOffer expected;
    } cases[] = {
        { "not idle", draftable, false, none, DraftOffer::none },
        { "busy", draftable, true, DraftAttempt { true, false, {}, {} }, DraftOffer::none },
        { "demo", with([](auto& s) { s.isDemo = true; }), true, none, DraftOffer::none },
        { "no sessions", with([](auto& s) { s.sessions.reset(); }), true, none, DraftOffer::none },
        { "empty sessions", with([](auto& s) { s.sessions->clear(); }), true, none,
            DraftOffer::none },
        { "newest call still running", with([](auto& s) { s.sessions->back().endedAt.reset(); }),
            true, none, DraftOffer::none },
        { "newest call without cloud",
            with([](auto& s) { s.sessions->back().cloudEnabled = false; }), true, none,
            DraftOffer::none },
        { "not in cloud mode", with([](auto& s) { s.mode = ProcessingMode::manual; }), true, none,
            DraftOffer::none },
        { "not stopped", with([](auto& s) { s.phase = ProcessingPhase::active; }), true, none,
            DraftOffer::none },
        { "failure of the newest call", draftable, true, failedHere, DraftOffer::retry },
        { "failure of another opportunity", with([](auto& s) { s.id = "OPP-2"; }), true, failedHere,
            DraftOffer::manual },
        { "failure of an older call", draftable, true,
            DraftAttempt { false, true, "CALL-0", scope }, DraftOffer::manual },
        { "no draft yet", draftable, true, none, DraftOffer::manual },
        { "a draft of an older call", with([&](auto& s) { s.recordDraft = older; }), true, none,
            DraftOffer::manual },
        { "a draft of the newest call", with([&](auto& s) { s.recordDraft = newest; }), true, none,
            DraftOffer::none },
    };
    // Every row that changes the page's idleness, adds a busy attempt, or changes demo status,
    // sessions, the newest session's end or cloud flag, the mode or the phase gets none. From the
    // draftable state, a failed attempt for this opportunity's newest call offers retry. A failure
    // of another opportunity or an older call offers manual, and so does having no draft or only
    // an older call's draft. A draft of the newest call offers nothing.
    for (const auto& row : cases)
        EXPECT_EQ(DraftRequest::offer(row.state, row.idle, row.attempt), row.expected) << row.name;
}

TEST(DraftTexts, ReadAsTheConsultantSeesThem)
{
    // The two counts choose the wording: a count of one makes "item" singular, a zero left-out
    // count drops that clause, and zero items switch to the fill-it-yourself message.
    EXPECT_EQ(draftResultText(3, 3),
        "Draft ready \u00B7 3 items to review \u00B7 3 left out because their quotes did not "
        "check out");
    EXPECT_EQ(draftResultText(1, 0), "Draft ready \u00B7 1 item to review");
    EXPECT_EQ(draftResultText(2, 1),
        "Draft ready \u00B7 2 items to review \u00B7 1 left out because their quotes did not "
        "check out");
    EXPECT_EQ(draftResultText(0, 4),
        "The draft found nothing it could cite for your record. Fill it in yourself in the "
        "Opportunity record.");
    // With items left, draftReviewText reads like the result text. With none left it says Draft
    // reviewed, adding the left-out clause only when that count is non-zero.
    EXPECT_EQ(draftReviewText(1, 2),
        "Draft ready \u00B7 1 item to review \u00B7 2 left out because their quotes did not "
        "check out");
    EXPECT_EQ(draftReviewText(0, 0), "Draft reviewed");
    EXPECT_EQ(draftReviewText(0, 1),
        "Draft reviewed \u00B7 1 left out because their quotes did not check out");
    // Providers appear by display name, anthropic as Claude and gemini as Gemini.
    EXPECT_EQ(draftProgressText(AIProvider::anthropic),
        "Drafting your record from the call with Claude\u2026");
    EXPECT_EQ(draftRatesText(AIProvider::gemini, "gemini-x"),
        "Confirm current rates for Gemini \u00B7 gemini-x in Settings \u2192 Spending limits, "
        "then Draft again.");
    EXPECT_EQ(draftKeyText(AIProvider::openAI), "Save a OpenAI key in Settings, then Draft again.");
    // The reservation 0.18692 shows as $0.19.
    EXPECT_EQ(draftBudgetText(0.18692),
        "A draft reserves up to $0.19 (8192 output tokens at your output rate). This call's "
        "or today's spending limit, or the daily request ceiling, does not allow it. Raise "
        "it in Settings \u2192 Spending limits, then Draft again.");
    // Rounded to the nearest cent, not up.
    EXPECT_TRUE(draftBudgetText(0.1801).starts_with("A draft reserves up to $0.18 ("));
    // Exactly half a cent, 0.005, goes up to $0.01, while 0.0049 goes down to $0.00.
    EXPECT_TRUE(draftBudgetText(0.005).starts_with("A draft reserves up to $0.01 ("));
    EXPECT_TRUE(draftBudgetText(0.0049).starts_with("A draft reserves up to $0.00 ("));
    EXPECT_EQ(draftContextTooLargeText(AIProvider::gemini),
        "This call is too long for one draft request with Gemini. Fill in the record yourself.");
    // The provider's reason is placed between the fixed opening and closing sentences.
    EXPECT_EQ(draftOtherFailureText("The provider declined the request."),
        "The draft was not added. The provider declined the request. Draft again when you are "
        "ready.");
}

} // namespace
} // namespace norvail
