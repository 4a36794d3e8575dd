/*
 * Tests openingCue, which turns the first question of a record's current preparation brief that is
 * not retired into an opening cue, and cueVisibleToModel, which decides whether the shown cue may
 * go to a model request, given the set of source ids that request may see. openingAt sets a fixed
 * call start, the standard lifetime and a new sequential identifier source on each call, so every
 * cue it builds gets the first identifier. The table cases check which phases, flags, shown cues,
 * retired keys, coverage, profiles and newer notes make openingCue give nothing.
 */
#include "core/engine/opening_cue.h"

#include "core/grounding/preparation_sources.h"
#include "tests/support/fake_clock.h"
#include "tests/support/sample_coaching.h"
#include "tests/support/sample_preparation.h"
#include "tests/support/sample_record.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>

namespace norvail {
namespace {

// Fixed start, so expiry is exact: 800,000,000 plus the 120 added by openingCueLifetime gives
// 800,000,120.
constexpr Date callStart = 800'000'000.0;

std::optional<Cue> openingAt(
    const OpportunityState& state, std::optional<std::string> profile = std::nullopt)
{
    // A new source on each call, so repeated calls in one test all draw the same first identifier.
    test::SequentialIdentifierSource ids;
    return openingCue(state, profile, callStart, openingCueLifetime, ids);
}

TEST(OpeningCue, IsTheFirstQuestionOfTheCurrentBriefAsAnOpeningCue)
{
    const OpportunityState state = test::preparedState();
    const std::optional<Cue> cue = openingAt(state);
    ASSERT_TRUE(cue);
    // The first identifier that a new SequentialIdentifierSource hands out.
    EXPECT_EQ(cue->id, "00000000-0000-4000-8000-000000000001");
    EXPECT_EQ(cue->checkpoint, Checkpoint::workflow);
    EXPECT_EQ(cue->text, "How do invoices reach the ledger today?");
    EXPECT_EQ(cue->why, "The current workflow");
    EXPECT_TRUE(cue->refs.empty());
    EXPECT_EQ(cue->generation, test::sampleGeneration);
    // preparedState leaves the working revision at 0; the next test shows that the value is copied
    // from the state.
    EXPECT_EQ(cue->workingRevision, 0);
    EXPECT_EQ(cue->expiresAt, callStart + 120);
    EXPECT_EQ(cue->lifecycle, CueLifecycle::displayed);
    EXPECT_EQ(cue->deduplicationKey,
        ModelQuestion({ Checkpoint::workflow, "How do invoices reach the ledger today?", {}, {} })
            .deduplicationKey());
    // The key is the same as that of a model question with this checkpoint and text, and begins
    // with the checkpoint's prefix, so retiring either one retires both.
    EXPECT_EQ(cue->deduplicationKey.rfind("model-workflow-", 0), 0U);
    EXPECT_FALSE(cue->manual);
    // An opening cue carries no kept count and none of the timing fields.
    EXPECT_FALSE(cue->keptCount);
    EXPECT_FALSE(cue->inputEndUptime);
    EXPECT_FALSE(cue->candidateReadyUptime);
    EXPECT_FALSE(cue->inputFinalizedUptime);
    EXPECT_EQ(cue->origin, CueOrigin::opening);
}

TEST(OpeningCue, TakesTheWorkingRevisionOfTheRecord)
{
    OpportunityState state = test::preparedState();
    state.workingRevision = 7;
    const std::optional<Cue> cue = openingAt(state);
    ASSERT_TRUE(cue);
    EXPECT_EQ(cue->workingRevision, 7);
}

TEST(OpeningCue, NeedsAnActiveRealUnquietRecordWithoutAPinnedCue)
{
    struct Case {
        const char* name;
        ProcessingPhase phase;
        bool isDemo;
        bool quiet;
        std::optional<CueLifecycle> shown;
        bool gives;
    };
    // Only an active, non-demo, non-quiet record with no pinned cue gives a cue; a cue that is
    // only displayed or dismissed does not block it.
    const Case cases[] = {
        { "active", ProcessingPhase::active, false, false, std::nullopt, true },
        { "stopped", ProcessingPhase::stopped, false, false, std::nullopt, false },
        { "paused", ProcessingPhase::paused, false, false, std::nullopt, false },
        { "finalizing", ProcessingPhase::finalizing, false, false, std::nullopt, false },
        { "demo", ProcessingPhase::active, true, false, std::nullopt, false },
        { "quiet coaching", ProcessingPhase::active, false, true, std::nullopt, false },
        { "pinned cue shown", ProcessingPhase::active, false, false, CueLifecycle::pinned, false },
        { "displayed cue shown", ProcessingPhase::active, false, false, CueLifecycle::displayed,
            true },
        { "dismissed cue shown", ProcessingPhase::active, false, false, CueLifecycle::dismissed,
            true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OpportunityState state = test::preparedState(c.phase);
        state.isDemo = c.isDemo;
        state.quietCoaching = c.quiet;
        if (c.shown) {
            state.cue = test::cue("SHOWN", Checkpoint::pain, {}, "model-pain-shown");
            state.cue->lifecycle = *c.shown;
        }
        EXPECT_EQ(openingAt(state).has_value(), c.gives);
    }
}

TEST(OpeningCue, SkipsARetiredQuestion)
{
    OpportunityState state = test::preparedState();
    const std::optional<Cue> first = openingAt(state);
    ASSERT_TRUE(first);
    // Retiring the first question's key moves to the next question, which cites NOTE-1.
    state.retiredCueKeys.insert(first->deduplicationKey);
    const std::optional<Cue> second = openingAt(state);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->text, "What does retyping each invoice cost the team?");
    EXPECT_EQ(second->refs,
        (std::vector<SourceRef> { test::ref("NOTE-1", 1, test::preparationNoteText) }));

    const std::optional<Cue> secondAgain = openingAt(state);
    ASSERT_TRUE(secondAgain);
    // With both keys retired, no question is left to offer.
    state.retiredCueKeys.insert(secondAgain->deduplicationKey);
    EXPECT_FALSE(openingAt(state));
}

TEST(OpeningCue, CoverageSkipsOnlyAQuestionWithoutCitations)
{
    // Coverage first: its grounding note is a preparation source the brief must be built on.
    OpportunityState state = test::stateWithSources(test::preparationNotes());
    test::setCoverage(state, Checkpoint::workflow, Coverage::sufficient);
    test::setCoverage(state, Checkpoint::pain, Coverage::sufficient);
    state.phase = ProcessingPhase::active;
    state.prepareBrief = test::briefFor(state, test::sampleOpeningQuestions());

    // Both checkpoints are covered: the uncited workflow question is skipped, while the cited pain
    // question is still given.
    const std::optional<Cue> cue = openingAt(state);
    ASSERT_TRUE(cue);
    EXPECT_EQ(cue->checkpoint, Checkpoint::pain)
        << "the uncited workflow question is skipped, the cited one is not";
}

TEST(OpeningCue, ABriefOfAnotherProfileOrOfOldNotesGivesNone)
{
    OpportunityState state = test::preparedState();
    EXPECT_TRUE(openingAt(state));
    // A profile other than the one the brief was built with makes the brief unusable.
    EXPECT_FALSE(openingAt(state, std::string("I build document automation for finance teams.")));

    // A note added after the brief was prepared makes the brief out of date, so no cue is given.
    state.sources.push_back(test::noteSource("NOTE-3", "A new note after the preparation."));
    EXPECT_FALSE(openingAt(state));
}

TEST(OpeningCue, DrawsAnIdentifierOnlyWhenItBuildsACue)
{
    OpportunityState state = test::preparedState(ProcessingPhase::stopped);
    test::SequentialIdentifierSource ids;
    // A stopped record returns before drawing an identifier, so the active call below still gets
    // the first one.
    EXPECT_FALSE(openingCue(state, std::nullopt, callStart, openingCueLifetime, ids));
    state.phase = ProcessingPhase::active;
    const std::optional<Cue> cue
        = openingCue(state, std::nullopt, callStart, openingCueLifetime, ids);
    ASSERT_TRUE(cue);
    EXPECT_EQ(cue->id, "00000000-0000-4000-8000-000000000001");
}

TEST(CueVisibleToModel, ShowsACueOnlyToARequestThatMaySeeWhatItRestsOn)
{
    struct Case {
        const char* name;
        std::vector<SourceRef> refs;
        bool opening;
        std::set<std::string> allowed;
        bool visible;
    };
    const SourceRef lineRef = test::ref("LINE-1", 1, "forty invoices");
    // A plain cue is visible only if every source it cites is allowed; an opening cue is also
    // hidden when the only allowed id is a transcript line, and visible when a note is allowed.
    const Case cases[] = {
        { "plain cue, no citations, nothing allowed", {}, false, {}, true },
        { "plain cue citing, nothing allowed", { lineRef }, false, {}, false },
        { "plain cue citing an allowed line", { lineRef }, false, { "LINE-1" }, true },
        { "plain cue citing a line not allowed", { lineRef }, false, { "LINE-2" }, false },
        { "opening cue, only transcript allowed", {}, true, { "LINE-1" }, false },
        { "opening cue, a preparation note allowed", {}, true, { "NOTE-2" }, true },
        { "opening cue citing a note, nothing allowed", { test::ref("NOTE-1", 1, "forty") }, true,
            {}, false },
        { "opening cue citing an allowed note", { test::ref("NOTE-1", 1, "forty") }, true,
            { "NOTE-1" }, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OpportunityState state = test::preparedState();
        state.cue = test::cue("SHOWN", Checkpoint::pain, c.refs, "model-pain-shown");
        if (c.opening)
            state.cue->origin = CueOrigin::opening;
        const std::optional<Cue> visible = cueVisibleToModel(state, c.allowed);
        EXPECT_EQ(visible.has_value(), c.visible);
        if (visible) {
            // The visible cue is returned unchanged, equal to the shown cue.
            EXPECT_EQ(*visible, *state.cue);
        }
    }
}

TEST(CueVisibleToModel, NothingWithoutACue)
{
    // With no shown cue, even an allowed note gives nothing.
    EXPECT_FALSE(cueVisibleToModel(test::preparedState(), { "NOTE-1" }));
}

} // namespace
} // namespace norvail
