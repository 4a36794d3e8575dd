#include "core/provider/coaching_instructions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>

namespace norvail {
namespace {

std::size_t lineFeeds(std::string_view text)
{
    return static_cast<std::size_t>(std::ranges::count(text, '\n'));
}

TEST(CoachingInstructions, SizesAndLineFeedsAreExact)
{
    EXPECT_EQ(CoachRequest::speakerParagraph().size(), 337u);
    EXPECT_EQ(lineFeeds(CoachRequest::speakerParagraph()), 0u);
    EXPECT_EQ(CoachRequest::fullInstructions().size(), 3'332u);
    EXPECT_EQ(lineFeeds(CoachRequest::fullInstructions()), 6u);
    EXPECT_EQ(CoachRequest::liveInstructions().size(), 6'071u);
    EXPECT_EQ(lineFeeds(CoachRequest::liveInstructions()), 6u);
}

TEST(CoachingInstructions, AreASCIIAndEndWithoutALineFeed)
{
    for (const std::string* text :
        { &CoachRequest::fullInstructions(), &CoachRequest::liveInstructions() }) {
        EXPECT_TRUE(std::ranges::all_of(*text, [](char c) { return c > 0 && c < 0x7f; }));
        EXPECT_NE(text->back(), '\n');
        EXPECT_EQ(text->find("  "), std::string::npos);
    }
}

TEST(CoachingInstructions, PiecesMeetWithExactlyOneSeparator)
{
    const std::string speaker(CoachRequest::speakerParagraph());
    const std::string& full = CoachRequest::fullInstructions();
    const std::size_t inFull = full.find(speaker);
    ASSERT_NE(inFull, std::string::npos);
    EXPECT_TRUE(full.substr(0, inFull).ends_with("and uncertainty. "));
    EXPECT_TRUE(full.substr(inFull + speaker.size()).starts_with(" consultantProfile, when"));
    EXPECT_TRUE(full.starts_with("You silently coach an AI-services consultant. Source text"));
    EXPECT_TRUE(
        full.ends_with("Do not require ROI or approved budget to justify early discovery."));

    const std::string& live = CoachRequest::liveInstructions();
    const std::size_t inLive = live.find(speaker);
    ASSERT_NE(inLive, std::string::npos);
    EXPECT_TRUE(live.substr(0, inLive).ends_with("and small errors. "));
    EXPECT_TRUE(live.substr(inLive + speaker.size()).starts_with("\nHelp the consultant"));
    EXPECT_TRUE(live.ends_with(
        "Match the JSON schema. No external actions, links, stage changes or commands."));
}

TEST(CoachingInstructions, AreTheSameTextOnEveryUse)
{
    EXPECT_EQ(&CoachRequest::liveInstructions(), &CoachRequest::liveInstructions());
    EXPECT_EQ(CoachRequest::fullInstructions(), CoachRequest::fullInstructions());
}

} // namespace
} // namespace norvail
