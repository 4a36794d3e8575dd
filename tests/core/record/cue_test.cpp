/*
 * Tests the JSON form of a cue. A cue built with only its required fields writes exactly those ten
 * keys, and the optional fields round-trip when set. A null optional reads as absent. Decoding
 * refuses wrong types, values outside their tables and missing required keys.
 */
#include "core/record/cue_json.h"

#include <gtest/gtest.h>

using namespace norvail;

// Designated initialisers set only the ten fields that are always written; every other field keeps
// its default, which the tests treat as absent.
static Cue constructedCue()
{
    return Cue { .id = "CUE",
        .checkpoint = Checkpoint::commitment,
        .text = "Who else should see this?",
        .why = "No next step yet",
        .refs = { { "S1", 2, "next week" } },
        .generation = "GEN",
        .workingRevision = 5,
        .expiresAt = 800'000'120.5,
        .lifecycle = CueLifecycle::pinned,
        .deduplicationKey = "model-abc" };
}

TEST(CueJSON, ConstructedCueWritesTheTenRequiredKeysOnly)
{
    const Cue cue = constructedCue();
    EXPECT_EQ(encodeJSONText(cue),
        R"({"checkpoint":"commitment","deduplicationKey":"model-abc","expiresAt":800000120.5,"generation":"GEN","id":"CUE","lifecycle":"pinned","refs":[{"id":"S1","quote":"next week","revision":2}],"text":"Who else should see this?","why":"No next step yet","workingRevision":5})");
    EXPECT_EQ(decodeJSONText<Cue>(encodeJSONText(cue)), cue);
}

TEST(CueJSON, OptionalFieldsRoundTripAndNullReadsAbsent)
{
    Cue cue = constructedCue();
    cue.manual = false;
    cue.keptCount = 5;
    cue.inputEndUptime = 10.25;
    cue.candidateReadyUptime = 11.5;
    cue.inputFinalizedUptime = 10.75;
    cue.origin = CueOrigin::opening;
    const Json json = encodeJSON(cue);
    // The ten required keys plus the six optional ones set above give 16.
    EXPECT_EQ(json.size(), 16u);
    EXPECT_EQ(json["origin"], "opening");
    EXPECT_EQ(decodeJSON<Cue>(json), cue);

    Json nulls = json;
    for (const char* key : { "manual", "keptCount", "inputEndUptime", "candidateReadyUptime",
             "inputFinalizedUptime", "origin" })
        nulls[key] = nullptr;
    // Nulling all six optional keys decodes to the same cue as never setting them.
    EXPECT_EQ(decodeJSON<Cue>(nulls), constructedCue());
}

TEST(CueJSON, StrictReading)
{
    const Json base = encodeJSON(constructedCue());
    struct Case {
        std::string_view name, key;
        Json value;
    };
    // Each case swaps one value for one of the wrong type or outside its table. For example,
    // expiresAt must be a number, so an ISO date string is refused.
    const Case cases[] = {
        { "lifecycle outside its table", "lifecycle", "shown" },
        { "origin outside its table", "origin", "closing" },
        { "date as text", "expiresAt", "2026-03-01T10:00:00Z" },
        { "fractional kept count", "keptCount", 1.5 },
        { "manual as text", "manual", "true" },
        { "refs as object", "refs", Json::object() },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Json broken = base;
        broken[std::string(c.key)] = c.value;
        EXPECT_THROW((void)decodeJSON<Cue>(broken), JSONError);
    }
    // Removing any one of these required keys must fail decoding.
    for (const char* key : { "id", "why", "deduplicationKey", "workingRevision" }) {
        SCOPED_TRACE(key);
        Json missing = base;
        missing.erase(key);
        EXPECT_THROW((void)decodeJSON<Cue>(missing), JSONError);
    }
}
