/*
 * Tests the after-call presentation rules. They cover which proposals count as coming from the
 * lead, how citations are labelled, the five classification choices, how a recommendation review
 * fills a discovery record, export names and headings, the JSON export check, and the
 * recommendation card lines. proposalsFromTheLead is called both with a list of latest sources and
 * with a LatestSourceIndex built from the state, and the tests require both calls to give the same
 * result.
 */
#include "core/presentation/after_call_rules.h"

#include "core/record/record_field_key.h"
#include "tests/support/sample_record.h"

#include <gtest/gtest.h>

namespace norvail {
namespace {

using test::claim;
using test::noteSource;
using test::proposal;
using test::ref;
using test::speechSource;

// A lead-side meeting line on call "CALL" at time 1.0. A revision above 1 makes it a corrected
// line.
Source lead(std::string id, std::string text, std::int64_t revision = 1)
{
    return speechSource(
        std::move(id), std::move(text), "CALL", 1.0, Speaker::leadSide, Channel::meeting, revision);
}

// One proposalsFromTheLead case. citedRevision is the revision the claim's ref points at, and
// counted says whether the proposal should come back.
struct LeadCase {
    const char* name;
    Source line;
    std::int64_t citedRevision;
    ProposalOperation operation;
    bool counted;
};

TEST(ProposalsFromTheLead, CountsOnlyUncorrectedLeadLinesThatAreNotEchoes)
{
    Source noEchoFlag = lead("S1", "we lose hours");
    noEchoFlag.probableEcho.reset();
    Source echo = lead("S1", "we lose hours");
    echo.probableEcho = true;
    Source notEcho = lead("S1", "we lose hours");
    notEcho.probableEcho = false;
    // A line counts only when the lead side speaks it, its echo flag is false or absent, it is
    // still at revision 1, and the proposal adds a claim. A revision-2 line is refused even when
    // the claim cites revision 2.
    const LeadCase cases[] = {
        { "uncorrected lead line", notEcho, 1, ProposalOperation::add, true },
        { "absent echo flag", noEchoFlag, 1, ProposalOperation::add, true },
        { "corrected, cited at 1", lead("S1", "we lose hours", 2), 1, ProposalOperation::add,
            false },
        { "corrected, cited at 2", lead("S1", "we lose hours", 2), 2, ProposalOperation::add,
            false },
        { "note", noteSource("S1", "we lose hours"), 1, ProposalOperation::add, false },
        { "echo", echo, 1, ProposalOperation::add, false },
        { "consultant", speechSource("S1", "we lose hours", "CALL", 1.0, Speaker::consultant), 1,
            ProposalOperation::add, false },
        { "contest", notEcho, 1, ProposalOperation::contest, false },
    };
    for (const LeadCase& item : cases) {
        SCOPED_TRACE(item.name);
        OpportunityState state = test::stateWithSources({ item.line });
        const Proposal p = proposal("P1", item.operation,
            claim("C1", Checkpoint::pain, { ref("S1", item.citedRevision, "lose hours") }));
        state.proposals = { p };
        const auto result = proposalsFromTheLead(state, { p }, { item.line });
        EXPECT_EQ(result.size(), item.counted ? 1u : 0u);
        // The page asks the same through the state's index of latest lines.
        const LatestSourceIndex index(state);
        EXPECT_EQ(proposalsFromTheLead(state, { p }, index), result);
    }
}

TEST(ProposalsFromTheLead, SkipsUncitedClaimsAndOneBadCitation)
{
    const Source good = lead("S1", "we lose hours");
    const Source mine = speechSource("S2", "I see", "CALL", 2.0, Speaker::consultant);
    OpportunityState state = test::stateWithSources({ good, mine });
    // A claim with no refs is not counted.
    const Proposal uncited
        = proposal("P1", ProposalOperation::add, claim("C1", Checkpoint::pain, {}));
    // One ref to a consultant line drops the whole proposal, even though its other ref is a lead
    // line.
    const Proposal mixed = proposal("P2", ProposalOperation::add,
        claim("C2", Checkpoint::pain, { ref("S1", 1, "lose"), ref("S2", 1, "see") }));
    state.proposals = { uncited, mixed };
    EXPECT_TRUE(proposalsFromTheLead(state, state.proposals, { good, mine }).empty());
}

TEST(ProposalsFromTheLead, KeepsOnlyTheFirstOfOverlappingChains)
{
    const Source line = lead("S1", "we lose hours every week");
    OpportunityState state = test::stateWithSources({ line });
    state.accepted = { claim("A1", Checkpoint::pain, { ref("S1", 1, "lose hours") }) };
    // Both replace proposals target accepted claim A1. Only the first, in list order, is kept,
    // while the addition is unaffected.
    const Proposal first = proposal("P1", ProposalOperation::replace,
        claim("C1", Checkpoint::pain, { ref("S1", 1, "lose hours") }), "A1");
    const Proposal second = proposal("P2", ProposalOperation::replace,
        claim("C2", Checkpoint::pain, { ref("S1", 1, "every week") }), "A1");
    const Proposal addition = proposal(
        "P3", ProposalOperation::add, claim("C3", Checkpoint::workflow, { ref("S1", 1, "we") }));
    state.proposals = { first, second, addition };
    const auto result = proposalsFromTheLead(state, state.proposals, { line });
    ASSERT_EQ(result.size(), 2u);
    EXPECT_EQ(result[0].id, "P1");
    EXPECT_EQ(result[1].id, "P3");
    EXPECT_EQ(proposalsFromTheLead(state, state.proposals, LatestSourceIndex(state)), result);
}

TEST(LeadLines, AreDeclaredOnlyByALeadSideSpeaker)
{
    // True only once at least one source has a lead-side speaker; notes alone give false.
    EXPECT_FALSE(hasDeclaredLeadLines({}));
    EXPECT_FALSE(hasDeclaredLeadLines({ noteSource("N1", "note") }));
    EXPECT_TRUE(hasDeclaredLeadLines({ noteSource("N1", "note"), lead("S1", "hi") }));
}

TEST(CitationOrigin, NamesTheLabelQuoteAndEarlierRevision)
{
    const std::vector<Source> latest
        = { lead("S1", "we lose hours", 2), noteSource("N1", "x marks"), lead("S3", "fine") };
    struct Case {
        SourceRef cited;
        const char* expected;
    };
    // Lead speech is labelled "Them", notes "Note", and ids missing from latest "Source". Quotes
    // are trimmed and put in curly quotes, and a blank quote is left out. S1 is at revision 2 but
    // cited at 1, so "earlier revision 1" is added. The missing source shows no revision.
    const Case cases[] = {
        { ref("S1", 1, "we lose hours"),
            "Them \u00b7 \u201cwe lose hours\u201d \u00b7 earlier revision 1" },
        { ref("S3", 1, "  fine \n"),
            "Them \u00b7 \u201c"
            "fine\u201d" },
        { ref("N1", 1, "  "), "Note" },
        { ref("GONE", 4, "x"), "Source \u00b7 \u201cx\u201d" },
    };
    for (const Case& item : cases)
        EXPECT_EQ(citationOrigin(latest, item.cited), item.expected);
    // The help line names the source id and the cited revision, not the latest one.
    EXPECT_EQ(citationHelp(ref("S1", 1, "q")), "Source S1 \u00b7 revision 1");
}

TEST(Classification, OffersFiveChoicesAndLabelsTheClaim)
{
    // For the pain checkpoint the label reads "Problem". The bool says whether the classification
    // counts toward the checkpoint.
    const auto choices = classificationChoices(Checkpoint::pain);
    ASSERT_EQ(choices.size(), 5u);
    EXPECT_EQ(choices[0],
        (ClassificationChoice {
            "Said by the lead \u00b7 counts toward Problem", Attribution::customerReport, true }));
    EXPECT_EQ(choices[1],
        (ClassificationChoice {
            "Said by the lead \u00b7 needs more detail", Attribution::customerReport, false }));
    EXPECT_EQ(choices[2],
        (ClassificationChoice {
            "Seen in a record \u00b7 counts toward Problem", Attribution::observedRecord, true }));
    EXPECT_EQ(choices[3],
        (ClassificationChoice { "Your assumption", Attribution::sellerAssumption, false }));
    EXPECT_EQ(
        choices[4], (ClassificationChoice { "AI inference", Attribution::aiInference, false }));

    EXPECT_EQ(
        classificationLabel(claim("C", Checkpoint::pain, {}, Attribution::customerReport, true)),
        "Said by the lead \u00b7 counts toward Problem");
    // An unknown attribution that does not count reads as not yet classified.
    EXPECT_EQ(
        classificationLabel(claim("C", Checkpoint::workflow, {}, Attribution::unknown, false)),
        "Not yet classified \u00b7 needs validation");
}

TEST(RecommendationReview, WritesTheFiveFieldsWithTheRecommendationsRefs)
{
    Recommendation recommendation;
    recommendation.title = "Draft replies";
    recommendation.refs = { ref("S1", 1, "lose hours"), ref("S2", 1, "every week") };
    const RecommendationReview review { "Assist drafting", "Lead reviews", "", "" };

    // With no stored record, useCase comes from the recommendation title, and reviewedAt comes
    // from the last argument. assumptions keeps its "Proposed validation: " prefix even when the
    // validation text is empty. All five field keys cite the recommendation's refs.
    const DiscoveryRecord fresh = reviewedDiscoveryRecord(std::nullopt, recommendation, review, 42);
    EXPECT_EQ(fresh.useCase, "Draft replies");
    EXPECT_EQ(fresh.aiRole, "Assist drafting");
    EXPECT_EQ(fresh.assumptions, "Proposed validation: ");
    EXPECT_EQ(fresh.reviewedAt, 42);
    ASSERT_TRUE(fresh.fieldRefs);
    EXPECT_EQ(fresh.fieldRefs->size(), 5u);
    for (const auto& [key, refs] : *fresh.fieldRefs)
        EXPECT_EQ(refs, recommendation.refs) << key;

    DiscoveryRecord stored;
    stored.solutionSurface = "Embedded";
    stored.operatingRequirements = "On premises";
    stored.fieldRefs = std::map<std::string, std::vector<SourceRef>> {
        { std::string(RecordFieldKey::solutionSurface), { ref("S9", 1, "embedded") } },
    };
    // With a stored record, its solutionSurface, its operatingRequirements and the refs stored for
    // solutionSurface are kept. The humanReview key takes the recommendation's refs.
    const DiscoveryRecord kept = reviewedDiscoveryRecord(
        stored, recommendation, { "a", "b", "c", "check with two users" }, 7);
    EXPECT_EQ(kept.solutionSurface, "Embedded");
    EXPECT_EQ(kept.operatingRequirements, "On premises");
    EXPECT_EQ(kept.assumptions, "Proposed validation: check with two users");
    EXPECT_EQ(kept.fieldRefs->at(std::string(RecordFieldKey::solutionSurface)),
        (std::vector<SourceRef> { ref("S9", 1, "embedded") }));
    EXPECT_EQ(kept.fieldRefs->at(std::string(RecordFieldKey::humanReview)), recommendation.refs);
}

TEST(Exports, NamesHeadingsAndTheJsonCheck)
{
    struct Name {
        bool fictional, customerFacing, json;
        const char* expected;
    };
    // Names start with "Norvail-", insert "FICTIONAL-" for fictional data, use "customer-recap"
    // for customer-facing exports instead of "brief", and end in .json or .md.
    const Name names[] = {
        { false, false, false, "Norvail-brief.md" },
        { false, true, false, "Norvail-customer-recap.md" },
        { false, false, true, "Norvail-brief.json" },
        { true, false, false, "Norvail-FICTIONAL-brief.md" },
        { true, true, false, "Norvail-FICTIONAL-customer-recap.md" },
        { true, false, true, "Norvail-FICTIONAL-brief.json" },
    };
    for (const Name& name : names)
        EXPECT_EQ(defaultExportName(name.fictional, name.customerFacing, name.json), name.expected);

    EXPECT_EQ(exportHeading(true, false), "Review the customer recap.");
    EXPECT_EQ(exportHeading(false, false), "Review your export.");
    EXPECT_EQ(exportHeading(false, true), "Review the call notes.");

    // An object or an array passes. A scalar or broken text yields a refusal message, and the
    // message must not quote the text.
    EXPECT_FALSE(jsonExportRefusal("[]"));
    EXPECT_FALSE(jsonExportRefusal("{\"a\": 1}"));
    EXPECT_TRUE(jsonExportRefusal("42"));
    EXPECT_TRUE(jsonExportRefusal("\"secret words\""));
    const auto broken = jsonExportRefusal("{\"lead said\": secret");
    ASSERT_TRUE(broken);
    EXPECT_EQ(broken->find("secret"), std::string::npos);
}

TEST(RecommendationLines, ReadAsTheCardShowsThem)
{
    EXPECT_EQ(supportingSourceLine(ref("S1", 2, "we lose hours")),
        "\u201cwe lose hours\u201d \u00b7 S1 revision 2");
    EXPECT_EQ(
        alternativesLine({ "Templates", "Training" }), "Alternatives: Templates \u00b7 Training");
    EXPECT_EQ(recommendationScopeLine(true),
        "Sends finalized text from the saved brief, notes and transcripts in this opportunity, "
        "plus your expertise profile.");
    EXPECT_EQ(recommendationScopeLine(false),
        "Sends finalized text from the saved brief, notes and transcripts in this opportunity.");
    const std::vector<Claim> claims = { claim("A", Checkpoint::workflow, {}),
        claim("B", Checkpoint::pain, {}), claim("C", Checkpoint::pain, {}) };
    // Returns the first pain claim in list order, B rather than C, or nullptr when there is none.
    ASSERT_NE(firstPainClaim(claims), nullptr);
    EXPECT_EQ(firstPainClaim(claims)->id, "B");
    EXPECT_EQ(firstPainClaim({}), nullptr);
}

} // namespace
} // namespace norvail
