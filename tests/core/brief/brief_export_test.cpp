/*
 * Tests the Markdown and JSON exports of an opportunity brief for the internal and customer
 * audiences, and checks that the Markdown reads back through the import preview. Two fixtures
 * drive the tests: an empty new opportunity and a reviewed one whose parts were chosen to hit each
 * filtering rule. Some tests compare the whole output text. Others search for fragments or inspect
 * parsed JSON keys. The reviewed fixture holds a line corrected to a second revision, a claim
 * resting on the seller's assumption, and discovery entries with per-entry citations.
 */
#include "core/brief/brief_import.h"
#include "core/brief/brief_json.h"
#include "core/brief/brief_markdown.h"

#include "core/json/json_coding.h"

#include "tests/support/fake_clock.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

using namespace norvail;

// Every source belongs to OPP-1, is finalized and has the same capture time. The speaker is set
// afterwards because makeSource takes no speaker.
static Source source(
    std::string id, std::int64_t revision, std::string text, Channel channel, Speaker speaker)
{
    Source out = makeSource("OPP-1", revision, std::move(text), channel, SourceFinality::finalized,
        799'000'000.0, std::move(id));
    out.speaker = speaker;
    return out;
}

// Each claim cites exactly one source reference.
static Claim claim(std::string id, Checkpoint checkpoint, std::string text, SourceRef ref,
    Attribution attribution, bool sufficient)
{
    return makeClaim(
        1, checkpoint, std::move(text), { std::move(ref) }, attribution, sufficient, std::move(id));
}

// The title holds a CRLF. The Markdown heading shows it as two spaces ("Invoice intake  review"),
// while the JSON keeps it as it is.
static OpportunityState newOpportunity()
{
    // Identifiers come from a sequential source, so repeated runs give identical output.
    test::SequentialIdentifierSource ids;
    return makeOpportunityState("OPP-1", "Acme Clinics", "Invoice intake\r\nreview",
        Language::english, /*isDemo=*/false, ids);
}

// A reviewed record with claims of several attributions, a corrected consultant line, a
// reviewed discovery record with per-entry citations and a reviewed validation record.
static OpportunityState reviewedOpportunity()
{
    OpportunityState state = newOpportunity();
    // S2 appears at revisions 1 and 2. Only revision 2 is cited, so the corrected revision 1 must
    // never show up in an export.
    state.sources = {
        source("S1", 1, "We retype every invoice by hand. It takes ten hours a week.",
            Channel::meeting, Speaker::leadSide),
        source("S2", 1, "So budget exists already?", Channel::microphone, Speaker::consultant),
        source("S2", 2, "So a budget exists already?", Channel::microphone, Speaker::consultant),
        source("S3", 1, "Odalys owns operations.", Channel::meeting, Speaker::leadSide),
    };
    const SourceRef byHand { "S1", 1, "We retype every invoice by hand." };
    const SourceRef tenHours { "S1", 1, "ten hours a week" };
    const SourceRef owns { "S3", 1, "Odalys owns operations." };
    const SourceRef budget { "S2", 2, "a budget exists" };
    // Both pain claims are marked insufficient, so Pain is "partial". Workflow and ownership each
    // have a sufficient claim and are "confirmed". C2 is the seller's assumption and is dropped
    // from the recap, so the recap's pain statement keeps only C3.
    state.accepted = {
        claim("C1", Checkpoint::workflow, "The team retypes invoices\nby hand", byHand,
            Attribution::customerReport, true),
        claim("C2", Checkpoint::pain, "Probably costly", tenHours, Attribution::sellerAssumption,
            false),
        claim("C3", Checkpoint::pain, "Ten hours a week lost", tenHours,
            Attribution::customerReport, false),
        claim("C4", Checkpoint::ownership, "Odalys owns operations", owns,
            Attribution::customerReport, true),
    };
    state.acceptedRevision = 4;
    // The decision cites only customer reports (C1, C3), so the recap needs no stage warning.
    // StageSupportWarningAndDemoLine swaps C3 for C2 to trigger one. This stage prints as "Stage 0
    // — Structured discovery" and as 0 in JSON.
    state.decisions = { StageDecision { Stage::validation, { "C1", "C3" },
        "opportunity-coach-qualification", 2, "Workflow and pain\nconfirmed", 799'000'100.0 } };
    // The newline in the budget value is flattened to a space in the Markdown but kept in the
    // JSON.
    state.profile = { { "Industry", "Clinics" }, { "Budget", "40k\nEUR" }, { "Region", "EU" } };

    DiscoveryRecord discovery;
    discovery.people
        = { { "p1", "Odalys", "Operations lead", "Joins the review" }, { "p2", "", "", "" } };
    discovery.nextSteps = { { "n1", "Workflow review", "Odalys", Agreement::agreed, "next Tuesday",
        "five examples" } };
    discovery.useCase = "Invoice intake";
    discovery.aiRole = "Drafts replies";
    discovery.humanReview = "Odalys reviews every draft";
    discovery.assumptions = "Budget exists";
    discovery.disposition = "Promising";
    discovery.openQuestions = std::vector<OpenQuestion> { { "q1", "Who signs?" } };
    discovery.reviewedAt = 799'000'200.0;
    // Keys name either a field or an entry ("people.p1"). aiRole and assumptions cite the
    // consultant's line. The recap therefore drops that source, empties aiRole's list and removes
    // the assumptions key. openQuestions.q1 has no citations at all.
    discovery.fieldRefs = std::map<std::string, std::vector<SourceRef>> {
        { "useCase", { byHand } },
        { "aiRole", { budget } },
        { "people.p1", { owns } },
        { "nextSteps.n1", { { "S3", 1, "Odalys" } } },
        { "assumptions", { budget } },
        { "openQuestions.q1", {} },
    };
    state.discovery = discovery;
    state.validation.scope = "Five fictional examples";
    state.validation.owner = "Odalys";
    state.validation.reviewedAt = 799'000'300.0;
    return state;
}

// The front-matter lines shared by every Markdown expectation. The revision line and rubric lines
// follow it in each test.
static const std::string frontMatter = "---\n"
                                       "format: opportunity-brief\n"
                                       "format_version: 1\n"
                                       "brief_id: OPP-1\n"
                                       "opportunity_id: OPP-1\n";

// With nothing accepted, all six checkpoints print "missing", the stage is the lead stage, and the
// Sources heading is empty. The only difference between audiences is the review notes that the
// internal brief adds.
TEST(BriefMarkdown, ANewOpportunityHasEverySectionEmpty)
{
    const std::string expected = frontMatter
        + "revision: 1\n"
          "rubric_id: opportunity-coach-qualification\n"
          "rubric_version: 2\n"
          "---\n"
          "# Acme Clinics — Invoice intake  review\n"
          "Reviewed discovery brief\n"
          "Accepted stage: Lead — Explore the interest\n"
          "\n"
          "## Profile\n"
          "Language: en\n"
          "\n"
          "## Workflow\nStatus: missing\n\n"
          "## Pain\nStatus: missing\n\n"
          "## Ownership\nStatus: missing\n\n"
          "## Plausible assistance\nStatus: missing\n\n"
          "## Business importance\nStatus: missing\n\n"
          "## Commitment\nStatus: missing\n"
          "\n"
          "## Sources\n";
    EXPECT_EQ(BriefFormat::markdown(newOpportunity(), BriefAudience::customer), expected);
    EXPECT_EQ(BriefFormat::markdown(newOpportunity(), BriefAudience::internal),
        expected
            + "\n## Review notes\nAccepted extraction does not independently verify a customer "
              "report or estimate. "
              "Unreviewed proposals and raw transcripts are excluded.\n");
}

// The internal brief and the customer recap of one reviewed opportunity: the same text but for
// what only the consultant sees (imported profile values, the seller's assumption, internal
// fields, open questions, the stage rationale, the consultant's own cited line, review notes).
TEST(BriefMarkdown, InternalBriefAndCustomerRecapOfAReviewedOpportunity)
{
    // Each text field is spliced into one template. The recap case leaves the internal-only ones
    // empty.
    struct Case {
        const char* name;
        BriefAudience audience;
        const char* profile;
        const char* pain;
        const char* aiSources;
        const char* internalSolution;
        const char* rationale;
        const char* budgetSource;
        const char* reviewNotes;
    };
    const Case cases[] = {
        { "internal", BriefAudience::internal,
            "Industry: Clinics (imported; verify provenance)\n"
            "Budget: 40k EUR (imported; verify provenance)\n",
            "Statement: Probably costly / Ten hours a week lost\nSources: S1@1, S1@1",
            " (Sources: S2@2)",
            "Internal assumptions: Budget exists (Sources: S2@2)\n"
            "Internal disposition: Promising\n\n"
            "## Open questions\n\n"
            "- Who signs?\n",
            "## Stage rationale\nWorkflow and pain confirmed\n\n", "- S2@2: a budget exists\n\n",
            "\n## Review notes\nAccepted extraction does not independently verify a customer "
            "report or estimate. Unreviewed proposals and raw transcripts are excluded.\n" },
        // The recap leaves out the seller's assumption and what cites the consultant's own line.
        { "customer recap", BriefAudience::customer, "",
            "Statement: Ten hours a week lost\nSources: S1@1", "", "", "", "", "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Named placeholders mark where the audiences differ. The empty line before each section
        // comes from the template, so an empty placeholder removes only its own text. S1@1 is
        // listed twice because two different quotes of it are cited.
        const std::string expected = frontMatter
            + fmt::format(R"(revision: 5
rubric_id: opportunity-coach-qualification
rubric_version: 2
---
# Acme Clinics — Invoice intake  review
Reviewed discovery brief
Accepted stage: Stage 0 — Structured discovery

## Profile
Language: en
{profile}
## Workflow
Status: confirmed
Statement: The team retypes invoices by hand
Sources: S1@1

## Pain
Status: partial
{pain}

## Ownership
Status: confirmed
Statement: Odalys owns operations
Sources: S3@1

## Plausible assistance
Status: missing

## Business importance
Status: missing

## Commitment
Status: missing

## People & ownership

- Odalys — Operations lead; Participation / access: Joins the review (Sources: S3@1)
- Name unknown — Role unknown

## Next steps

- Purpose: Workflow review; Owner: Odalys; Agreement: agreed; Original date wording: next Tuesday; Prerequisites: five examples (Sources: S3@1)

## Solution & value hypothesis
User-reviewed proposal; outcomes and implementation remain to be validated.
Use case: Invoice intake (Sources: S1@1)
AI assistance: Drafts replies{aiSources}
Human review: Odalys reviews every draft
{internalSolution}
## Validation & decision path
User-reviewed plan/findings; saving the record does not confirm a stage or a sale.
Scope / exclusions: Five fictional examples
Outcome owner: Odalys

{rationale}## Sources

- S1@1: We retype every invoice by hand.

- S1@1: ten hours a week

{budgetSource}- S3@1: Odalys

- S3@1: Odalys owns operations.
{reviewNotes})",
                fmt::arg("profile", c.profile), fmt::arg("pain", c.pain),
                fmt::arg("aiSources", c.aiSources),
                fmt::arg("internalSolution", c.internalSolution),
                fmt::arg("rationale", c.rationale), fmt::arg("budgetSource", c.budgetSource),
                fmt::arg("reviewNotes", c.reviewNotes));
        EXPECT_EQ(BriefFormat::markdown(reviewedOpportunity(), c.audience), expected);
    }
}

TEST(BriefMarkdown, StageSupportWarningAndDemoLine)
{
    // Putting C2, the seller's assumption, under the decision means the recap can no longer show
    // all of the decision's support.
    OpportunityState state = reviewedOpportunity();
    // The decision rests on the seller's assumption, which a recap leaves out.
    state.decisions.back().claimIDs = { "C1", "C2" };
    const std::string stageLines = "Accepted stage: Stage 0 — Structured discovery\n";
    const std::string internal = BriefFormat::markdown(state, BriefAudience::internal);
    const std::string recap = BriefFormat::markdown(state, BriefAudience::customer);
    // The internal brief shows no warning line because it keeps the assumption.
    EXPECT_NE(internal.find(stageLines + "\n## Profile\n"), std::string::npos);
    EXPECT_NE(
        recap.find(stageLines + "Stage support needs review.\n## Profile\n"), std::string::npos);

    // The demo flag adds a fictional line right under the heading, before the stage line.
    state.isDemo = true;
    EXPECT_NE(BriefFormat::markdown(state, BriefAudience::internal)
                  .find("\n# Acme Clinics — Invoice intake  review\n"
                        "FICTIONAL DEMO — simulated conversation, not customer evidence.\n"
                        "Accepted stage:"),
        std::string::npos);
}

TEST(BriefMarkdown, RecordsThatWereNeverReviewedOrLapsedStayOut)
{
    struct Case {
        const char* name;
        std::function<void(OpportunityState&)> edit;
        bool discoverySection;
        bool useCaseRow;
    };
    // A lapsed or unreviewed record loses the whole discovery section. A whole-record citation of
    // S2@1 counts as lapsed. An entry citation of S2@1 drops only that entry's row, and current
    // citations keep both.
    const Case cases[] = {
        { "not reviewed", [](OpportunityState& s) { s.discovery->reviewedAt.reset(); }, false,
            false },
        { "whole-record citation of a corrected line",
            [](OpportunityState& s) {
                s.discovery->fieldRefs.reset();
                s.discovery->sourceRefs = std::vector<SourceRef> { { "S2", 1, "budget exists" } };
            },
            false, false },
        { "entry citation of a corrected line",
            [](OpportunityState& s) {
                (*s.discovery->fieldRefs)["useCase"] = { { "S2", 1, "budget exists" } };
            },
            true, false },
        { "current citations", [](OpportunityState&) {}, true, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OpportunityState state = reviewedOpportunity();
        c.edit(state);
        const std::string brief = BriefFormat::markdown(state, BriefAudience::internal);
        EXPECT_EQ(
            brief.find("## Solution & value hypothesis") != std::string::npos, c.discoverySection);
        EXPECT_EQ(brief.find("\nUse case: Invoice intake") != std::string::npos, c.useCaseRow);
        // The corrected revision is never listed among the sources.
        EXPECT_EQ(brief.find("S2@1"), std::string::npos);
    }
}

// The preview keeps the "(imported; verify provenance)" tags it reads, turns them into one
// warning, and recovers the joined pain statement as a single text.
TEST(BriefMarkdown, ExportedStatementsReadBackThroughTheImport)
{
    const BriefPreview preview = BriefFormat::preview(
        BriefFormat::markdown(reviewedOpportunity(), BriefAudience::internal));
    EXPECT_EQ(preview.id, "OPP-1");
    EXPECT_EQ(preview.revision, 5);
    EXPECT_EQ(preview.opportunityID, "OPP-1");
    EXPECT_EQ(preview.statements,
        (std::map<Checkpoint, std::string> {
            { Checkpoint::workflow, "The team retypes invoices by hand" },
            { Checkpoint::pain, "Probably costly / Ten hours a week lost" },
            { Checkpoint::ownership, "Odalys owns operations" },
        }));
    EXPECT_EQ(preview.profile,
        (std::map<std::string, std::string> {
            { "Language", "en" },
            { "Industry", "Clinics (imported; verify provenance)" },
            { "Budget", "40k EUR (imported; verify provenance)" },
        }));
    EXPECT_EQ(preview.warnings,
        std::vector<std::string> {
            "Imported assessments are unverified until their provenance is reviewed." });
}

// Keys come out in alphabetical order. The stage is -1 when none has been accepted, and the raw
// CRLF in the title is escaped, not flattened.
TEST(BriefJSON, ANewOpportunity)
{
    const std::string expected = R"({
  "brief_id": "OPP-1",
  "claims": [],
  "company": "Acme Clinics",
  "fictional": false,
  "format": "opportunity-brief",
  "format_version": 1,
  "opportunity_id": "OPP-1",
  "profile": {},
  "profile_provenance": "Imported profile values are unverified.",
  "revision": 1,
  "rubric_id": "opportunity-coach-qualification",
  "rubric_version": 2,
  "sources": [],
  "stage": -1,
  "support_needs_review": false,
  "title": "Invoice intake\r\nreview"
})";
    EXPECT_EQ(BriefFormat::json(newOpportunity(), BriefAudience::internal), expected);
}

// The internal JSON keeps the raw profile values and all four claims. Each source appears once, at
// its cited revision, with its cited quotes joined by newlines in citation order.
TEST(BriefJSON, CarriesTheSameReviewedContentAsTheMarkdown)
{
    const Json internal
        = parseJSON(BriefFormat::json(reviewedOpportunity(), BriefAudience::internal));
    EXPECT_EQ(internal["revision"], 5);
    EXPECT_EQ(internal["stage"], 0);
    EXPECT_EQ(internal["stage_rationale"], "Workflow and pain\nconfirmed");
    EXPECT_EQ(internal["profile"],
        parseJSON(R"({"Budget": "40k\nEUR", "Industry": "Clinics", "Region": "EU"})"));
    EXPECT_EQ(internal["claims"].size(), 4u);
    EXPECT_EQ(internal["discovery"]["reviewedAt"], "2026-04-27T16:30:00Z");
    EXPECT_EQ(internal["validation"]["reviewedAt"], "2026-04-27T16:31:40Z");
    // Each cited source, latest revision, with nothing but its cited quotes as text.
    const Json& sources = internal["sources"];
    ASSERT_EQ(sources.size(), 3u);
    EXPECT_EQ(sources[0]["id"], "S1");
    EXPECT_EQ(sources[0]["text"], "We retype every invoice by hand.\nten hours a week");
    EXPECT_EQ(sources[0]["createdAt"], "2026-04-27T16:26:40Z");
    EXPECT_EQ(sources[1]["id"], "S2");
    EXPECT_EQ(sources[1]["revision"], 2);
    EXPECT_EQ(sources[1]["text"], "a budget exists");
    EXPECT_EQ(sources[2]["text"], "Odalys\nOdalys owns operations.");

    // The recap drops the stage rationale, the profile, C2 and the internal discovery fields. With
    // aiRole emptied and assumptions removed, S2 is no longer cited, which leaves two sources.
    const Json recap = parseJSON(BriefFormat::json(reviewedOpportunity(), BriefAudience::customer));
    EXPECT_FALSE(recap.contains("stage_rationale"));
    EXPECT_EQ(recap["profile"], Json::object());
    EXPECT_EQ(recap["claims"].size(), 3u);
    EXPECT_FALSE(recap["discovery"].contains("openQuestions"));
    EXPECT_FALSE(recap["discovery"].contains("disposition"));
    EXPECT_EQ(recap["discovery"]["fieldRefs"]["aiRole"], Json::array());
    EXPECT_FALSE(recap["discovery"]["fieldRefs"].contains("assumptions"));
    EXPECT_FALSE(recap["discovery"]["fieldRefs"].contains("openQuestions.q1"));
    ASSERT_EQ(recap["sources"].size(), 2u); // the consultant's line is no longer cited

    // Unreviewed discovery is left out of the JSON entirely, and the demo flag shows up as
    // "fictional".
    OpportunityState unreviewed = reviewedOpportunity();
    unreviewed.discovery->reviewedAt.reset();
    unreviewed.isDemo = true;
    const Json demo = parseJSON(BriefFormat::json(unreviewed, BriefAudience::internal));
    EXPECT_FALSE(demo.contains("discovery"));
    EXPECT_EQ(demo["fictional"], true);
}

TEST(BriefJSON, ASourceCitedOnlyAtAnOlderRevisionIsListedWithoutText)
{
    // Building the content first lets the test plant a reference whose revision is older than the
    // latest source it can match.
    BriefFormat::BriefContent content
        = BriefFormat::briefContent(newOpportunity(), BriefAudience::internal);
    content.latestSources
        = { source("S9", 3, "Third wording of the line.", Channel::meeting, Speaker::leadSide) };
    content.references = { { "S9", 2, "Second wording" } };
    const Json brief = parseJSON(BriefFormat::json(content));
    // The source is still listed, but at its latest revision 3 and with empty text, so no quote
    // from another revision is attached to it.
    ASSERT_EQ(brief["sources"].size(), 1u);
    EXPECT_EQ(brief["sources"][0]["revision"], 3);
    EXPECT_EQ(brief["sources"][0]["text"], "");
}

TEST(BriefJSON, ATimeThatIsNotFiniteFailsTheExport)
{
    OpportunityState state = reviewedOpportunity();
    // A NaN capture time cannot be written as a timestamp, so the whole export throws a JSONError
    // and yields nothing.
    state.sources[0].captureStartUptime = std::numeric_limits<double>::quiet_NaN();
    EXPECT_THROW((void)BriefFormat::json(state, BriefAudience::internal), JSONError);
}
