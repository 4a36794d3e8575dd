/*
 * Checks how write stores an approved draft item in the record. Discovery fields go to the
 * discovery record, which is created when absent, and lead-side fields go only to the validation
 * record. Each write stores the item's quotes in fieldRefs under a key for the field, or for list
 * entries under the list name and entry id, such as "people.P1", and sets reviewedAt to the given
 * time. An override text replaces the drafted text and is stored without quotes, except for a
 * person, where it becomes the role and the quotes stay. Fields and quotes already in the record
 * are kept.
 */
#include "core/review/draft_item_writing.h"

#include "core/record/record_draft.h"
#include "tests/support/sample_record.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace norvail {
namespace {

// A fixed approval time, compared against reviewedAt after each write.
constexpr Date approvedAt = 800'000'100.0;

const SourceRef leadQuote = test::ref("LINE-1", 1, "we retype every invoice");

// Builds an item without a person or next-step payload; tests that need one add it afterwards.
DraftItem item(
    std::string id, DraftField field, std::string text, std::vector<SourceRef> refs = { leadQuote })
{
    DraftItem made;
    made.id = std::move(id);
    made.field = field;
    made.text = std::move(text);
    made.refs = std::move(refs);
    return made;
}

using FieldRefs = std::map<std::string, std::vector<SourceRef>>;

TEST(DraftItemWriting, DiscoveryTextFieldsTakeTheTextAndQuotesUnderTheirKey)
{
    const DraftField fields[] = { DraftField::useCase, DraftField::aiRole, DraftField::humanReview,
        DraftField::valueHypothesis };
    const char* keys[] = { "useCase", "aiRole", "humanReview", "valueHypothesis" };
    // The two arrays run in parallel, so index i pairs a field with its fieldRefs key.
    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(keys[i]);
        OpportunityState state = test::stateWithSources({});
        write(state, item("I1", fields[i], "Read invoices into the ledger"), std::nullopt,
            approvedAt);
        ASSERT_TRUE(state.discovery);
        const DiscoveryRecord& record = *state.discovery;
        const std::string* texts[]
            = { &record.useCase, &record.aiRole, &record.humanReview, &record.valueHypothesis };
        // Only the written field holds the text; the other three stay empty.
        for (std::size_t j = 0; j < 4; ++j)
            EXPECT_EQ(*texts[j], i == j ? "Read invoices into the ledger" : "");
        EXPECT_EQ(record.fieldRefs, (FieldRefs { { keys[i], { leadQuote } } }));
        EXPECT_EQ(record.reviewedAt, approvedAt);
        // The whole-record sourceRefs stays unset; quotes are kept per field only.
        EXPECT_FALSE(record.sourceRefs);
        EXPECT_EQ(state.validation, ValidationRecord {}) << "the validation record is not touched";
    }
}

TEST(DraftItemWriting, AnOverrideStandsWithoutQuotesAndNeverLapses)
{
    OpportunityState state = test::stateWithSources({});
    write(state, item("I1", DraftField::useCase, "Drafted text"), std::string("In my own words"),
        approvedAt);
    ASSERT_TRUE(state.discovery);
    EXPECT_EQ(state.discovery->useCase, "In my own words");
    // The key is present with an empty list, rather than missing.
    EXPECT_EQ(state.discovery->fieldRefs, (FieldRefs { { "useCase", {} } }));
}

TEST(DraftItemWriting, APersonKeepsItsQuotesWhenOverriddenAndTheOverrideBecomesTheRole)
{
    OpportunityState state = test::stateWithSources({});
    DraftItem person = item("P1", DraftField::person, "Finance controller");
    person.person = DraftPerson { "Dana Ruiz", "Finance controller" };
    write(state, person, std::string("Signs off every batch"), approvedAt);
    ASSERT_TRUE(state.discovery);
    ASSERT_EQ(state.discovery->people.size(), 1U);
    // The override replaces the drafted role, while the drafted name is kept.
    EXPECT_EQ(state.discovery->people[0],
        (Stakeholder { "P1", "Dana Ruiz", "Signs off every batch", "" }));
    EXPECT_EQ(state.discovery->fieldRefs, (FieldRefs { { "people.P1", { leadQuote } } }));
}

TEST(DraftItemWriting, ApprovingAPersonAgainReplacesItsEntryAtTheEnd)
{
    OpportunityState state = test::stateWithSources({});
    state.discovery = DiscoveryRecord {};
    state.discovery->people = { Stakeholder { "P1", "Old", "Old role", "direct" },
        Stakeholder { "HAND", "Kim", "CFO", "" } };
    DraftItem person = item("P1", DraftField::person, "Controller");
    person.person = DraftPerson { "Dana", "Controller" };
    write(state, person, std::nullopt, approvedAt);
    // Writing the same person twice leaves one entry for P1.
    write(state, person, std::nullopt, approvedAt);
    const std::vector<Stakeholder> expected { Stakeholder { "HAND", "Kim", "CFO", "" },
        Stakeholder { "P1", "Dana", "Controller", "" } };
    // The old P1 entry is removed and the new one is appended after the hand-entered person, so
    // its relation field comes back empty.
    EXPECT_EQ(state.discovery->people, expected);
}

TEST(DraftItemWriting, APersonWithoutANameIsWrittenWithAnEmptyName)
{
    OpportunityState state = test::stateWithSources({});
    // The item carries no person payload.
    write(state, item("P1", DraftField::person, "Controller"), std::nullopt, approvedAt);
    ASSERT_TRUE(state.discovery);
    EXPECT_EQ(state.discovery->people.at(0).name, "");
}

TEST(DraftItemWriting, NextStepsTakeOwnerAgreementAndDateOnlyAsDrafted)
{
    DraftItem step = item("S1", DraftField::nextStep, "Send sample invoices");
    step.nextStep
        = DraftNextStep { "Send sample invoices", "Dana", Agreement::agreed, "next Friday" };

    OpportunityState drafted = test::stateWithSources({});
    write(drafted, step, std::nullopt, approvedAt);
    ASSERT_TRUE(drafted.discovery);
    NextStep expected;
    expected.id = "S1";
    expected.purpose = "Send sample invoices";
    expected.owner = "Dana";
    expected.agreement = Agreement::agreed;
    expected.originalDate = "next Friday";
    EXPECT_EQ(drafted.discovery->nextSteps, std::vector<NextStep> { expected });
    EXPECT_EQ(drafted.discovery->fieldRefs, (FieldRefs { { "nextSteps.S1", { leadQuote } } }));

    OpportunityState overridden = test::stateWithSources({});
    write(overridden, step, std::string("Share ten invoices"), approvedAt);
    NextStep plain;
    plain.id = "S1";
    plain.purpose = "Share ten invoices";
    EXPECT_EQ(overridden.discovery->nextSteps, std::vector<NextStep> { plain })
        << "proposed, no owner, no date";
    EXPECT_EQ(overridden.discovery->fieldRefs, (FieldRefs { { "nextSteps.S1", {} } }));

    OpportunityState withoutDetails = test::stateWithSources({});
    write(withoutDetails, item("S2", DraftField::nextStep, "Call back"), std::nullopt, approvedAt);
    // Without a step payload, the step defaults to proposed with no owner.
    EXPECT_EQ(withoutDetails.discovery->nextSteps.at(0).agreement, Agreement::proposed);
    EXPECT_EQ(withoutDetails.discovery->nextSteps.at(0).owner, "");
}

TEST(DraftItemWriting, OpenQuestionsStartTheirListWhenAbsent)
{
    OpportunityState state = test::stateWithSources({});
    // An open question may carry no quotes, and its key is still recorded with an empty list.
    write(state, item("O1", DraftField::openQuestion, "Who approves new suppliers?", {}),
        std::nullopt, approvedAt);
    ASSERT_TRUE(state.discovery);
    EXPECT_EQ(state.discovery->openQuestions,
        (std::vector<OpenQuestion> { { "O1", "Who approves new suppliers?" } }));
    EXPECT_EQ(state.discovery->fieldRefs, (FieldRefs { { "openQuestions.O1", {} } }));
}

TEST(DraftItemWriting, LeadSideFieldsGoToTheValidationRecordOnly)
{
    struct Case {
        DraftField field;
        // A pointer to the member lets one loop check each validation field.
        std::string ValidationRecord::*member;
        const char* key;
    };
    const Case cases[] = {
        { DraftField::successCriteria, &ValidationRecord::successCriteria, "successCriteria" },
        { DraftField::scope, &ValidationRecord::scope, "scope" },
        { DraftField::outcomeOwner, &ValidationRecord::owner, "owner" },
        { DraftField::reviewer, &ValidationRecord::reviewer, "reviewer" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        OpportunityState state = test::stateWithSources({});
        write(state, item("V1", c.field, "Dana in finance"), std::nullopt, approvedAt);
        EXPECT_FALSE(state.discovery) << "an absent discovery record stays absent";
        EXPECT_EQ(state.validation.*c.member, "Dana in finance");
        EXPECT_EQ(state.validation.fieldRefs, (FieldRefs { { c.key, { leadQuote } } }));
        EXPECT_EQ(state.validation.reviewedAt, approvedAt);
    }
}

TEST(DraftItemWriting, KeepsWhatTheRecordAlreadyHad)
{
    OpportunityState state = test::stateWithSources({});
    DiscoveryRecord stored;
    stored.aiRole = "Suggest ledger codes";
    stored.sourceRefs = std::vector<SourceRef> { test::ref("LINE-9", 1, "codes") };
    stored.fieldRefs = FieldRefs { { "aiRole", {} } };
    state.discovery = stored;
    write(state, item("I1", DraftField::useCase, "Read invoices"), std::nullopt, approvedAt);
    EXPECT_EQ(state.discovery->aiRole, "Suggest ledger codes");
    // The record-level sourceRefs that was already stored is left as it was.
    EXPECT_EQ(state.discovery->sourceRefs, stored.sourceRefs);
    EXPECT_EQ(
        state.discovery->fieldRefs, (FieldRefs { { "aiRole", {} }, { "useCase", { leadQuote } } }));
}

} // namespace
} // namespace norvail
