/*
 * Tests the discovery record and its nested people, next steps and open questions. It covers
 * strict reading of a complete record, the nine keys an empty record writes and the fixed order of
 * its seven text fields. It also checks that fresh entries draw identifiers from an injected
 * source and what keys RecordFieldKey builds for list entries. fieldRefs maps a field key such as
 * useCase or people.p1 to citations, and an empty map is kept apart from an absent one.
 */
#include "core/record/discovery_record_json.h"
#include "core/record/record_field_key.h"

#include "tests/support/fake_clock.h"
#include "tests/support/json_contract.h"

#include <gtest/gtest.h>

using namespace norvail;

// fieldRefs holds both a plain field key and a list-entry key with an empty citation list, so both
// shapes are read.
static Json completeRecord()
{
    return parseJSON(R"({
        "people": [{"id": "p1", "name": "Dana Ruiz", "role": "COO", "access": "joins the next call"}],
        "nextSteps": [{"id": "n1", "purpose": "Review the pilot", "owner": "Dana", "agreement": "scheduled",
                       "originalDate": "next Tuesday", "prerequisites": "sample invoices"}],
        "useCase": "Invoice intake", "aiRole": "Extract fields", "humanReview": "Clerk approves",
        "valueHypothesis": "Faster close", "assumptions": "Scans are legible", "solutionSurface": "Email inbox",
        "operatingRequirements": "EU hosting",
        "sourceRefs": [{"id": "S1", "revision": 2, "quote": "we retype invoices"}],
        "disposition": "worth a pilot", "reviewedAt": 800000200.5,
        "fieldRefs": {"useCase": [{"id": "S1", "revision": 2, "quote": "we retype invoices"}], "people.p1": []},
        "openQuestions": [{"id": "q1", "text": "Who pays?"}]
    })");
}

TEST(DiscoveryRecordJSON, StrictReading)
{
    const Json complete = completeRecord();
    test::expectRoundTrip<DiscoveryRecord>(complete);
    test::expectRequiredKeys<DiscoveryRecord>(complete,
        { "people", "nextSteps", "useCase", "aiRole", "humanReview", "valueHypothesis",
            "assumptions", "solutionSurface", "operatingRequirements" });
    test::expectOptionalKeys<DiscoveryRecord>(
        complete, { "sourceRefs", "disposition", "reviewedAt", "fieldRefs", "openQuestions" });
    test::expectRequiredKeys<Stakeholder>(
        complete.at("people").at(0), { "id", "name", "role", "access" });
    test::expectRequiredKeys<NextStep>(complete.at("nextSteps").at(0),
        { "id", "purpose", "owner", "agreement", "originalDate", "prerequisites" });
    test::expectRequiredKeys<OpenQuestion>(complete.at("openQuestions").at(0), { "id", "text" });

    // Agreement values match exactly: wrong case, an unknown word and the empty string all fail.
    for (const std::string_view agreement : { "Agreed", "tentative", "" }) {
        SCOPED_TRACE(agreement);
        Json broken = complete;
        broken["nextSteps"][0]["agreement"] = agreement;
        EXPECT_THROW((void)decodeJSON<DiscoveryRecord>(broken), JSONError);
    }
    Json badCitations = complete;
    // Each fieldRefs value must be an array of citations, so an object is refused.
    badCitations["fieldRefs"]["aiRole"] = Json::object();
    EXPECT_THROW((void)decodeJSON<DiscoveryRecord>(badCitations), JSONError);
}

TEST(DiscoveryRecordJSON, EmptyRecordWritesNineKeysAndKeepsAbsentApartFromEmpty)
{
    // A default record writes its nine required keys as empty strings and arrays, and no optional
    // key.
    const DiscoveryRecord empty;
    EXPECT_EQ(encodeJSONText(empty),
        R"({"aiRole":"","assumptions":"","humanReview":"","nextSteps":[],"operatingRequirements":"","people":[],"solutionSurface":"","useCase":"","valueHypothesis":""})");
    EXPECT_EQ(decodeJSONText<DiscoveryRecord>(encodeJSONText(empty)), empty);

    DiscoveryRecord withEmptyCitations = empty;
    // emplace makes fieldRefs present but empty: it compares unequal to the absent form, encodes
    // as {}, and round-trips as itself.
    withEmptyCitations.fieldRefs.emplace();
    EXPECT_NE(withEmptyCitations, empty);
    EXPECT_EQ(encodeJSON(withEmptyCitations).at("fieldRefs"), Json::object());
    EXPECT_EQ(decodeJSON<DiscoveryRecord>(encodeJSON(withEmptyCitations)), withEmptyCitations);
}

TEST(DiscoveryRecord, TextFieldsInAcceptanceOrder)
{
    const std::vector<std::string_view> expected = { "useCase", "aiRole", "humanReview",
        "valueHypothesis", "assumptions", "solutionSurface", "operatingRequirements" };
    DiscoveryRecord record = decodeJSON<DiscoveryRecord>(completeRecord());
    std::vector<std::string_view> keys;
    std::vector<std::string> texts;
    // textFields pairs each JSON key with a member pointer, and record.*field reads that member.
    // The loop therefore checks both the key order and that each pointer reaches the value stored
    // under its key.
    for (const auto& [key, field] : DiscoveryRecord::textFields()) {
        keys.push_back(key);
        texts.push_back(record.*field);
    }
    EXPECT_EQ(keys, expected);
    EXPECT_EQ(texts,
        (std::vector<std::string> { "Invoice intake", "Extract fields", "Clerk approves",
            "Faster close", "Scans are legible", "Email inbox", "EU hosting" }));
}

TEST(DiscoveryRecord, FreshEntriesTakeTheNextIdentifier)
{
    // The sequential source hands out numbered UUID-shaped ids in call order: the stakeholder gets
    // ...01 and the next step ...02.
    test::SequentialIdentifierSource ids;
    const Stakeholder person = makeStakeholder(ids);
    const NextStep step = makeNextStep(ids);
    EXPECT_EQ(person, (Stakeholder { "00000000-0000-4000-8000-000000000001", "", "", "" }));
    EXPECT_EQ(step.id, "00000000-0000-4000-8000-000000000002");
    // A fresh next step starts as proposed with all its text fields empty.
    EXPECT_EQ(step.agreement, Agreement::proposed);
    EXPECT_TRUE(step.purpose.empty() && step.owner.empty() && step.originalDate.empty()
        && step.prerequisites.empty());
    // In allCases order, the fifth Agreement case has the raw value cancelled.
    EXPECT_EQ(rawValue(allCases<Agreement>()[4]), "cancelled");
}

TEST(RecordFieldKey, ListEntryKeys)
{
    // List-entry keys join the list name and the entry id with a dot, the same shape as the
    // people.p1 key in completeRecord.
    EXPECT_EQ(RecordFieldKey::person("p1"), "people.p1");
    EXPECT_EQ(RecordFieldKey::nextStep("s1"), "nextSteps.s1");
    EXPECT_EQ(RecordFieldKey::openQuestion("q1"), "openQuestions.q1");
    EXPECT_EQ(RecordFieldKey::approvalPath, "approvalPath");
}
