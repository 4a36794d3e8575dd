/*
 * Tests the top-level opportunity record: how makeOpportunityState starts one, its exact stored
 * JSON, and strict decoding that reports the path of the first bad field. requiredKeys and
 * optionalKeys list the top-level keys. The tests use them to check that the full sample writes
 * exactly their sorted union, to drop each required key, and to null or drop each optional one.
 * Further tests cover sets against lists in equality, refusal of non-finite numbers when encoding,
 * and a 500-source round trip.
 */
#include "core/record/opportunity_state_json.h"
#include "tests/support/fake_clock.h"
#include "tests/support/sample_state.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

using namespace norvail;

namespace {

// These non-finite values spoil time fields in the encoding test; JSON has no way to write them.
constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();

// The 26 keys every record writes. Dropping any one must fail decoding, with that key as the error
// path.
constexpr const char* requiredKeys[] = { "schemaVersion", "id", "company", "title", "language",
    "isDemo", "sources", "accepted", "supersededClaimIDs", "proposals", "rejectedProposalIDs",
    "acceptedProposalIDs", "acceptedRevision", "workingRevision", "generation", "mode", "phase",
    "activity", "quietCoaching", "retiredCueKeys", "decisions", "validation", "deleted",
    "appliedInputIDs", "profile", "importedBriefs" };

// The 12 keys a record may leave out. Null and absence must decode alike for each of them.
constexpr const char* optionalKeys[] = { "cue", "discovery", "insights", "analyzedKeys", "sessions",
    "questionHistory", "withdrawnPremiseRefs", "callPlan", "quickPick", "callNotes", "recordDraft",
    "prepareBrief" };

// Recurses through objects and arrays and returns true if any value anywhere is null. Iterating a
// Json object yields its values, not its keys.
bool containsNull(const Json& value)
{
    if (value.is_null())
        return true;
    if (value.is_object() || value.is_array()) {
        for (const Json& element : value) {
            if (containsNull(element))
                return true;
        }
    }
    return false;
}

} // namespace

TEST(OpportunityState, NewRecordStartsStoppedWithAFreshGeneration)
{
    test::SequentialIdentifierSource ids;
    // With the sequential source, the generation is the first id handed out. The new record is
    // schema 1, manual, stopped and quiet, with an empty validation record and no cue.
    const OpportunityState state
        = makeOpportunityState("OPP", "Acme", "Intake", Language::english, false, ids);
    EXPECT_EQ(state.schemaVersion, 1);
    EXPECT_EQ(state.generation, "00000000-0000-4000-8000-000000000001");
    EXPECT_EQ(state.mode, ProcessingMode::manual);
    EXPECT_EQ(state.phase, ProcessingPhase::stopped);
    EXPECT_EQ(state.activity, Activity::quiet);
    EXPECT_EQ(state.validation, ValidationRecord {});
    EXPECT_FALSE(state.cue.has_value());
    EXPECT_FALSE(state.withdrawnPremiseRefs.has_value());

    // Without an id source, the generation is a random upper-case UUID.
    const OpportunityState random
        = makeOpportunityState("OPP", "Acme", "Intake", Language::english, true);
    EXPECT_TRUE(isUUIDString(random.generation));
    EXPECT_EQ(random.generation.find_first_of("abcdef"), std::string::npos);
    EXPECT_TRUE(random.isDemo);
}

TEST(OpportunityStateJSON, NewRecordWritesOnlyTheRequiredKeys)
{
    test::SequentialIdentifierSource ids;
    const OpportunityState state
        = makeOpportunityState("OPP", "Acme", "Intake", Language::spanish, false, ids);
    const std::string text = encodeJSONText(state);
    // A Spanish record writes language as es. Every required key appears in sorted order,
    // validation writes its twelve text fields as empty strings, and no optional key appears.
    EXPECT_EQ(text,
        R"({"accepted":[],"acceptedProposalIDs":[],"acceptedRevision":0,"activity":"quiet","appliedInputIDs":[],)"
        R"("company":"Acme","decisions":[],"deleted":false,"generation":"00000000-0000-4000-8000-000000000001",)"
        R"("id":"OPP","importedBriefs":{},"isDemo":false,"language":"es","mode":"manual","phase":"stopped",)"
        R"("profile":{},"proposals":[],"quietCoaching":false,"rejectedProposalIDs":[],"retiredCueKeys":[],)"
        R"("schemaVersion":1,"sources":[],"supersededClaimIDs":[],"title":"Intake",)"
        R"("validation":{"agreedActivity":"","approvalPath":"","commercialBasis":"","deliveryScope":"",)"
        R"("findings":"","limitations":"","owner":"","permittedInputs":"","responsibilities":"","reviewer":"",)"
        R"("scope":"","successCriteria":""},"workingRevision":0})");
    EXPECT_EQ(decodeJSONText<OpportunityState>(text), state);
}

TEST(OpportunityStateJSON, FullRecordRoundTripsUnchanged)
{
    const OpportunityState state = test::fullSampleState();
    const std::string text = encodeJSONText(state);
    // A round trip must give back an equal record even when every optional field of the sample is
    // filled.
    EXPECT_EQ(decodeJSONText<OpportunityState>(text), state);
    // Encoding the decoded record again gives the same bytes: nothing is lost or reordered.
    EXPECT_EQ(encodeJSONText(decodeJSONText<OpportunityState>(text)), text);
}

TEST(OpportunityStateJSON, FullRecordFollowsTheStoredForm)
{
    const Json json = encodeJSON(test::fullSampleState());
    std::vector<std::string> keys;
    // Expected is sorted before the comparison, so this relies on items() giving keys in sorted
    // order. It checks both that every key is present and that no extra key is.
    for (const auto& [key, value] : json.items())
        keys.push_back(key);
    std::vector<std::string> expected(std::begin(requiredKeys), std::end(requiredKeys));
    expected.insert(expected.end(), std::begin(optionalKeys), std::end(optionalKeys));
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(keys, expected);
    // Optional values are left out rather than written as null, at every depth.
    EXPECT_FALSE(containsNull(json));

    // Every nested optional of the sample is present, so each record writes all its keys.
    EXPECT_EQ(json["sources"][0].size(), 14u);
    EXPECT_EQ(json["cue"].size(), 16u);
    EXPECT_EQ(json["questionHistory"][0].size(), 16u);
    EXPECT_EQ(json["proposals"][0].size(), 9u);
    // validation writes 15 keys here against 12 for a new record, because the sample also fills
    // its optional fields such as reviewedAt.
    EXPECT_EQ(json["validation"].size(), 15u);

    EXPECT_EQ(json["language"], "es");
    EXPECT_EQ(json["mode"], "cloud");
    EXPECT_EQ(json["activity"], "remoteSpeech");
    EXPECT_EQ(json["cue"]["lifecycle"], "displayed");
    EXPECT_EQ(json["proposals"][0]["operation"], "replace");
    // Stage is written as a JSON integer, including -1, not as text or a float.
    EXPECT_EQ(json["decisions"][0]["stage"], 0);
    EXPECT_EQ(json["decisions"][1]["stage"], -1);
    EXPECT_TRUE(json["decisions"][1]["stage"].is_number_integer());
    EXPECT_EQ(json["sources"][0]["createdAt"], 790'000'000.5);
    EXPECT_EQ(json["validation"]["reviewedAt"], 790'000'250.75);
    EXPECT_EQ(json["acceptedProposalIDs"], Json::parse(R"(["PROPOSAL-A","PROPOSAL-B"])"));
    EXPECT_EQ(json["withdrawnPremiseRefs"],
        Json::parse(R"([{"id":"S1","quote":"by mail","revision":1}])"));
    EXPECT_EQ(json["profile"], Json::parse(R"({"industry":"Healthcare","size":"40 clinics"})"));

    const std::string text = writeJSON(json);
    // The stored text escapes a forward slash as \/ and an inner quote as \", and writes accented
    // letters unescaped.
    EXPECT_NE(text.find(R"("company":"Clínica Año Nuevo \/ Norte")"), std::string::npos);
    EXPECT_NE(text.find(R"("title":"Invoice intake \"pilot\"")"), std::string::npos);
}

TEST(OpportunityStateJSON, StrictReadingFailsTheWholeDocument)
{
    const Json full = encodeJSON(test::fullSampleState());
    struct Case {
        std::string name;
        std::string pointer;
        std::optional<Json> value; // absent: remove the key
        std::string expectedPath;
    };
    // One case per required key removes it; the rest set a value through a JSON pointer.
    // expectedPath uses dots for object keys and [n] for array indices. For example,
    // /proposals/0/claim/refs/0/quote must report proposals[0].claim.refs[0].quote.
    std::vector<Case> cases;
    for (const char* key : requiredKeys)
        cases.push_back(
            { std::string("missing ") + key, std::string("/") + key, std::nullopt, key });
    // A required key set to null fails just like a missing one, unlike the optionals. Stage 4 lies
    // above the stage table, while -1 from the sample is accepted.
    const std::vector<Case> more = {
        { "deleted is null", "/deleted", Json(nullptr), "deleted" },
        { "schema version as text", "/schemaVersion", Json("1"), "schemaVersion" },
        { "fractional revision", "/acceptedRevision", Json(1.5), "acceptedRevision" },
        { "demo flag as number", "/isDemo", Json(1), "isDemo" },
        { "sources as object", "/sources", Json::object(), "sources" },
        { "set as text", "/supersededClaimIDs", Json("CLAIM-0"), "supersededClaimIDs" },
        { "set element as number", "/retiredCueKeys/0", Json(3), "retiredCueKeys[0]" },
        { "profile as array", "/profile", Json::array(), "profile" },
        { "profile value as number", "/profile/industry", Json(5), "profile.industry" },
        { "cue as text", "/cue", Json("CUE-1"), "cue" },
        { "sessions as object", "/sessions", Json::object(), "sessions" },
        { "validation as array", "/validation", Json::array(), "validation" },
        { "language outside its table", "/language", Json("EN"), "language" },
        { "mode outside its table", "/mode", Json("auto"), "mode" },
        { "phase outside its table", "/phase", Json("running"), "phase" },
        { "activity outside its table", "/activity", Json("silent"), "activity" },
        { "cue lifecycle outside its table", "/cue/lifecycle", Json("shown"), "cue.lifecycle" },
        { "asked cue origin outside its table", "/questionHistory/0/origin", Json("closing"),
            "questionHistory[0].origin" },
        { "proposal operation outside its table", "/proposals/0/operation", Json("merge"),
            "proposals[0].operation" },
        { "claim attribution outside its table", "/accepted/0/attribution", Json("lead"),
            "accepted[0].attribution" },
        { "stage above the table", "/decisions/0/stage", Json(4), "decisions[0].stage" },
        { "stage as text", "/decisions/1/stage", Json("-1"), "decisions[1].stage" },
        { "source channel outside its table", "/sources/2/channel", Json("chat"),
            "sources[2].channel" },
        { "source without text", "/sources/1/text", std::nullopt, "sources[1].text" },
        { "citation without quote", "/proposals/0/claim/refs/0/quote", std::nullopt,
            "proposals[0].claim.refs[0].quote" },
        { "validation without approval path", "/validation/approvalPath", std::nullopt,
            "validation.approvalPath" },
        { "decision without rubric", "/decisions/0/rubricID", std::nullopt,
            "decisions[0].rubricID" },
        { "withdrawn premise without revision", "/withdrawnPremiseRefs/0/revision", std::nullopt,
            "withdrawnPremiseRefs[0].revision" },
        { "timing seconds as text", "/sessions/0/timing/0/seconds", Json("0.8"),
            "sessions[0].timing[0].seconds" },
    };
    cases.insert(cases.end(), more.begin(), more.end());

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Json document = full;
        const Json::json_pointer pointer(c.pointer);
        // With no value the key is erased from its parent, which is found by splitting the pointer
        // into parent_pointer and back.
        if (c.value)
            document[pointer] = *c.value;
        else
            document[pointer.parent_pointer()].erase(pointer.back());
        // Decoding must throw JSONError, and a successful decode is recorded as a failure. The
        // error's path must name exactly the field that was broken.
        try {
            (void)decodeJSON<OpportunityState>(document);
            ADD_FAILURE() << "decoded";
        } catch (const JSONError& error) {
            EXPECT_EQ(error.path(), c.expectedPath);
        }
    }
}

TEST(OpportunityStateJSON, NullOrMissingOptionalsReadAbsentAndUnknownKeysAreIgnored)
{
    const OpportunityState full = test::fullSampleState();
    const Json document = encodeJSON(full);
    // For each optional key, null and removal must decode to the same record. That record differs
    // from the full sample and does not write the key back.
    for (const char* key : optionalKeys) {
        SCOPED_TRACE(key);
        Json withNull = document;
        withNull[key] = nullptr;
        Json withoutKey = document;
        withoutKey.erase(key);
        const OpportunityState fromNull = decodeJSON<OpportunityState>(withNull);
        EXPECT_EQ(fromNull, decodeJSON<OpportunityState>(withoutKey));
        EXPECT_NE(fromNull, full);
        EXPECT_FALSE(encodeJSON(fromNull).contains(key));
    }

    Json nestedNull = document;
    // Null is also read as absent for optionals nested inside a source and inside the cue.
    nestedNull["sources"][0]["probableEcho"] = nullptr;
    nestedNull["cue"]["manual"] = nullptr;
    const OpportunityState decoded = decodeJSON<OpportunityState>(nestedNull);
    EXPECT_EQ(decoded.sources[0].probableEcho, std::nullopt);
    EXPECT_EQ(decoded.cue->manual, std::nullopt);

    Json extra = document;
    // Unknown keys at any depth are skipped, so the decoded record still equals the full sample.
    extra["futureField"] = Json::parse(R"({"a":[1,2]})");
    extra["cue"]["colour"] = "blue";
    extra["sources"][1]["confidence"] = 0.9;
    EXPECT_EQ(decodeJSON<OpportunityState>(extra), full);

    Json newerSchema = document;
    // A higher schemaVersion is not refused on read; it is kept as read.
    newerSchema["schemaVersion"] = 2;
    EXPECT_EQ(decodeJSON<OpportunityState>(newerSchema).schemaVersion, 2);
}

TEST(OpportunityStateJSON, EqualityFollowsListsSetsAndPresence)
{
    const OpportunityState full = test::fullSampleState();
    Json reordered = encodeJSON(full);
    // acceptedProposalIDs and retiredCueKeys behave as sets: reordering and a duplicate entry
    // still decode to a record equal to the sample.
    reordered["acceptedProposalIDs"] = Json::parse(R"(["PROPOSAL-B","PROPOSAL-A","PROPOSAL-B"])");
    reordered["retiredCueKeys"] = Json::parse(R"(["model-pain-99","local-rule-budget"])");
    EXPECT_EQ(decodeJSON<OpportunityState>(reordered), full);

    Json swappedSources = encodeJSON(full);
    // sources is an ordered list, so swapping two entries gives a different record.
    std::swap(swappedSources["sources"][0], swappedSources["sources"][1]);
    EXPECT_NE(decodeJSON<OpportunityState>(swappedSources), full);

    OpportunityState absent = full;
    // An absent set and an empty set compare unequal, and each round-trips as itself.
    absent.withdrawnPremiseRefs.reset();
    OpportunityState empty = full;
    empty.withdrawnPremiseRefs = std::set<SourceRef> {};
    EXPECT_NE(absent, empty);
    EXPECT_EQ(decodeJSONText<OpportunityState>(encodeJSONText(empty)), empty);
    EXPECT_EQ(decodeJSONText<OpportunityState>(encodeJSONText(absent)), absent);
}

TEST(OpportunityStateJSON, NonFiniteNumbersFailTheEncoding)
{
    struct Case {
        std::string_view name;
        // Each case spoils one floating-point field, top-level or nested, with NaN or an infinity.
        // Encoding must throw JSONError rather than write it.
        void (*spoil)(OpportunityState&);
    };
    const Case cases[] = {
        { "source capture time",
            [](OpportunityState& s) { s.sources[1].captureStartUptime = notANumber; } },
        { "source date", [](OpportunityState& s) { s.sources[0].createdAt = infinity; } },
        { "cue expiry", [](OpportunityState& s) { s.cue->expiresAt = -infinity; } },
        { "asked cue time",
            [](OpportunityState& s) { (*s.questionHistory)[0].inputEndUptime = notANumber; } },
        { "timing sample",
            [](OpportunityState& s) { (*s.sessions)[0].timing->at(0).seconds = infinity; } },
        { "decision date", [](OpportunityState& s) { s.decisions[0].date = notANumber; } },
        { "validation review date",
            [](OpportunityState& s) { s.validation.reviewedAt = notANumber; } },
        { "quick pick time", [](OpportunityState& s) { s.quickPick->inputEndUptime = infinity; } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OpportunityState state = test::fullSampleState();
        c.spoil(state);
        EXPECT_THROW((void)encodeJSONText(state), JSONError);
    }
}

TEST(OpportunityStateJSON, LargeRecordRoundTrips)
{
    // The builder makes 500 sources and, with them, 25 proposals. The ASSERTs stop the test before
    // the round trip if the sample's shape changes.
    const OpportunityState state = test::sampleStateWithSources(500);
    ASSERT_EQ(state.sources.size(), 500u);
    ASSERT_EQ(state.proposals.size(), 25u);
    EXPECT_EQ(decodeJSONText<OpportunityState>(encodeJSONText(state)), state);
}
