/*
 * Tests which parts of a stored record draft count as current. currentRecordDraft filters the
 * state's draft against the sources as they stand now, and revalidated keeps only the items whose
 * quoted references still hold while copying every other field. The helpers build a draft that
 * cites two lead lines and has a dropped count of 2, so the tests can see that filtering leaves
 * that count alone.
 */
#include "core/review/record_draft_currency.h"

#include "tests/support/sample_draft_call.h"
#include "tests/support/sample_record.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace norvail {
namespace {

constexpr const char* invoiceLine = "We retype every invoice into the ledger by hand.";
constexpr const char* ownerLine = "Dana in finance owns the ledger.";

// Every item built here is a use-case item with the same text; only its ID, cited source, quote
// and status vary.
DraftItem useCaseItem(
    std::string id, const char* sourceID, const char* quote, DraftItemStatus status)
{
    DraftItem item;
    item.id = std::move(id);
    item.field = DraftField::useCase;
    item.text = "Read invoices into the ledger";
    item.refs = { test::ref(sourceID, 1, quote) };
    item.status = status;
    return item;
}

RecordDraft draftOf(std::vector<DraftItem> items)
{
    RecordDraft draft;
    draft.id = "DRAFT-1";
    draft.opportunityID = test::sampleOpportunityID;
    draft.sessionID = test::draftCallID;
    draft.sourceKeys = { "L1@1", "L2@1" };
    draft.items = std::move(items);
    draft.droppedCount = 2;
    return draft;
}

OpportunityState stateWithDraft(std::vector<DraftItem> items)
{
    OpportunityState state = test::draftableState(
        { test::leadLine("L1", invoiceLine, 10), test::leadLine("L2", ownerLine, 20) });
    state.recordDraft = draftOf(std::move(items));
    return state;
}

std::vector<std::string> itemIDs(const RecordDraft& draft)
{
    std::vector<std::string> ids;
    for (const DraftItem& item : draft.items)
        ids.push_back(item.id);
    return ids;
}

TEST(CurrentRecordDraft, ApprovedItemsStayWhenTheirQuotesLapseOthersDisappear)
{
    OpportunityState state
        = stateWithDraft({ useCaseItem("A", "L1", invoiceLine, DraftItemStatus::approved),
            useCaseItem("P", "L1", invoiceLine, DraftItemStatus::pending),
            useCaseItem("D", "L1", invoiceLine, DraftItemStatus::dismissed),
            useCaseItem("Q", "L2", ownerLine, DraftItemStatus::pending) });
    ASSERT_TRUE(currentRecordDraft(state));
    // Before any source changes, all four items are current whatever their status, dismissed
    // included.
    EXPECT_EQ(
        itemIDs(*currentRecordDraft(state)), (std::vector<std::string> { "A", "P", "D", "Q" }));

    // Revision 2 of L1 with different text makes quotes from L1 revision 1 lapse. Approved A is
    // kept, pending P and dismissed D drop out, and Q stays because it cites the untouched L2.
    Source corrected = state.sources[0];
    corrected.revision = 2;
    corrected.text = "We retype most invoices by hand.";
    state.sources.push_back(corrected);
    const std::optional<RecordDraft> current = currentRecordDraft(state);
    ASSERT_TRUE(current);
    EXPECT_EQ(itemIDs(*current), (std::vector<std::string> { "A", "Q" }));
    // The filtered copy keeps the stored droppedCount of 2 rather than counting the two items it
    // just left out.
    EXPECT_EQ(current->droppedCount, 2);
    EXPECT_EQ(state.recordDraft->items.size(), 4U) << "the stored draft is never repaired";
}

TEST(CurrentRecordDraft, NoneForTheDemoAnotherOpportunityOrWithoutADraft)
{
    // Three separate states each yield no draft: a demo state, a draft whose opportunityID differs
    // from the state's, and a state with no draft.
    OpportunityState demo
        = stateWithDraft({ useCaseItem("A", "L1", invoiceLine, DraftItemStatus::pending) });
    demo.isDemo = true;
    EXPECT_FALSE(currentRecordDraft(demo));

    OpportunityState other = stateWithDraft({});
    other.recordDraft->opportunityID = "OPP-2";
    EXPECT_FALSE(currentRecordDraft(other));

    OpportunityState none = stateWithDraft({});
    none.recordDraft.reset();
    EXPECT_FALSE(currentRecordDraft(none));
}

TEST(RecordDraftRevalidated, KeepsOnlyItemsThatHoldAndEveryOtherField)
{
    const OpportunityState state = test::draftableState(
        { test::leadLine("L1", invoiceLine, 10), test::leadLine("L2", ownerLine, 20) });
    const RecordDraft draft
        = draftOf({ useCaseItem("A", "L1", invoiceLine, DraftItemStatus::pending),
            useCaseItem("GONE", "L9", invoiceLine, DraftItemStatus::pending),
            useCaseItem("B", "L2", ownerLine, DraftItemStatus::pending) });
    // GONE cites L9, which the state does not hold, so it is the only item dropped.
    const RecordDraft kept = revalidated(draft, state);
    EXPECT_EQ(itemIDs(kept), (std::vector<std::string> { "A", "B" }));
    // Erasing the second item from a copy gives the expected draft, which shows that ID, session,
    // source keys and droppedCount pass through unchanged.
    RecordDraft expected = draft;
    expected.items.erase(expected.items.begin() + 1);
    EXPECT_EQ(kept, expected);
}

} // namespace
} // namespace norvail
