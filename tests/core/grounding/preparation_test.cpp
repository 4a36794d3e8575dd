/*
 * Tests the preparation rules that check an opening question, a caution and a likely-fit line
 * against fixed preparation and name texts. It also tests when a saved prepare brief still counts
 * as current for an opportunity. A shared PrepareRules built from two texts serves the rule tests.
 * preparedState builds an opportunity that mixes counted and uncounted sources, and gives it a
 * brief whose source keys and name digest are computed from that same state, so the brief starts
 * current. Each later test copies that state, changes one input, and checks whether the brief
 * lapses, drops questions or stays current.
 */
#include "core/grounding/preparation_sources.h"
#include "core/grounding/prepare_rules.h"

#include "tests/support/sample_record.h"

#include <gtest/gtest.h>

namespace norvail {
namespace {

using test::claim;
using test::noteSource;
using test::ref;

// Every question made here has id "Q" and checkpoint pain. Leaving refs empty means the question
// is checked against the whole preparation text, not against a quote.
OpeningQuestion question(std::string text, std::string learns, std::vector<SourceRef> refs = {})
{
    return OpeningQuestion { "Q", Checkpoint::pain, std::move(text), std::move(learns),
        std::move(refs) };
}

// The first text is the preparation text and the second is the name text. The cases below pass
// only when numbers, places and calendar words such as "40", "Lisbon", "Monday" and "Acme" appear
// in one of these two texts.
const PrepareRules rules { "They process 40 invoices a week in Lisbon.\nThe Monday backlog hurts.",
    "Acme\nInvoice intake" };

TEST(PrepareRules, QuestionRule)
{
    struct Case {
        const char* name;
        OpeningQuestion asked;
        bool passes;
    };
    // Once a question has refs, its evidence narrows to the quoted words. "forty invoices" has no
    // "40", and "40 invoices" has no "Lisbon", so both fail even though the source text holds the
    // missing word. A month that appears only in learns fails too, so learns is checked as well as
    // the question text.
    const std::vector<Case> cases = {
        { "plain question", question("How do invoices arrive?", "The intake path"), true },
        { "question mark then spaces", question("How do invoices arrive?   ", "The intake path"),
            true },
        { "ends with a full stop", question("Tell me how invoices arrive.", "The intake path"),
            false },
        { "blank learns", question("How do invoices arrive?", "  "), false },
        { "number from the source text", question("Why 40 a week?", "Volume"), true },
        { "number nowhere", question("Why 45 a week?", "Volume"), false },
        { "number spelled out in its only quote",
            question("Why 40 invoices?", "Volume", { ref("N", 1, "forty invoices") }), false },
        { "number in its quote",
            question("Why 40 invoices?", "Volume", { ref("N", 1, "40 invoices") }), true },
        { "name from the name text", question("Does Acme track this?", "Tracking"), true },
        { "calendar word from the source", question("What happens on Monday?", "Backlog"), true },
        { "introduced place", question("Do you also work in Porto?", "Sites"), false },
        { "introduced month in learns", question("When is the peak?", "Whether March is busy"),
            false },
        { "quote narrows the evidence",
            question("Is Lisbon the only site?", "Sites", { ref("N", 1, "40 invoices") }), false },
    };
    for (const Case& c : cases)
        EXPECT_EQ(rules.question(c.asked), c.passes) << c.name;

    // Length counts characters of the untrimmed text, spaces included.
    const std::string base(297, 'a');
    // The 297 'a's plus "b?" make 299 characters, which passes.
    EXPECT_TRUE(rules.question(question(base + "b?", "x")));
    // The trailing space makes 300 characters, which still passes. This shows the upper bound
    // includes trailing spaces.
    EXPECT_TRUE(rules.question(question(base + "b? ", "x")));
    // 301 characters, one past the bound, so it is refused.
    EXPECT_FALSE(rules.question(question(base + "bc? ", "x")));
    // A learns text of 201 characters is refused even when the question itself is short.
    EXPECT_FALSE(rules.question(question("Why?", std::string(201, 'l'))));
}

TEST(PrepareRules, CautionAndFit)
{
    // A caution passes only when it is non-blank, its words come from the preparation text, and it
    // is shorter than 201 characters. "Friday" appears in neither text.
    EXPECT_TRUE(rules.caution("The Monday backlog"));
    EXPECT_FALSE(rules.caution("   "));
    EXPECT_FALSE(rules.caution("Friday deadlines"));
    EXPECT_FALSE(rules.caution(std::string(201, 'a')));

    struct Case {
        const char* name;
        LikelyFit fit;
        std::optional<std::string> profile;
        bool hasProfile;
        bool passes;
    };
    // Without a profile, only an unknown verdict with empty text passes. With a profile, a
    // non-unknown verdict needs non-empty text with no trailing space. When hasProfile is true but
    // no profile text is given, specifics go unchecked. When profile text is given, a named
    // specific such as "Bosch" must appear in it. 301 characters always fails.
    const std::vector<Case> cases = {
        { "no profile, unknown and empty", LikelyFit::unknown(), std::nullopt, false, true },
        { "no profile, strong", LikelyFit { FitVerdict::strong, "Good match" }, std::nullopt, false,
            false },
        { "no profile, unknown with text", LikelyFit { FitVerdict::unknown, "Hard to say" },
            std::nullopt, false, false },
        { "profile, strong and empty", LikelyFit { FitVerdict::strong, "" }, "OCR pipelines", true,
            false },
        { "profile, unknown and empty", LikelyFit::unknown(), "OCR pipelines", true, true },
        { "profile, trailing space", LikelyFit { FitVerdict::partial, "Some match " },
            "OCR pipelines", true, false },
        { "profile text not given", LikelyFit { FitVerdict::strong, "Built OCR for Zeiss" },
            std::nullopt, true, true },
        { "specific from the profile", LikelyFit { FitVerdict::strong, "Built OCR for Zeiss" },
            "OCR for Zeiss", true, true },
        { "specific nowhere", LikelyFit { FitVerdict::strong, "Built OCR for Bosch" },
            "OCR for Zeiss", true, false },
        { "too long", LikelyFit { FitVerdict::weak, std::string(301, 'a') }, std::nullopt, true,
            false },
    };
    for (const Case& c : cases)
        EXPECT_EQ(rules.fit(c.fit, c.profile, c.hasProfile), c.passes) << c.name;
}

// Builds a note source and switches its channel to imported, so it counts as a preparation source
// like a typed note.
Source imported(std::string id, std::string text, std::int64_t revision = 1)
{
    Source source = noteSource(std::move(id), std::move(text), revision);
    source.channel = Channel::imported;
    return source;
}

OpportunityState preparedState()
{
    Source conflict = noteSource("CONFLICT", "User conflict review: kept the older figure");
    Source spoken = test::speechSource("CALL-LINE", "We retype invoices", "CALL", 3);
    Source withSpeaker = noteSource("SPOKEN-NOTE", "A note with a speaker");
    withSpeaker.speaker = Speaker::consultant;
    Source foreign = imported("FOREIGN", "Other lead");
    foreign.opportunityID = "OPP-2";
    OpportunityState state
        = test::stateWithSources({ imported("B", "They process 40 invoices a week.", 10),
            noteSource("A", "The Monday backlog hurts."), conflict, spoken, withSpeaker, foreign,
            imported("B", "old", 2) });
    PrepareBrief brief;
    brief.id = "BRIEF";
    brief.opportunityID = state.id;
    brief.sourceKeys = preparationSourceKeys(state);
    brief.nameDigest = PrepareBrief::digest("Acme\nInvoice intake");
    // The first question cites B at revision 10, the latest kept revision. The second question has
    // no refs.
    brief.questions = { question("Why 40 a week?", "Volume", { ref("B", 10, "40 invoices") }),
        question("What about Monday?", "Backlog") };
    // Giving the second question its own id lets later tests tell which question survived
    // filtering.
    brief.questions[1].id = "Q2";
    brief.watchFor = { "The backlog" };
    state.prepareBrief = brief;
    return state;
}

TEST(PreparationSources, KeysTextAndMembership)
{
    const OpportunityState state = preparedState();
    // Keys take the form id@revision. B appears once, at its latest revision 10.
    EXPECT_EQ(preparationSourceKeys(state), (std::vector<std::string> { "A@1", "B@10" }));
    EXPECT_EQ(
        preparationText(state), "They process 40 invoices a week.\nThe Monday backlog hurts.");
    EXPECT_EQ(nameText(state), "Acme\nInvoice intake");

    // Keys sort as text: "1" (U+0031) comes before "@" (U+0040), and "10" before "9".
    const OpportunityState revised = test::stateWithSources({ imported("S", "x", 2),
        imported("S1", "y", 1), imported("T", "z", 9), imported("T1", "w", 10) });
    // In "S1@1" and "S@2", the second characters are '1' and '@', and '1' sorts first. Likewise
    // "T1@10" sorts before "T@9".
    EXPECT_EQ(preparationSourceKeys(revised),
        (std::vector<std::string> { "S1@1", "S@2", "T1@10", "T@9" }));
}

TEST(CurrentPrepareBrief, CurrentWhileItsInputsAreUnchanged)
{
    OpportunityState state = preparedState();
    ASSERT_TRUE(currentPrepareBrief(state).has_value());
    // While nothing has changed, the current brief equals the stored one exactly.
    EXPECT_EQ(*currentPrepareBrief(state), *state.prepareBrief);
    EXPECT_FALSE(prepareBriefIsStale(state));

    // A new typed note changes the keys; a conflict-review note does not.
    OpportunityState withNote = state;
    withNote.sources.push_back(noteSource("NEW", "Another note"));
    EXPECT_FALSE(currentPrepareBrief(withNote).has_value());
    EXPECT_TRUE(prepareBriefIsStale(withNote));
    OpportunityState withReview = state;
    withReview.sources.push_back(noteSource("REVIEW", "User conflict review: chose one"));
    EXPECT_TRUE(currentPrepareBrief(withReview).has_value());

    // Renaming makes it stale, renaming back current again.
    OpportunityState renamed = state;
    renamed.company = "Acme Ltd";
    EXPECT_TRUE(prepareBriefIsStale(renamed));
    renamed.company = "Acme";
    EXPECT_FALSE(prepareBriefIsStale(renamed));

    // A demo opportunity never yields a current brief, even with unchanged inputs.
    OpportunityState demo = state;
    demo.isDemo = true;
    EXPECT_FALSE(currentPrepareBrief(demo).has_value());

    OpportunityState noDigest = state;
    // A brief with an empty name digest is never treated as current.
    noDigest.prepareBrief->nameDigest.clear();
    EXPECT_FALSE(currentPrepareBrief(noDigest).has_value());

    // An opportunity with no brief at all is not reported as stale.
    EXPECT_FALSE(prepareBriefIsStale(test::stateWithSources({})));
}

TEST(CurrentPrepareBrief, QuestionsThatLapsedAreLeftOut)
{
    OpportunityState state = preparedState();
    // With these four quotes cited, the first question no longer holds. It is dropped, while Q2,
    // which cites nothing, stays and the brief remains current.
    state.prepareBrief->questions[0].refs = { ref("B", 10, "40 invoices"), ref("B", 10, "invoices"),
        ref("B", 10, "a week"), ref("B", 10, "They") };
    std::optional<PrepareBrief> current = currentPrepareBrief(state);
    ASSERT_TRUE(current.has_value());
    ASSERT_EQ(current->questions.size(), 1U);
    EXPECT_EQ(current->questions[0].id, "Q2");

    // A superseded claim on the cited revision: the premise is withdrawn.
    state = preparedState();
    // An accepted claim that cites the same B@10 quote is marked superseded. This withdraws the
    // first question without making the brief stale.
    state.accepted = { claim("OLD", Checkpoint::pain, { ref("B", 10, "40 invoices") }) };
    state.supersededClaimIDs = { "OLD" };
    current = currentPrepareBrief(state);
    ASSERT_TRUE(current.has_value());
    EXPECT_EQ(current->questions.size(), 1U);
    EXPECT_FALSE(prepareBriefIsStale(state));

    // Every question lapsed: still current, with no questions.
    state.prepareBrief->questions.pop_back();
    current = currentPrepareBrief(state);
    ASSERT_TRUE(current.has_value());
    EXPECT_TRUE(current->questions.empty());
    EXPECT_EQ(current->watchFor, state.prepareBrief->watchFor);
}

TEST(OpeningQuestionHolds, QuoteLengthAndPreparationSource)
{
    // 600 'w's followed by "x" make the source's 601-character text.
    const std::string long600(600, 'w');
    OpportunityState state = test::stateWithSources({ imported("LONG", long600 + "x") });
    state.company = "Acme";
    state.title = "Invoice intake";
    EXPECT_TRUE(openingQuestionHolds(
        state, question("What is it?", "Basics", { ref("LONG", 1, long600) })));
    // Quoting the whole 601-character source is still refused, so the limit is on quote length,
    // not on whether the quote is found.
    EXPECT_FALSE(openingQuestionHolds(
        state, question("What is it?", "Basics", { ref("LONG", 1, long600 + "x") })));

    // A cited call line is grounded but is not a preparation source.
    OpportunityState withCall = preparedState();
    // CALL-LINE is a speech source, which is not among the preparation keys, so a question citing
    // it fails.
    EXPECT_FALSE(openingQuestionHolds(withCall,
        question("Do you retype them?", "Manual work", { ref("CALL-LINE", 1, "retype") })));
}

TEST(CurrentPrepareBrief, ProfileMustMatchItsDigest)
{
    OpportunityState state = preparedState();
    EXPECT_TRUE(currentPrepareBrief(state, std::nullopt).has_value());
    EXPECT_TRUE(currentPrepareBrief(state, "").has_value());
    EXPECT_TRUE(currentPrepareBrief(state, " \n\t ").has_value());
    EXPECT_FALSE(currentPrepareBrief(state, "OCR pipelines").has_value());
    EXPECT_TRUE(prepareBriefIsStale(state, "OCR pipelines"));

    state.prepareBrief->profileDigest = PrepareBrief::profileDigestOf("OCR pipelines");
    // Surrounding spaces and line endings are ignored when the profile is matched against the
    // stored digest.
    EXPECT_TRUE(currentPrepareBrief(state, "  OCR pipelines\r\n").has_value());
    EXPECT_FALSE(currentPrepareBrief(state, std::nullopt).has_value());
    EXPECT_FALSE(currentPrepareBrief(state, "OCR pipelines and more").has_value());
    EXPECT_EQ(PrepareBrief::profileDigestOf(std::string(" \n")), std::nullopt);
}

} // namespace
} // namespace norvail
