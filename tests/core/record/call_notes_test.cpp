/*
 * Checks the strict JSON reading of CallNotes and its equality rules. completeNotes supplies one
 * fully filled document. The contract helpers round-trip it and drop keys to see which are
 * required and which optional, while the equality test decodes reordered and altered copies of it.
 */
#include "core/record/call_notes_json.h"

#include "tests/support/json_contract.h"

#include <gtest/gtest.h>

using namespace norvail;

static Json completeNotes()
{
    return parseJSON(R"({
        "sessionID": "CALL-1", "updatedAt": 800000300,
        "leadProfile": [{"text": "Runs three clinics", "refs": [{"id": "S1", "revision": 1, "quote": "three clinics"}]}],
        "problem": {"suspected": [], "confirmed": ["Paper intake"], "refs": [{"id": "S2", "revision": 1, "quote": "paper"}]},
        "interest": {"level": "high", "signals": ["Asked for pricing"], "refs": [{"id": "S3", "revision": 1, "quote": "how much"}]},
        "fit": {"verdict": "unknown", "matches": [], "gaps": [], "refs": []},
        "gaps": ["Who approves spend?"],
        "reviewedRefs": [{"id": "S1", "revision": 1, "quote": "three clinics"}, {"id": "S2", "revision": 1, "quote": "paper"}]
    })");
}

TEST(CallNotesJSON, StrictReading)
{
    const Json complete = completeNotes();
    test::expectRoundTrip<CallNotes>(complete);
    test::expectRequiredKeys<CallNotes>(
        complete, { "sessionID", "updatedAt", "leadProfile", "problem", "gaps" });
    test::expectOptionalKeys<CallNotes>(complete, { "interest", "fit", "reviewedRefs" });
    Json badLevel = complete;
    // The interest level must be one of its known values, and medium is refused.
    badLevel["interest"]["level"] = "medium";
    EXPECT_THROW((void)decodeJSON<CallNotes>(badLevel), JSONError);
}

TEST(CallNotes, ReviewedRefsCompareAsASetAndAbsentDiffersFromEmpty)
{
    const CallNotes notes = decodeJSON<CallNotes>(completeNotes());
    Json reversed = completeNotes();
    // Swapping the two reviewed references leaves the decoded notes equal, since the refs compare
    // as a set.
    reversed["reviewedRefs"]
        = Json::array({ reversed["reviewedRefs"][1], reversed["reviewedRefs"][0] });
    EXPECT_EQ(decodeJSON<CallNotes>(reversed), notes);

    CallNotes none = notes;
    none.reviewedRefs.reset();
    CallNotes empty = notes;
    // An absent list and an empty one are unequal, and the empty one is still written as an empty
    // array.
    empty.reviewedRefs.emplace();
    EXPECT_NE(none, empty);
    EXPECT_EQ(encodeJSON(empty).at("reviewedRefs"), Json::array());
}
