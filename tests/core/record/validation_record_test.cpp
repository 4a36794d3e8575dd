/*
 * Tests the validation record's two completeness checks, its JSON coding, and the JSON coding of
 * stage decisions. filledRecord supplies a record with all twelve texts set, and table cases then
 * blank one field at a time through a member pointer. The JSON tests encode a value, change the
 * encoded object, and expect decoding either to round-trip or to throw JSONError.
 */
#include "core/record/stage_decision_json.h"
#include "core/record/validation_record_json.h"

#include <gtest/gtest.h>

using namespace norvail;

// Sets every one of the twelve text fields, so both checks hold and a case that changes one field
// sees only that field's effect.
static ValidationRecord filledRecord()
{
    ValidationRecord record;
    record.scope = "Invoice intake only";
    record.permittedInputs = "Last month's invoices";
    record.owner = "Dana";
    record.reviewer = "Lee";
    record.successCriteria = "90% fields right";
    record.agreedActivity = "Two-week trial";
    record.findings = "88% right";
    record.limitations = "Small sample";
    record.deliveryScope = "Intake and checks";
    record.commercialBasis = "Fixed fee";
    record.responsibilities = "Dana owns it";
    record.approvalPath = "CFO signs";
    return record;
}

TEST(ValidationRecord, AgreedAndReviewedFollowTheBlankTest)
{
    EXPECT_FALSE(ValidationRecord {}.agreed());
    EXPECT_FALSE(ValidationRecord {}.reviewed());
    EXPECT_TRUE(filledRecord().agreed());
    EXPECT_TRUE(filledRecord().reviewed());

    struct Case {
        std::string_view name;
        // A pointer to a string member, so each row names the field it overwrites on a fresh
        // filled record.
        std::string ValidationRecord::*field;
        std::string value;
        bool agreed, reviewed;
    };
    // Text made only of whitespace counts as blank, including Unicode spaces and line or paragraph
    // separators. Blanking owner, reviewer, scope or agreed activity fails both checks, while
    // blanking findings or approval path fails only reviewed. A single visible character among
    // spaces passes both.
    const Case cases[] = {
        { "owner of spaces and a line break", &ValidationRecord::owner, "  \n", false, false },
        { "reviewer blank with the rest filled", &ValidationRecord::reviewer, "", false, false },
        { "scope of a no-break and an ideographic space", &ValidationRecord::scope, "\u00A0\u3000",
            false, false },
        { "agreed activity of a line separator", &ValidationRecord::agreedActivity, "\u2028\t",
            false, false },
        { "findings blank", &ValidationRecord::findings, "", true, false },
        { "approval path of a next-line and a paragraph separator", &ValidationRecord::approvalPath,
            "\u0085\u2029", true, false },
        { "limitations of one visible character", &ValidationRecord::limitations, " x ", true,
            true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ValidationRecord record = filledRecord();
        record.*c.field = c.value;
        EXPECT_EQ(record.agreed(), c.agreed);
        EXPECT_EQ(record.reviewed(), c.reviewed);
    }
}

TEST(ValidationRecordJSON, EmptyRecordWritesTwelveEmptyTexts)
{
    // Unset optionals (sourceRefs, reviewedAt, fieldRefs) are left out rather than written as
    // null, and the keys come out in sorted order.
    EXPECT_EQ(encodeJSONText(ValidationRecord {}),
        R"({"agreedActivity":"","approvalPath":"","commercialBasis":"","deliveryScope":"","findings":"","limitations":"","owner":"","permittedInputs":"","responsibilities":"","reviewer":"","scope":"","successCriteria":""})");
}

TEST(ValidationRecordJSON, OptionalsRoundTripAndTextKeysAreRequired)
{
    ValidationRecord record = filledRecord();
    record.sourceRefs = std::vector<SourceRef> { { "S1", 1, "invoices" } };
    // A fractional timestamp shows that reviewedAt keeps its fraction through the round trip.
    record.reviewedAt = 800'000'000.25;
    // The empty vector under owner must come back as an empty list, not vanish.
    record.fieldRefs
        = std::map<std::string, std::vector<SourceRef>> { { "scope", { { "S2", 3, "intake" } } },
              { "owner", {} } };
    const Json json = encodeJSON(record);
    // The reference's middle value is written under revision as an integer.
    EXPECT_EQ(json["fieldRefs"]["scope"][0]["revision"], 3);
    EXPECT_EQ(decodeJSON<ValidationRecord>(json), record);

    Json missing = json;
    // Text keys stay required even though an empty record writes them as empty strings.
    missing.erase("approvalPath");
    EXPECT_THROW((void)decodeJSON<ValidationRecord>(missing), JSONError);
    Json badMap = json;
    // A map entry must be a list of references, so a bare string is rejected.
    badMap["fieldRefs"]["scope"] = "intake";
    EXPECT_THROW((void)decodeJSON<ValidationRecord>(badMap), JSONError);

    Json nulls = encodeJSON(filledRecord());
    // Null decodes as an absent optional, so the result equals a record that never set these
    // fields.
    nulls["sourceRefs"] = nullptr;
    nulls["reviewedAt"] = nullptr;
    nulls["fieldRefs"] = nullptr;
    EXPECT_EQ(decodeJSON<ValidationRecord>(nulls), filledRecord());

    ValidationRecord emptyRefs = filledRecord();
    emptyRefs.sourceRefs = std::vector<SourceRef> {};
    // Equality tells an empty sourceRefs list apart from an absent one.
    EXPECT_NE(emptyRefs, filledRecord());
}

TEST(StageDecision, DefaultsRubricAndStoresTheStageAsAnInteger)
{
    // Rubric fields keep their defaults, and encoding writes them out. The date 5 is written as
    // 5.0 and the validation stage as 0.
    const StageDecision decision {
        .stage = Stage::validation, .claimIDs = { "C1", "C2" }, .reason = "Fits", .date = 5
    };
    EXPECT_EQ(encodeJSONText(decision),
        R"({"claimIDs":["C1","C2"],"date":5.0,"reason":"Fits","rubricID":"opportunity-coach-qualification","rubricVersion":2,"stage":0})");
    EXPECT_EQ(decodeJSONText<StageDecision>(encodeJSONText(decision)), decision);

    const Json base = encodeJSON(decision);
    // Each rubric key must be present in the JSON even though the struct supplies a default.
    for (const char* key : { "rubricID", "rubricVersion" }) {
        SCOPED_TRACE(key);
        Json missing = base;
        missing.erase(key);
        EXPECT_THROW((void)decodeJSON<StageDecision>(missing), JSONError);
    }
    // Out-of-range integers (4 and -2), a numeric string and a fraction are all rejected as
    // stages.
    for (const Json& stage : { Json(4), Json(-2), Json("0"), Json(0.5) }) {
        SCOPED_TRACE(stage.dump());
        Json broken = base;
        broken["stage"] = stage;
        EXPECT_THROW((void)decodeJSON<StageDecision>(broken), JSONError);
    }
    Json lead = base;
    // -1 is a valid stage value and decodes to lead.
    lead["stage"] = -1;
    EXPECT_EQ(decodeJSON<StageDecision>(lead).stage, Stage::lead);
}
