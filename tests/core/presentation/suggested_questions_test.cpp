/*
 * Checks the suggested-questions rules. canSuggest needs every condition to pass, and the button
 * label switches to "again" once any of its three flags is set. citationHelp quotes only non-empty
 * quotes, in order, and each fit verdict has its pill text.
 */
#include "core/presentation/suggested_questions.h"

#include "tests/support/sample_record.h"

#include <gtest/gtest.h>

namespace norvail {
namespace {

TEST(SuggestedQuestions, CanSuggestNeedsEveryTestToPass)
{
    // Baseline that must pass; each row changes one field of a copy of it.
    const SuggestConditions open { .ready = true,
        .isDemo = false,
        .callEngaged = false,
        .cloudBusy = false,
        .evaluationRunning = false,
        .hasPreparationSources = true,
        .phase = ProcessingPhase::stopped };
    EXPECT_TRUE(canSuggest(open));

    const struct {
        const char* name;
        void (*change)(SuggestConditions&);
        bool allowed;
    } cases[] = {
        { "not ready", [](SuggestConditions& c) { c.ready = false; }, false },
        { "demo", [](SuggestConditions& c) { c.isDemo = true; }, false },
        { "call engaged", [](SuggestConditions& c) { c.callEngaged = true; }, false },
        { "cloud busy", [](SuggestConditions& c) { c.cloudBusy = true; }, false },
        { "evaluation", [](SuggestConditions& c) { c.evaluationRunning = true; }, false },
        { "no source", [](SuggestConditions& c) { c.hasPreparationSources = false; }, false },
        { "paused", [](SuggestConditions& c) { c.phase = ProcessingPhase::paused; }, false },
        { "finalizing", [](SuggestConditions& c) { c.phase = ProcessingPhase::finalizing; },
            false },
        { "active", [](SuggestConditions& c) { c.phase = ProcessingPhase::active; }, true },
    };
    for (const auto& row : cases) {
        SuggestConditions conditions = open;
        row.change(conditions);
        EXPECT_EQ(canSuggest(conditions), row.allowed) << row.name;
    }
}

TEST(SuggestedQuestions, ButtonSaysAgainOnceThereIsSomethingToRedo)
{
    // Any one of the three flags is enough for "Suggest again".
    EXPECT_EQ(suggestButtonLabel(false, false, false), "Suggest questions");
    EXPECT_EQ(suggestButtonLabel(true, false, false), "Suggest again");
    EXPECT_EQ(suggestButtonLabel(false, true, false), "Suggest again");
    EXPECT_EQ(suggestButtonLabel(false, false, true), "Suggest again");
}

TEST(SuggestedQuestions, CitationHelpQuotesNonEmptyQuotesInOrder)
{
    // With no quotes, or only empty ones, citationHelp returns nothing rather than an empty
    // string.
    EXPECT_FALSE(citationHelp({}));
    EXPECT_FALSE(citationHelp({ test::ref("S1", 1, ""), test::ref("S2", 1, "") }));
    // Empty quotes are skipped, order is kept, and straight quotes inside a quote are left as they
    // are.
    EXPECT_EQ(citationHelp({ test::ref("S1", 1, "A"), test::ref("S2", 1, ""),
                  test::ref("S3", 2, "B \"x\"") }),
        "From your brief: \u201CA\u201D · \u201CB \"x\"\u201D");
}

TEST(SuggestedQuestions, FitPillTexts)
{
    EXPECT_EQ(fitPillText(FitVerdict::strong), "Strong fit");
    EXPECT_EQ(fitPillText(FitVerdict::partial), "Partial fit");
    EXPECT_EQ(fitPillText(FitVerdict::weak), "Weak fit");
    EXPECT_EQ(fitPillText(FitVerdict::unknown), "Fit unknown");
}

} // namespace
} // namespace norvail
