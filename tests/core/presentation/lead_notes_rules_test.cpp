/*
 * Covers the leadnotes rules behind the lead notes view. They decide whether call notes say
 * anything, how many entries a limit shows and the line counting the rest, and the "Based on" help
 * built from quotes. They also set the pills and help content for interest and fit.
 */
#include "core/presentation/lead_notes_rules.h"

#include "tests/support/sample_record.h"

#include <gtest/gtest.h>

namespace norvail {
namespace {

using namespace leadnotes;

TEST(LeadNotesRules, HasContentIgnoresCitationsAlone)
{
    const std::vector<SourceRef> refs = { test::ref("S1", 1, "we lose orders") };
    CallNotes empty;
    EXPECT_FALSE(hasContent(empty));

    CallNotes unclear;
    unclear.interest = CallPlan::Interest { InterestLevel::unclear, {}, refs };
    unclear.fit = CallPlan::Fit { FitVerdict::unknown, {}, {}, refs };
    unclear.problem.refs = refs;
    // Citations, an unclear interest and an unknown fit with no entries still leave the notes
    // without content.
    EXPECT_FALSE(hasContent(unclear));

    // Each element sets one kind of content, and any one of them is enough, including a low
    // interest level with no signals.
    std::vector<CallNotes> telling(7);
    telling[0].leadProfile = { { "Bakery", refs } };
    telling[1].problem.confirmed = { "Orders lost" };
    telling[2].problem.suspected = { "Manual entry" };
    telling[3].interest = CallPlan::Interest { InterestLevel::unclear, { "asked price" }, {} };
    telling[4].interest = CallPlan::Interest { InterestLevel::low, {}, {} };
    telling[5].fit = CallPlan::Fit { FitVerdict::unknown, {}, { "no ERP skills" }, {} };
    telling[6].gaps = { "Who signs?" };
    for (std::size_t index = 0; index < telling.size(); ++index)
        EXPECT_TRUE(hasContent(telling[index])) << index;
}

TEST(LeadNotesRules, LimitShowsTheFirstEntriesAndCountsTheRest)
{
    // shownCount is the smaller of the total and the limit, or the total when there is no limit.
    // moreLine counts the remainder, here 5 − 3 = 2, and is absent when nothing is left over.
    EXPECT_EQ(shownCount(5, 3), 3u);
    EXPECT_EQ(moreLine(5, 3), "+2 more in the workspace");
    EXPECT_EQ(shownCount(5, std::nullopt), 5u);
    EXPECT_EQ(moreLine(5, std::nullopt), std::nullopt);
    EXPECT_EQ(shownCount(3, 3), 3u);
    EXPECT_EQ(moreLine(3, 3), std::nullopt);
    // A limit of zero shows nothing and puts all four entries in the more line.
    EXPECT_EQ(shownCount(4, 0), 0u);
    EXPECT_EQ(moreLine(4, 0), "+4 more in the workspace");
    EXPECT_EQ(moreLine(0, 0), std::nullopt);
}

TEST(LeadNotesRules, QuotesHelpSkipsEmptyQuotesAndKeepsRepeats)
{
    // With no non-empty quote, the help text is empty rather than a bare prefix.
    EXPECT_EQ(quotesHelp({}), "");
    EXPECT_EQ(quotesHelp({ test::ref("S1", 1, ""), test::ref("S2", 1, "") }), "");
    // Empty quotes are dropped, while a repeated quote keeps both of its places in order. Each
    // quote is wrapped in curly quotes and joined by a middle dot.
    EXPECT_EQ(quotesHelp({ test::ref("S1", 1, "a"), test::ref("S2", 1, ""), test::ref("S3", 1, "b"),
                  test::ref("S4", 1, "a") }),
        "Based on: \u201Ca\u201D \u00B7 \u201Cb\u201D \u00B7 \u201Ca\u201D");
    // Markup-looking quotes stay text; escaping is the view's concern.
    EXPECT_EQ(quotesHelp({ test::ref("S1", 1, "<b>refunds</b>") }),
        "Based on: \u201C<b>refunds</b>\u201D");
}

TEST(LeadNotesRules, PillsAndCanYouHelp)
{
    EXPECT_EQ(interestPill(InterestLevel::high).text, "High interest");
    EXPECT_EQ(interestPill(InterestLevel::some).tone, Tone::blue);
    EXPECT_EQ(interestPill(InterestLevel::low).tone, Tone::orange);
    EXPECT_EQ(interestPill(InterestLevel::unclear).text, "Interest unclear");
    EXPECT_EQ(fitPill(FitVerdict::strong).tone, Tone::green);
    EXPECT_EQ(fitPill(FitVerdict::partial).text, "Partial fit");
    EXPECT_EQ(fitPill(FitVerdict::weak).text, "Weak fit");
    EXPECT_EQ(fitPill(FitVerdict::unknown).text, "Fit unknown");

    const CallPlan::Fit silent = CallPlan::Fit::unknown();
    const CallPlan::Fit weak { FitVerdict::weak, {}, { "no ERP" }, {} };
    // With no fit, or an unknown fit and a false second argument, the help asks for expertise. An
    // unknown fit with true says not enough was said, and a fit with a verdict shows the fit
    // itself.
    EXPECT_EQ(helpContent(std::nullopt, false), HelpContent::addExpertise);
    EXPECT_EQ(helpContent(silent, false), HelpContent::addExpertise);
    EXPECT_EQ(helpContent(silent, true), HelpContent::notEnoughSaid);
    EXPECT_EQ(helpContent(weak, false), HelpContent::fit);
    EXPECT_EQ(helpText(HelpContent::addExpertise),
        "Add your expertise in Settings to see whether you can help.");
    EXPECT_EQ(helpText(HelpContent::notEnoughSaid),
        "Not enough said yet to compare their needs with your expertise.");
}

} // namespace
} // namespace norvail
