/*
 * Checks the record view's small display rules. The stage line names the current stage and either
 * its prompt, the stage a draft suggests, or a review warning. Coverage values map to marks and
 * words, and only sufficient coverage counts toward clarity. The learning list shows the last
 * three claims and marks each confirmed only against an accepted copy at the same revision. A
 * separate set of cases covers when the replay buttons are enabled.
 */
#include "core/presentation/record_view_rules.h"

#include "tests/support/sample_record.h"

#include <gtest/gtest.h>

namespace norvail {
namespace {

using namespace recordview;

TEST(RecordViewRules, StageLine)
{
    // With equal stages the line shows the stage's prompt. A differing suggestion is named
    // instead, and the true flag replaces it with a review warning.
    EXPECT_EQ(stageLine(Stage::lead, Stage::lead, false), "Lead \u00B7 Explore the interest");
    EXPECT_EQ(stageLine(Stage::jointWork, Stage::validationAgreed, false),
        "Stage 1 \u00B7 Draft suggests Stage 2");
    EXPECT_EQ(stageLine(Stage::validationAgreed, Stage::validation, false),
        "Stage 2 \u00B7 Draft suggests Stage 0");
    EXPECT_EQ(stageLine(Stage::jointWork, Stage::decisionReady, true),
        "Stage 1 \u00B7 Support needs review");
}

TEST(RecordViewRules, CoverageMarksWordsAndCount)
{
    EXPECT_EQ(coverageMark(Coverage::missing), CoverageMark::dotted);
    EXPECT_EQ(coverageMark(Coverage::partial), CoverageMark::dotted);
    EXPECT_EQ(coverageMark(Coverage::sufficient), CoverageMark::checkFilled);
    EXPECT_EQ(coverageMark(Coverage::disputed), CoverageMark::exclamation);
    EXPECT_EQ(coverageWord(Coverage::missing), "Missing");
    EXPECT_EQ(coverageWord(Coverage::disputed), "Disputed");

    const Coverage coverages[] = { Coverage::sufficient, Coverage::partial, Coverage::disputed,
        Coverage::sufficient, Coverage::missing, Coverage::missing };
    // Only sufficient entries count: 2 of these 6, with partial, disputed and missing ignored.
    EXPECT_EQ(clarityCount(coverages), 2);
}

TEST(RecordViewRules, LearningListShowsTheLastThreeAndTheirStatus)
{
    std::vector<Claim> claims;
    for (int index = 0; index < 5; ++index)
        claims.push_back(
            test::claim("C" + std::to_string(index), Checkpoint::pain, { test::ref("S", 1, "q") }));
    // The last three claims are kept in their original order (C2, C3, C4); shorter lists come back
    // whole and an empty list stays empty.
    const std::span<const Claim> shown = shownClaims(claims);
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[0].id, "C2");
    EXPECT_EQ(shown[2].id, "C4");
    EXPECT_EQ(shownClaims(std::vector<Claim>(claims.begin(), claims.begin() + 2)).size(), 2u);
    EXPECT_TRUE(shownClaims({}).empty());

    // The accepted copy is one revision ahead, so the original claim no longer matches it and
    // reads as not yet confirmed.
    Claim revised = claims[1];
    revised.revision += 1;
    const std::vector<Claim> accepted = { claims[0], revised };
    EXPECT_EQ(claimLine(claims[0], accepted), "Problem \u00B7 Confirmed");
    EXPECT_EQ(claimLine(claims[1], accepted), "Problem \u00B7 Not yet confirmed");
}

TEST(RecordViewRules, ReplayButtons)
{
    // Play is enabled only when the first argument is true and the second is at most 7. Step is
    // disabled whenever the third argument is true.
    EXPECT_TRUE(replayPlayEnabled(true, 0));
    EXPECT_TRUE(replayPlayEnabled(true, 7));
    EXPECT_FALSE(replayPlayEnabled(true, 8));
    EXPECT_FALSE(replayPlayEnabled(false, 3));
    EXPECT_TRUE(replayStepEnabled(true, 3, false));
    EXPECT_FALSE(replayStepEnabled(true, 3, true));
}

} // namespace
} // namespace norvail
