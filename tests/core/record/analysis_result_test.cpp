/*
 * Checks that an AnalysisResult answer round-trips through JSON and needs both cueID and refs. It
 * also checks that a source revision given as a string instead of a number is refused.
 */
#include "core/record/analysis_result_json.h"

#include "tests/support/json_contract.h"

#include <gtest/gtest.h>

using namespace norvail;

TEST(AnalysisResultAnswerJSON, BothKeysRequired)
{
    const Json complete = parseJSON(
        R"({"cueID": "CUE-1", "refs": [{"id": "S1", "revision": 2, "quote": "the board"}]})");
    test::expectRoundTrip<AnalysisResult::Answer>(complete);
    test::expectRequiredKeys<AnalysisResult::Answer>(complete, { "cueID", "refs" });
    EXPECT_EQ(decodeJSON<AnalysisResult::Answer>(complete),
        (AnalysisResult::Answer { "CUE-1", { { "S1", 2, "the board" } } }));
    Json badRef = complete;
    badRef["refs"][0]["revision"] = "2";
    EXPECT_THROW((void)decodeJSON<AnalysisResult::Answer>(badRef), JSONError);
}
