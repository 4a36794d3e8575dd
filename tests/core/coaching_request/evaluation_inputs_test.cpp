/*
 * Tests EvaluationInputs, which builds plan and pick ReasoningInputs for a running call.
 * pendingPlanInput sends speech not yet in analyzedKeys along with its "id@revision" keys, one key
 * per piece for long lines split as "#0", "#1". With the refresh flag and nothing new, it instead
 * resends the newest run of speech that fits, with no keys. pendingPickInput needs a current plan
 * holding at least one move.
 */
#include "core/coaching_request/evaluation_inputs.h"

#include "tests/support/sample_coaching_input.h"
#include "tests/support/sample_record.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace norvail {
namespace {

// Allowing every source leaves the functions' own rules as the only filter.
std::set<std::string> allIDs(const OpportunityState& state)
{
    std::set<std::string> ids;
    for (const Source& source : state.sources)
        ids.insert(source.id);
    return ids;
}

std::vector<std::string> windowIDs(const ReasoningInput& input)
{
    std::vector<std::string> ids;
    for (const Source& source : input.window.sources)
        ids.push_back(source.id);
    return ids;
}

TEST(EvaluationPlanInput, NewTranscriptIsSentWhateverRefreshSays)
{
    // Nothing is analyzed yet, so both lines are new whichever way refresh is set.
    const OpportunityState state = test::runningCloudCall({ "One.", "Two." });
    for (const bool refresh : { false, true }) {
        const std::optional<ReasoningInput> input = EvaluationInputs::pendingPlanInput(
            state, allIDs(state), { "Shown" }, std::string("  Profile  "), refresh);
        ASSERT_TRUE(input);
        EXPECT_EQ(input->profile, ReasoningProfile::plan);
        EXPECT_FALSE(input->recap);
        EXPECT_EQ(windowIDs(*input), (std::vector<std::string> { "s1", "s2" }));
        EXPECT_EQ(input->window.keys, (std::vector<std::string> { "s1@1", "s2@1" }));
        EXPECT_EQ(input->recentlyShown, std::vector<std::string> { "Shown" });
        EXPECT_EQ(input->consultantProfile, "Profile");
        EXPECT_EQ(input->allowedIDs, allIDs(state));
        // Plan inputs carry no draft session.
        EXPECT_FALSE(input->draftSessionID);
    }
}

TEST(EvaluationPlanInput, RefreshRebuildsTheNewestUnbrokenRun)
{
    OpportunityState state = test::runningCloudCall({ "Old and short.", test::textOfLength(6'000),
        "Mid.", "An echo.", test::textOfLength(5'990), "Newest." });
    // Every key is already analyzed, and s2 and s5 are long enough to be keyed as two pieces each;
    // s4 is marked as an echo.
    state.sources[3].probableEcho = true;
    state.analyzedKeys = std::set<std::string> { "s1@1", "s2@1#0", "s2@1#1", "s3@1", "s4@1",
        "s5@1#0", "s5@1#1", "s6@1" };

    // Nothing is new and refresh is off, so no input is made.
    EXPECT_FALSE(EvaluationInputs::pendingPlanInput(state, allIDs(state), {}, std::nullopt, false));
    // Walking back from the newest line: 7 + 5,990 + 4 = 6,001 characters for s6, s5 and s3, with
    // echo s4 skipped. Adding s2's 6,000 gives 12,001. A profile of only whitespace becomes
    // nullopt.
    const std::optional<ReasoningInput> input
        = EvaluationInputs::pendingPlanInput(state, allIDs(state), {}, std::string(" \n "), true);
    ASSERT_TRUE(input);
    // s2 would overflow 12,000 characters and ends the walk, though s1 would still fit.
    EXPECT_EQ(windowIDs(*input), (std::vector<std::string> { "s3", "s5", "s6" }));
    // A refresh sends nothing new, so it hands back no keys to mark as analyzed.
    EXPECT_TRUE(input->window.keys.empty());
    EXPECT_EQ(input->consultantProfile, std::nullopt);

    // A single 12,001-character line, analyzed as four pieces, cannot fit in the 12,000-character
    // run, so even a refresh yields nothing.
    state = test::runningCloudCall({ test::textOfLength(12'001) });
    state.analyzedKeys = std::set<std::string> { "s1@1#0", "s1@1#1", "s1@1#2", "s1@1#3" };
    EXPECT_FALSE(EvaluationInputs::pendingPlanInput(state, allIDs(state), {}, std::nullopt, true));
}

TEST(EvaluationPickInput, NeedsACurrentPlanWithAMoveAndSpeech)
{
    OpportunityState state = test::runningCloudCall({ "One.", "Two." });
    // No plan yet, so no pick input.
    EXPECT_FALSE(EvaluationInputs::pendingPickInput(state, allIDs(state), {}));
    CallPlan plan;
    plan.id = "PLAN";
    plan.generation = test::sampleGeneration;
    plan.moves = { PlanMove { "m1", Checkpoint::pain, "What hurts?", "why", "now", {} } };
    state.callPlan = plan;
    const std::optional<ReasoningInput> input
        = EvaluationInputs::pendingPickInput(state, allIDs(state), { "Shown" });
    ASSERT_TRUE(input);
    EXPECT_EQ(input->profile, ReasoningProfile::pick);
    EXPECT_EQ(windowIDs(*input), (std::vector<std::string> { "s1", "s2" }));
    // Pick inputs send every allowed source without keys and without a consultant profile.
    EXPECT_TRUE(input->window.keys.empty());
    EXPECT_EQ(input->recentlyShown, std::vector<std::string> { "Shown" });
    EXPECT_FALSE(input->consultantProfile);
    // With no allowed ids there is nothing to answer, and no input is made.
    EXPECT_FALSE(EvaluationInputs::pendingPickInput(state, {}, {}));
}

} // namespace
} // namespace norvail
