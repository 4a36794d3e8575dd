/*
 * Checks the quick-pick record's JSON contract: which keys are required or optional, and that a
 * pick with only its required fields writes exactly those keys and reads back equal.
 */
#include "core/record/quick_pick_json.h"

#include "tests/support/json_contract.h"

#include <gtest/gtest.h>

using namespace norvail;

TEST(QuickPickJSON, StrictReading)
{
    const Json complete = parseJSON(R"({
        "generation": "GEN", "newestSourceKey": "S4@1", "planID": "PLAN-1", "rewordDropped": true,
        "keepCueKey": "model-pain-1", "moveID": "m2",
        "question": {"checkpoint": "importance", "text": "Why now?", "refs": []},
        "deduplicationKey": "model-importance-2", "planStale": false, "retireCueKey": "local-pain-missing",
        "candidateReadyUptime": 101.5, "inputEndUptime": 100.25, "inputFinalizedUptime": 100.75
    })");
    test::expectRoundTrip<QuickPick>(complete);
    test::expectRequiredKeys<QuickPick>(complete, { "generation", "newestSourceKey", "planStale" });
    test::expectOptionalKeys<QuickPick>(complete,
        { "planID", "rewordDropped", "keepCueKey", "moveID", "question", "deduplicationKey",
            "retireCueKey", "candidateReadyUptime", "inputEndUptime", "inputFinalizedUptime" });
}

TEST(QuickPickJSON, ListeningPickWritesOnlyItsThreeRequiredKeys)
{
    QuickPick pick;
    pick.generation = "GEN";
    pick.newestSourceKey = "S1@2";
    pick.planStale = true;
    // Unset optional fields are omitted rather than written as null, and the keys come out in
    // alphabetical order.
    EXPECT_EQ(
        encodeJSONText(pick), R"({"generation":"GEN","newestSourceKey":"S1@2","planStale":true})");
    EXPECT_EQ(decodeJSONText<QuickPick>(encodeJSONText(pick)), pick);

    QuickPick stamped = pick;
    stamped.inputEndUptime = 3.0;
    // The uptime stamps take part in equality, so stamping a pick changes how it compares.
    EXPECT_NE(stamped, pick);
}
