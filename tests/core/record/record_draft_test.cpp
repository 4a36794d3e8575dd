/*
 * Covers the record draft: its strict JSON, the per-field property table, the item-count limits
 * and the honorific word list. The complete draft holds one item of each shape, a person, a next
 * step and an open question converted from scope, so each shape's optional keys can be checked
 * against a real item. Limit cases are built by the items helper, which makes plain items per
 * field in the order given.
 */
#include "core/record/record_draft_json.h"

#include "tests/support/json_contract.h"

#include <gtest/gtest.h>

using namespace norvail;

static Json completeDraft()
{
    // Statuses pending, approved and dismissed all appear, and the next step has an empty owner,
    // showing an empty string is a valid required value.
    return parseJSON(R"({
        "id": "DRAFT-1", "opportunityID": "OPP", "sessionID": "CALL-1", "sourceKeys": ["S1@1", "S2@3"],
        "createdAt": 800000900,
        "items": [
            {"id": "i1", "field": "person", "text": "Signs contracts", "refs": [{"id": "S1", "revision": 1, "quote": "Dana signs"}],
             "person": {"name": "Dana", "role": "Signs contracts"}, "status": "pending"},
            {"id": "i2", "field": "nextStep", "text": "Send samples", "refs": [{"id": "S2", "revision": 3, "quote": "send samples"}],
             "nextStep": {"purpose": "Send samples", "owner": "", "agreement": "proposed", "originalDate": "Friday"},
             "downgraded": true, "status": "approved"},
            {"id": "i3", "field": "openQuestion", "text": "What is in scope?", "refs": [],
             "convertedFrom": "scope", "status": "dismissed"}
        ],
        "droppedCount": 2
    })");
}

TEST(RecordDraftJSON, StrictReading)
{
    const Json complete = completeDraft();
    test::expectRoundTrip<RecordDraft>(complete);
    test::expectRequiredKeys<RecordDraft>(complete,
        { "id", "opportunityID", "sessionID", "sourceKeys", "createdAt", "items", "droppedCount" });
    const Json& person = complete.at("items").at(0);
    const Json& step = complete.at("items").at(1);
    test::expectRequiredKeys<DraftItem>(person, { "id", "field", "text", "refs", "status" });
    test::expectOptionalKeys<DraftItem>(person, { "person" });
    test::expectOptionalKeys<DraftItem>(step, { "nextStep", "downgraded" });
    test::expectOptionalKeys<DraftItem>(complete.at("items").at(2), { "convertedFrom" });
    test::expectRequiredKeys<DraftPerson>(person.at("person"), { "name", "role" });
    test::expectRequiredKeys<DraftNextStep>(
        step.at("nextStep"), { "purpose", "owner", "agreement", "originalDate" });

    struct Case {
        std::string_view name;
        Json::json_pointer pointer;
        Json value;
    };
    // Each case writes one value outside its enumeration at a JSON pointer into a copy; Pending
    // fails on case alone, and assumptions is not among the draft fields that convertedFrom
    // accepts.
    const Case outside[] = {
        { "field", Json::json_pointer("/items/0/field"), "owner" },
        { "status", Json::json_pointer("/items/0/status"), "Pending" },
        { "converted from", Json::json_pointer("/items/2/convertedFrom"), "assumptions" },
        { "agreement", Json::json_pointer("/items/1/nextStep/agreement"), "maybe" },
    };
    for (const Case& c : outside) {
        SCOPED_TRACE(c.name);
        Json broken = complete;
        broken[c.pointer] = c.value;
        EXPECT_THROW((void)decodeJSON<RecordDraft>(broken), JSONError);
    }
}

TEST(DraftField, PropertiesFollowTheFieldTable)
{
    struct Row {
        DraftField field;
        std::string_view raw;
        bool single, leadSide, leadClaim;
        std::optional<std::string_view> key;
    };
    // Rows must be in allCases order. The record key mostly equals the raw value, but outcomeOwner
    // maps to owner, and person, next step and open question have no key; every lead-side field is
    // also single and a lead claim.
    const Row rows[] = {
        { DraftField::person, "person", false, false, true, std::nullopt },
        { DraftField::nextStep, "nextStep", false, false, false, std::nullopt },
        { DraftField::useCase, "useCase", true, false, true, "useCase" },
        { DraftField::aiRole, "aiRole", true, false, true, "aiRole" },
        { DraftField::humanReview, "humanReview", true, false, true, "humanReview" },
        { DraftField::valueHypothesis, "valueHypothesis", true, false, true, "valueHypothesis" },
        { DraftField::successCriteria, "successCriteria", true, true, true, "successCriteria" },
        { DraftField::scope, "scope", true, true, true, "scope" },
        { DraftField::outcomeOwner, "outcomeOwner", true, true, true, "owner" },
        { DraftField::reviewer, "reviewer", true, true, true, "reviewer" },
        { DraftField::openQuestion, "openQuestion", false, false, false, std::nullopt },
    };
    const auto cases = allCases<DraftField>();
    // A field added without a row fails here rather than going untested.
    ASSERT_EQ(cases.size(), std::size(rows));
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Row& row = rows[i];
        SCOPED_TRACE(row.raw);
        EXPECT_EQ(cases[i], row.field);
        EXPECT_EQ(rawValue(row.field), row.raw);
        EXPECT_EQ(isSingle(row.field), row.single);
        EXPECT_EQ(needsLeadSide(row.field), row.leadSide);
        EXPECT_EQ(isLeadClaim(row.field), row.leadClaim);
        EXPECT_EQ(recordKey(row.field), row.key);
    }
}

static std::vector<DraftItem> items(std::initializer_list<std::pair<DraftField, int>> counts)
{
    std::vector<DraftItem> out;
    for (const auto& [field, count] : counts) {
        for (int i = 0; i < count; ++i) {
            DraftItem item;
            // Ids come from the running output size, so they stay distinct across fields within
            // one call: i0, i1 and so on.
            item.id = "i" + std::to_string(out.size());
            item.field = field;
            item.text = "t";
            out.push_back(item);
        }
    }
    return out;
}

TEST(RecordDraft, WithinLimits)
{
    using F = DraftField;
    // Per-field maximums: six people, four next steps, five open questions and one of each of the
    // eight single fields, 6 + 4 + 5 + 8 = 23 items.
    const std::initializer_list<std::pair<F, int>> full = { { F::person, 6 }, { F::nextStep, 4 },
        { F::openQuestion, 5 }, { F::useCase, 1 }, { F::aiRole, 1 }, { F::humanReview, 1 },
        { F::valueHypothesis, 1 }, { F::successCriteria, 1 }, { F::scope, 1 },
        { F::outcomeOwner, 1 }, { F::reviewer, 1 } };
    struct Case {
        std::string_view name;
        std::vector<DraftItem> items;
        bool expected;
    };
    std::vector<DraftItem> twentyFour = items(full);
    // The extra item is a sixth open question, so it breaks both the total of 23 and the
    // open-question cap.
    twentyFour.push_back(items({ { F::openQuestion, 1 } }).front());
    std::vector<DraftItem> converted = items({ { F::openQuestion, 5 }, { F::scope, 1 } });
    // Relabelling the scope item leaves six items whose field is openQuestion; convertedFrom does
    // not let it count under scope instead.
    converted.back().field = F::openQuestion;
    converted.back().convertedFrom = F::scope;
    const Case cases[] = {
        { "empty", {}, true },
        { "the full 23", items(full), true },
        { "a 24th item", twentyFour, false },
        { "two use cases", items({ { F::useCase, 2 } }), false },
        { "two outcome owners", items({ { F::outcomeOwner, 2 } }), false },
        { "seven people", items({ { F::person, 7 } }), false },
        { "five next steps", items({ { F::nextStep, 5 } }), false },
        { "six open questions", items({ { F::openQuestion, 6 } }), false },
        { "a converted item counts as an open question", converted, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(RecordDraft::withinLimits(c.items), c.expected);
    }
}

TEST(RecordDraft, NameHonorifics)
{
    const auto& words = nameHonorifics();
    // Entries are stored lowercase with accents as written, so lookup is exact: Dr and dona are
    // both missing.
    EXPECT_EQ(words.size(), 22u);
    for (const std::string_view word : { "dr", "doña", "señora", "ing", "licenciada" }) {
        SCOPED_TRACE(word);
        EXPECT_TRUE(words.contains(word));
    }
    EXPECT_FALSE(words.contains("Dr"));
    EXPECT_FALSE(words.contains("dona"));
}
