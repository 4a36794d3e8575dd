#include "core/provider/reasoning_input.h"

#include "tests/support/fake_clock.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace norvail {
namespace {

ReasoningInput inputWithProfile(std::optional<std::string> profile)
{
    test::SequentialIdentifierSource ids;
    OpportunityState state
        = makeOpportunityState("opp-1", "Team", "Call", Language::spanish, false, ids);
    const Source source = makeSource(
        "opp-1", 1, "Revisamos 40 pedidos.", Channel::meeting, SourceFinality::finalized, 0, "s1");
    state.sources = { source };
    return ReasoningInput(state, AnalysisWindow { .sources = { source }, .keys = { "s1@1" } },
        { "s1" }, false, ReasoningProfile::live, { "first cue", "second cue" }, std::move(profile),
        std::nullopt);
}

TEST(ReasoningInput, StoresItsArgumentsAndCleansTheExpertiseProfile)
{
    const ReasoningInput input = inputWithProfile(" \r\nI build intake tools.\r\n\t");
    EXPECT_EQ(input.consultantProfile, "I build intake tools.");
    EXPECT_EQ(input.state.id, "opp-1");
    EXPECT_EQ(input.window.keys, std::vector<std::string> { "s1@1" });
    EXPECT_EQ(input.allowedIDs, std::set<std::string> { "s1" });
    EXPECT_EQ(input.profile, ReasoningProfile::live);
    EXPECT_EQ(input.recentlyShown, (std::vector<std::string> { "first cue", "second cue" }));
    EXPECT_FALSE(input.recap);
    EXPECT_EQ(input.draftSessionID, std::nullopt);
}

TEST(ReasoningInput, AProfileWithNothingLeftAfterCleaningIsAbsent)
{
    EXPECT_EQ(inputWithProfile(" \t\r\n\x01\x7f \u3000").consultantProfile, std::nullopt);
    EXPECT_EQ(inputWithProfile(std::string()).consultantProfile, std::nullopt);
    EXPECT_EQ(inputWithProfile(std::nullopt).consultantProfile, std::nullopt);
}

} // namespace
} // namespace norvail
