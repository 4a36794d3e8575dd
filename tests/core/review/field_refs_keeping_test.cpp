/*
 * Checks keepingFieldRefs, which rebuilds the per-field citation map of an edited discovery or
 * validation record from the stored record. The edited record's own map is ignored. An unchanged
 * entry keeps its stored citations, a changed or new entry gets an empty list, and a removed entry
 * loses its key. When the stored record has no per-field map, keys are added only for changed
 * entries. With no stored citations, or no stored record, the edited record is returned as is.
 */
#include "core/review/field_refs_keeping.h"

#include "tests/support/sample_record.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace norvail {
namespace {

using FieldRefs = std::map<std::string, std::vector<SourceRef>>;

const SourceRef quoteA = test::ref("LINE-1", 1, "we retype invoices");
const SourceRef quoteB = test::ref("LINE-2", 1, "Dana signs off");

DiscoveryRecord storedDiscovery()
{
    DiscoveryRecord record;
    record.useCase = "Read invoices";
    record.people = { Stakeholder { "P1", "Dana", "Controller", "" },
        Stakeholder { "P2", "Kim", "CFO", "" } };
    NextStep step;
    step.id = "S1";
    step.purpose = "Send samples";
    step.owner = "Dana";
    record.nextSteps = { step };
    record.openQuestions = std::vector<OpenQuestion> { { "O1", "Who approves suppliers?" } };
    // Every entry has a key, and openQuestions.O1 holds an empty list that the unchanged case must
    // carry over as empty.
    record.fieldRefs = FieldRefs { { "useCase", { quoteA } }, { "people.P1", { quoteB } },
        { "people.P2", { quoteB } }, { "nextSteps.S1", { quoteB } }, { "openQuestions.O1", {} } };
    return record;
}

TEST(FieldRefsKeeping, AnUnchangedRecordKeepsItsCitationsExactly)
{
    const DiscoveryRecord stored = storedDiscovery();
    DiscoveryRecord edited = stored;
    // The edited map claims useCase is uncited, yet the result still equals the stored map.
    edited.fieldRefs = FieldRefs { { "useCase", {} } };
    EXPECT_EQ(keepingFieldRefs(edited, stored).fieldRefs, stored.fieldRefs)
        << "the edited record's own map is discarded";
}

TEST(FieldRefsKeeping, ChangedEntriesStandOnTheConsultantsWord)
{
    const DiscoveryRecord stored = storedDiscovery();
    DiscoveryRecord edited = stored;
    // The changed useCase, removed P2, changed S1 owner and added O2 each exercise one rule, while
    // P1 and O1 stay untouched.
    edited.useCase = "Read and code invoices";
    edited.people.erase(edited.people.begin() + 1);
    edited.nextSteps[0].owner = "Kim";
    edited.openQuestions->push_back(OpenQuestion { "O2", "What about credit notes?" });
    const DiscoveryRecord kept = keepingFieldRefs(edited, stored);
    // Changed and new entries get empty lists, the removed P2 loses its key, and untouched entries
    // keep their stored lists.
    const FieldRefs expected { { "useCase", {} }, { "people.P1", { quoteB } },
        { "nextSteps.S1", {} }, { "openQuestions.O1", {} }, { "openQuestions.O2", {} } };
    EXPECT_EQ(kept.fieldRefs, expected);
    EXPECT_EQ(kept.useCase, "Read and code invoices");
    EXPECT_EQ(kept.people, edited.people);
}

TEST(FieldRefsKeeping, ARecordCitedAsAWholeGainsKeysOnlyForWhatChanged)
{
    DiscoveryRecord stored = storedDiscovery();
    stored.fieldRefs.reset();
    stored.sourceRefs = std::vector<SourceRef> { quoteA };

    DiscoveryRecord untouched = stored;
    // Nothing changed, so no map is created and the record stays cited as a whole.
    EXPECT_FALSE(keepingFieldRefs(untouched, stored).fieldRefs);

    DiscoveryRecord removedOnly = stored;
    removedOnly.people.pop_back();
    EXPECT_FALSE(keepingFieldRefs(removedOnly, stored).fieldRefs)
        << "removing a key of an empty map changes nothing";

    DiscoveryRecord edited = stored;
    edited.aiRole = "Suggest codes";
    const DiscoveryRecord kept = keepingFieldRefs(edited, stored);
    // Only the changed aiRole gets a key, with an empty list, and the record-wide citations stay
    // as stored.
    EXPECT_EQ(kept.fieldRefs, (FieldRefs { { "aiRole", {} } }));
    EXPECT_EQ(kept.sourceRefs, stored.sourceRefs);
}

TEST(FieldRefsKeeping, WithoutAnyStoredCitationsTheEditedRecordIsReturnedAsIs)
{
    DiscoveryRecord stored = storedDiscovery();
    stored.fieldRefs.reset();
    DiscoveryRecord edited = stored;
    edited.useCase = "Changed";
    edited.fieldRefs = FieldRefs { { "useCase", { quoteA } } };
    // Here even the edited record's own map is kept, unlike when the stored record carries
    // citations.
    EXPECT_EQ(keepingFieldRefs(edited, stored), edited);
    EXPECT_EQ(keepingFieldRefs(edited, std::nullopt), edited);
}

TEST(FieldRefsKeeping, ValidationFieldsFollowTheSameRule)
{
    ValidationRecord stored;
    stored.scope = "Invoices of one supplier";
    stored.owner = "Dana";
    stored.fieldRefs = FieldRefs { { "scope", { quoteA } }, { "owner", { quoteB } } };
    ValidationRecord edited = stored;
    edited.owner = "Kim";
    edited.reviewer = "Lee";
    const ValidationRecord kept = keepingFieldRefs(edited, stored);
    // scope is unchanged and keeps quoteA, while the changed owner and the newly set reviewer get
    // empty lists.
    EXPECT_EQ(kept.fieldRefs,
        (FieldRefs { { "scope", { quoteA } }, { "owner", {} }, { "reviewer", {} } }));
    EXPECT_EQ(keepingFieldRefs(stored, stored).fieldRefs, stored.fieldRefs);
    EXPECT_EQ(keepingFieldRefs(edited, std::nullopt), edited);
}

} // namespace
} // namespace norvail
