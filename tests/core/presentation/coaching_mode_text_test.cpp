/*
 * Checks the lane line that names the reasoning effort of the fast and thinker lanes for each
 * provider and model ID.
 */
#include "core/presentation/coaching_mode_text.h"

#include <gtest/gtest.h>

using namespace norvail;

TEST(CoachingModeText, LaneLineFollowsProviderAndExactModel)
{
    // Only listed exact model IDs get specific efforts. Any other ID, and every Gemini model here,
    // falls back to the provider default for both lanes.
    const struct {
        AIProvider provider;
        const char* model;
        const char* line;
    } cases[] = {
        { AIProvider::gemini, "gemini-anything",
            "Fast lane: provider default · Thinker: provider default" },
        { AIProvider::anthropic, "claude-haiku-5-5", "Fast lane: Low · Thinker: Medium" },
        { AIProvider::anthropic, "claude-other",
            "Fast lane: provider default · Thinker: provider default" },
        { AIProvider::openAI, "gpt-6.1-terra", "Fast lane: no reasoning · Thinker: Medium" },
        { AIProvider::openAI, "gpt-6-luna", "Fast lane: no reasoning · Thinker: Medium" },
        // Model ids match exactly, letter case included.
        { AIProvider::openAI, "GPT-6-luna",
            "Fast lane: provider default · Thinker: provider default" },
    };
    // The model ID is streamed into the failure message to identify the case.
    for (const auto& c : cases)
        EXPECT_EQ(CoachingModeText::laneLine(c.provider, c.model), c.line) << c.model;
}
