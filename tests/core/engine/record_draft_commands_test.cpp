/*
 * Exercises the draft commands, which follow a stopped cloud record's newest ended call.
 * RecordDraft stores a model-made set of pending items that quote the call's lines. ApplyDraftItem
 * writes one item into the discovery record and marks it approved. DismissDraftItem marks an item
 * dismissed. The "GatesInTheirOrder" tests list each refusal in the order its check runs, and some
 * cases trip two checks at once to show which one wins. Each test builds its state from
 * `endedCallState()`, optionally with a draft from `draftOf()`.
 */
#include "core/engine/opportunity_engine.h"
#include "tests/support/engine_harness.h"
#include "tests/support/sample_draft_call.h"
#include "tests/support/sample_record.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace norvail {
namespace {

using Kind = EngineError::Kind;

using test::harnessNow;
// Items must quote these lines word for word. Changing either text breaks every item that cites
// it.
constexpr const char* invoiceText = "We retype every invoice into the ledger by hand.";
constexpr const char* ownerText = "Dana in finance owns the ledger.";

// By default the item cites L1 with a quote taken from that line, so the quote holds. The optional
// parameters let a case point the citation somewhere else.
DraftItem useCaseItem(std::string id, const char* sourceID = "L1", const char* quote = invoiceText)
{
    DraftItem item;
    item.id = std::move(id);
    item.field = DraftField::useCase;
    item.text = "Read invoices into the ledger";
    item.refs = { test::ref(sourceID, 1, quote) };
    return item;
}

// Cites L2 and names its person, so a draft can hold a second item of a different field next to
// the use case.
DraftItem personItem(std::string id)
{
    DraftItem item;
    item.id = std::move(id);
    item.field = DraftField::person;
    item.text = "Owns the ledger";
    item.refs = { test::ref("L2", 1, ownerText) };
    item.person = DraftPerson { "Dana", "Owns the ledger" };
    return item;
}

// The keys cover revision 1 of both lead lines of the ended call. Items come in pending, the
// status the later tests expect.
RecordDraft draftOf(std::vector<DraftItem> items)
{
    RecordDraft draft;
    draft.id = "DRAFT-1";
    draft.opportunityID = test::sampleOpportunityID;
    draft.sessionID = test::draftCallID;
    draft.sourceKeys = { "L1@1", "L2@1" };
    draft.createdAt = harnessNow;
    draft.items = std::move(items);
    return draft;
}

// A stopped cloud record whose ended call "CALL-1" has two lead lines.
OpportunityState endedCallState()
{
    // The two lead lines are timed 10 and 20. `sources[0]` is L1, which several cases rely on.
    return test::draftableState(
        { test::leadLine("L1", invoiceText, 10), test::leadLine("L2", ownerText, 20) });
}

OpportunityState stateWithDraft(std::vector<DraftItem> items)
{
    OpportunityState state = endedCallState();
    state.recordDraft = draftOf(std::move(items));
    return state;
}

// A new draft replaces the stored one whole, old items and ID included. Neither revision counter
// moves, because a draft is not yet part of the record.
TEST(RecordDraftCommand, AHoldingDraftIsStoredAndReplacesTheLastOne)
{
    OpportunityState state = endedCallState();
    state.recordDraft = draftOf({ useCaseItem("OLD") });
    state.recordDraft->id = "DRAFT-0";
    test::EngineHarness harness(state);
    const RecordDraft draft = draftOf({ useCaseItem("I1"), personItem("I2") });
    harness.send(commands::RecordDraft { draft });
    EXPECT_EQ(harness.state().recordDraft, draft);
    EXPECT_EQ(harness.state().acceptedRevision, 0);
    EXPECT_EQ(harness.state().workingRevision, 0);
}

// The refusal kinds follow the checks in order: who and when (`unauthorized`), then the source
// keys (`staleProposal`), then the items (`invalidSource`).
TEST(RecordDraftCommand, GatesInTheirOrder)
{
    struct Case {
        const char* name;
        std::function<void(OpportunityState&, RecordDraft&)> change;
        Kind kind;
    };
    const Case cases[] = {
        { "another opportunity", [](auto&, auto& d) { d.opportunityID = "OPP-2"; },
            Kind::unauthorized },
        { "the demo", [](auto& s, auto&) { s.isDemo = true; }, Kind::unauthorized },
        { "phase not stopped", [](auto& s, auto&) { s.phase = ProcessingPhase::active; },
            Kind::unauthorized },
        { "manual mode", [](auto& s, auto&) { s.mode = ProcessingMode::manual; },
            Kind::unauthorized },
        { "call not ended", [](auto& s, auto&) { s.sessions->back().endedAt.reset(); },
            Kind::unauthorized },
        { "not the newest call",
            [](auto& s, auto&) { s.sessions->push_back(test::endedCall("CALL-2")); },
            Kind::unauthorized },
        { "call before sources",
            [](auto& s, auto& d) {
                // An empty key list on its own is `staleProposal`. Here it comes back as
                // `unauthorized`, so the phase is checked before the keys.
                s.phase = ProcessingPhase::active;
                d.sourceKeys.clear();
            },
            Kind::unauthorized },
        { "no source keys", [](auto&, auto& d) { d.sourceKeys.clear(); }, Kind::staleProposal },
        { "a key of no source", [](auto&, auto& d) { d.sourceKeys.push_back("L9@1"); },
            Kind::staleProposal },
        { "a key of another call",
            [](auto& s, auto& d) {
                // The key names a real lead-side speech line, but one from "CALL-0". Keys must
                // belong to the drafted call.
                s.sources.push_back(
                    test::speechSource("E1", "Earlier call", "CALL-0", 5, Speaker::leadSide));
                d.sourceKeys.push_back("E1@1");
            },
            Kind::staleProposal },
        { "a key of a note",
            [](auto& s, auto& d) {
                // Notes are not call speech, so a key that names one is refused.
                s.sources.push_back(test::noteSource("N1", "A note"));
                d.sourceKeys.push_back("N1@1");
            },
            Kind::staleProposal },
        { "sources before items",
            [](auto&, auto& d) {
                // A duplicated item would otherwise be `invalidSource`. The result is
                // `staleProposal`, so the keys are checked before the items.
                d.sourceKeys.clear();
                d.items.push_back(d.items.front());
            },
            Kind::staleProposal },
        { "two items of one id", [](auto&, auto& d) { d.items.push_back(personItem("I1")); },
            Kind::invalidSource },
        { "two use cases", [](auto&, auto& d) { d.items.push_back(useCaseItem("I3")); },
            Kind::invalidSource },
        { "an approved item", [](auto&, auto& d) { d.items[0].status = DraftItemStatus::approved; },
            Kind::invalidSource },
        { "a dismissed item",
            [](auto&, auto& d) { d.items[0].status = DraftItemStatus::dismissed; },
            Kind::invalidSource },
        { "an item without quotes", [](auto&, auto& d) { d.items[0].refs.clear(); },
            Kind::invalidSource },
        { "an item quoting what was not said",
            [](auto&, auto& d) { d.items[0].refs[0].quote = "every bill"; }, Kind::invalidSource },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OpportunityState state = endedCallState();
        RecordDraft draft = draftOf({ useCaseItem("I1"), personItem("I2") });
        c.change(state, draft);
        test::EngineHarness harness(state);
        test::expectRefused(harness.engine, commands::RecordDraft { draft }, c.kind);
    }
}

// A corrected revision 2 of L2 is added, and the draft cites both revisions. An earlier revision
// of a line of the call is still a valid key.
TEST(RecordDraftCommand, AKeyOfAnEarlierRevisionOfTheCallStillCounts)
{
    OpportunityState state = endedCallState();
    Source corrected = test::leadLine("L2", "Dana in finance owns the ledger today.", 20);
    corrected.revision = 2;
    state.sources.push_back(corrected);
    test::EngineHarness harness(state);
    RecordDraft draft = draftOf({ useCaseItem("I1") });
    draft.sourceKeys = { "L1@1", "L2@1", "L2@2" };
    harness.send(commands::RecordDraft { draft });
    EXPECT_EQ(harness.state().recordDraft, draft);
}

// Applying I1 copies its text into `useCase` and stores its refs under "useCase". It stamps
// `reviewedAt`, approves only I1, and raises both counters (2 to 3 and 5 to 6). Insights made at
// working revision 5 follow it to 6.
TEST(ApplyDraftItem, WritesTheItemMarksItApprovedAndRaisesBothCounters)
{
    OpportunityState state = stateWithDraft({ useCaseItem("I1"), personItem("I2") });
    state.acceptedRevision = 2;
    state.workingRevision = 5;
    state.insights = InsightBundle {};
    state.insights->workingRevision = 5;
    test::EngineHarness harness(state);
    harness.send(commands::ApplyDraftItem { "I1", std::nullopt });

    const OpportunityState& after = harness.state();
    ASSERT_TRUE(after.discovery);
    EXPECT_EQ(after.discovery->useCase, "Read invoices into the ledger");
    using FieldRefs = std::map<std::string, std::vector<SourceRef>>;
    EXPECT_EQ(after.discovery->fieldRefs,
        (FieldRefs { { "useCase", { test::ref("L1", 1, invoiceText) } } }));
    EXPECT_EQ(after.discovery->reviewedAt, harnessNow);
    EXPECT_EQ(after.recordDraft->items[0].status, DraftItemStatus::approved);
    EXPECT_EQ(after.recordDraft->items[1].status, DraftItemStatus::pending);
    EXPECT_EQ(after.acceptedRevision, 3);
    EXPECT_EQ(after.workingRevision, 6);
    EXPECT_EQ(after.insights->workingRevision, 6);

    // Approving it again changes nothing and raises nothing.
    test::expectNoOp(harness.engine, commands::ApplyDraftItem { "I1", std::string("Other words") });
    EXPECT_EQ(harness.state().acceptedRevision, 3);
}

// Joins `count` copies of `piece`. A count of zero or less gives an empty string.
std::string repeated(const std::string& piece, int count)
{
    std::string text;
    for (int i = 0; i < count; ++i)
        text += piece;
    return text;
}

// The consultant's own words are trimmed at both ends and then counted in characters, blanks
// inside included, with a limit of 2,000. Text that is empty after trimming is refused as
// `invalidImport`.
TEST(ApplyDraftItem, TheConsultantsWordsAreTrimmedAndLimitedTo2000Characters)
{
    // "e" with a combining acute accent: one character of three bytes.
    const std::string accented = "e\xcc\x81";
    struct Case {
        const char* name;
        std::string text;
        std::optional<std::string> stored;
    };
    // Worked example: 1,000 + 1 + 1,000 = 2,001 characters. The inner blank is not trimmed, so the
    // text is one character over the limit.
    const Case cases[] = {
        { "2,000 characters with blanks around", " \n\t" + repeated("x", 2'000) + "  \n",
            repeated("x", 2'000) },
        { "2,001 characters", repeated("x", 2'001), std::nullopt },
        { "2,001 characters once blanks inside count",
            repeated("x", 1'000) + " " + repeated("x", 1'000), std::nullopt },
        // Stored in NFC, composed.
        { "2,000 accented characters", repeated(accented, 2'000), repeated("\u00e9", 2'000) },
        { "blanks only", " \n ", std::nullopt },
        { "empty", "", std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::EngineHarness harness(stateWithDraft({ useCaseItem("I1") }));
        if (!c.stored) {
            test::expectRefused(
                harness.engine, commands::ApplyDraftItem { "I1", c.text }, Kind::invalidImport);
            continue;
        }
        harness.send(commands::ApplyDraftItem { "I1", c.text });
        ASSERT_TRUE(harness.state().discovery);
        EXPECT_EQ(harness.state().discovery->useCase, *c.stored);
        using FieldRefs = std::map<std::string, std::vector<SourceRef>>;
        // Custom words quote nothing, so the field keeps an empty reference list, not the item's
        // refs.
        EXPECT_EQ(harness.state().discovery->fieldRefs, (FieldRefs { { "useCase", {} } }));
    }
}

// Missing drafts or items are `staleSelection`, a lapsed or echoed quote is `invalidSource`, and
// blank words are `invalidImport`.
TEST(ApplyDraftItem, GatesInTheirOrder)
{
    struct Case {
        const char* name;
        std::function<void(OpportunityState&)> change;
        std::optional<std::string> text;
        Kind kind;
    };
    const Case cases[] = {
        { "no draft", [](auto& s) { s.recordDraft.reset(); }, std::nullopt, Kind::staleSelection },
        { "draft of another opportunity", [](auto& s) { s.recordDraft->opportunityID = "OPP-2"; },
            std::nullopt, Kind::staleSelection },
        { "item gone", [](auto& s) { s.recordDraft->items.erase(s.recordDraft->items.begin()); },
            std::nullopt, Kind::staleSelection },
        { "quote corrected away",
            [](auto& s) {
                // Revision 2 of L1 no longer contains the quoted sentence, so revision 1's quote
                // has lapsed. The blank words sent with this case are still refused as
                // `invalidSource`, which shows the quote is checked before the words.
                Source corrected = s.sources[0];
                corrected.revision = 2;
                corrected.text = "We retype most invoices.";
                s.sources.push_back(corrected);
            },
            std::string("  "), Kind::invalidSource },
        { "line flagged echo", [](auto& s) { s.sources[0].probableEcho = true; }, std::nullopt,
            Kind::invalidSource },
        { "blank words", [](auto&) {}, std::string(" "), Kind::invalidImport },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OpportunityState state = stateWithDraft({ useCaseItem("I1"), personItem("I2") });
        c.change(state);
        test::EngineHarness harness(state);
        test::expectRefused(harness.engine, commands::ApplyDraftItem { "I1", c.text }, c.kind);
    }
}

// An approved item returns a no-op before its quote is checked, even when the quote has lapsed.
TEST(ApplyDraftItem, AnApprovedItemIsANoOpEvenOnceItsQuoteLapsed)
{
    OpportunityState state = stateWithDraft({ useCaseItem("I1") });
    state.recordDraft->items[0].status = DraftItemStatus::approved;
    Source corrected = state.sources[0];
    corrected.revision = 2;
    corrected.text = "We retype most invoices.";
    state.sources.push_back(corrected);
    // Expired: a re-check would retract it, a no-op leaves it.
    state.cue = test::cue("CUE", Checkpoint::pain, {}, "model-pain-1", harnessNow - 1);
    test::EngineHarness harness(state);
    test::expectNoOp(harness.engine, commands::ApplyDraftItem { "I1", std::nullopt });
}

// Applying an item runs the re-check afterwards, so the expired cue ends up retracted.
TEST(ApplyDraftItem, AnApprovalRunsTheRecheckAfterwards)
{
    OpportunityState state = stateWithDraft({ useCaseItem("I1") });
    state.cue = test::cue("CUE", Checkpoint::pain, {}, "model-pain-1", harnessNow - 1);
    test::EngineHarness harness(state);
    harness.send(commands::ApplyDraftItem { "I1", std::nullopt });
    ASSERT_TRUE(harness.state().cue);
    EXPECT_EQ(harness.state().cue->lifecycle, CueLifecycle::retracted);
}

// Dismissing leaves `workingRevision` at 0 and touches only the named item. Once an item is
// approved, or when the item or the whole draft is missing, dismissal is refused as
// `staleSelection`.
TEST(DismissDraftItem, DismissesPendingAndDismissedItemsButNotApprovedOnes)
{
    OpportunityState state = stateWithDraft({ useCaseItem("I1"), personItem("I2") });
    test::EngineHarness harness(state);
    harness.send(commands::DismissDraftItem { "I1" });
    EXPECT_EQ(harness.state().recordDraft->items[0].status, DraftItemStatus::dismissed);
    EXPECT_EQ(harness.state().recordDraft->items[1].status, DraftItemStatus::pending);
    EXPECT_EQ(harness.state().workingRevision, 0);

    // Dismissing again is applied, not a no-op: the re-check runs and retracts an expired cue.
    OpportunityState dismissed = harness.state();
    dismissed.cue = test::cue("CUE", Checkpoint::pain, {}, "model-pain-1", harnessNow - 1);
    test::EngineHarness again(dismissed);
    again.send(commands::DismissDraftItem { "I1" });
    EXPECT_EQ(again.state().recordDraft->items[0].status, DraftItemStatus::dismissed);
    EXPECT_EQ(again.state().cue->lifecycle, CueLifecycle::retracted);

    // Approving I2 first makes the dismissal below hit an approved item.
    again.send(commands::ApplyDraftItem { "I2", std::nullopt });
    test::expectRefused(again.engine, commands::DismissDraftItem { "I2" }, Kind::staleSelection);
    test::expectRefused(again.engine, commands::DismissDraftItem { "I9" }, Kind::staleSelection);

    // `endedCallState()` carries no draft, so there is nothing to dismiss.
    OpportunityState withoutDraft = endedCallState();
    test::EngineHarness none(withoutDraft);
    test::expectRefused(none.engine, commands::DismissDraftItem { "I1" }, Kind::staleSelection);
}

} // namespace
} // namespace norvail
