/*
 * These tests feed raw brief text to BriefFormat::preview and check either the BriefPreview it
 * returns or the kind of EngineError it throws. Text without front matter gets a "note-" identity
 * built from its content and revision 1. Front matter between two "---" lines can set the
 * identity, revision, opportunity and rubric. "##" headings pick the profile or a checkpoint, and
 * "Statement:" lines under a checkpoint become its statement. Every preview's warnings start with
 * the same opening sentence, and the refusal cases pin down the order in which the checks run.
 */
#include "core/brief/brief_import.h"

#include "core/record/engine_error.h"

#include <gtest/gtest.h>

#include <string>

using namespace norvail;

// Expected as the first warning of every preview, so each expected warning list below begins with
// it.
static const std::string opening
    = "Imported assessments are unverified until their provenance is reviewed.";

// Passes only when preview throws an EngineError of the given kind. A successful read records a
// failure and the test goes on, and any other exception type escapes to gtest.
static void expectRefused(const std::string& text, EngineError::Kind kind)
{
    try {
        (void)BriefFormat::preview(text);
        ADD_FAILURE() << "the brief was read";
    } catch (const EngineError& error) {
        // The streamed name makes a mismatch report show the kind that was thrown.
        EXPECT_EQ(error.kind(), kind) << name(error.kind());
    }
}

TEST(BriefImport, PlainNotesGetADigestIdentityThatIgnoresLineEnds)
{
    const BriefPreview notes
        = BriefFormat::preview("Acme runs 40 clinics.\nThey retype invoices.\n");
    // The identity is "note-" followed by a digest of the text. The digest value is pinned here as
    // it stands.
    EXPECT_EQ(notes.id, "note-2d3ccd3d92b6e2c5");
    EXPECT_EQ(notes.revision, 1);
    EXPECT_EQ(notes.opportunityID, std::nullopt);
    EXPECT_EQ(notes.warnings, std::vector<std::string> { opening });
    // With no front matter the body is kept whole, and the revision falls back to 1.
    EXPECT_EQ(notes.original, "Acme runs 40 clinics.\nThey retype invoices.\n");
    // The source identity joins "brief-", the id and the revision with hyphens.
    EXPECT_EQ(notes.sourceID(), "brief-note-2d3ccd3d92b6e2c5-1");

    const BriefPreview crlf
        = BriefFormat::preview("Acme runs 40 clinics.\r\nThey retype invoices.\r\n");
    // CRLF input must give the same identity and an original with LF line ends, so line ends are
    // made uniform before the digest is taken and before the text is stored.
    EXPECT_EQ(crlf.id, notes.id);
    EXPECT_EQ(crlf.original, notes.original);

    // A decomposed accent is read as the composed one it equals.
    EXPECT_EQ(BriefFormat::preview("Cafe\xCC\x81 notes").id, "note-5e7a36923d775ea8");
}

TEST(BriefImport, ReadsFrontMatterSectionsAndStatements)
{
    // Traced against the expectations below: "+3" is an accepted revision, the quotes around the
    // id are stripped, and unknown keys such as owner are dropped. Only Industry and Language are
    // kept from the profile. Statements before any section or under the profile are ignored. A
    // later statement replaces an earlier one and is trimmed. "##Commitment" with no space is not
    // a heading, so its statement stays under assistance. An empty statement adds nothing, and
    // "Status: Confirmed" is refused because of its case.
    const std::string text = "---\n"
                             "format: opportunity-brief\n"
                             "format_version: 1\n"
                             "brief_id: \"acme-brief\"\n"
                             "opportunity_id: OPP-7\n"
                             "revision: +3\n"
                             "rubric_id: opportunity-coach-qualification\n"
                             "rubric_version: 2\n"
                             "owner: ignored\n"
                             "---\n"
                             "# Acme — Intake\n"
                             "Statement: before any section\n"
                             "## Profile\n"
                             "Language: en\n"
                             "Industry: Clinics (imported; verify provenance)\n"
                             "Region: ignored\n"
                             "Statement: under the profile\n"
                             "\n"
                             "## Pain\n"
                             "Status: partial\n"
                             "Statement: first pain\n"
                             "Statement:   second pain  \n"
                             "Sources: S1@1\n"
                             "## plausible assistance\n"
                             "Statement: drafts with review\n"
                             "##Commitment\n"
                             "Statement: still assistance\n"
                             "## Business Importance\n"
                             "Status: Confirmed\n"
                             "Statement:\n"
                             "### Notes\n"
                             "- Status: later: with colons\n";
    const BriefPreview brief = BriefFormat::preview(text);
    EXPECT_EQ(brief.id, "acme-brief");
    EXPECT_EQ(brief.revision, 3);
    EXPECT_EQ(brief.opportunityID, "OPP-7");
    // Region is absent, so only some profile keys are kept.
    EXPECT_EQ(brief.profile,
        (std::map<std::string, std::string> {
            { "Industry", "Clinics (imported; verify provenance)" }, { "Language", "en" } }));
    // Business importance has no entry, because its only statement is empty.
    EXPECT_EQ(brief.statements,
        (std::map<Checkpoint, std::string> {
            { Checkpoint::pain, "second pain" },
            { Checkpoint::assistance, "still assistance" },
        }));
    // "partial" raises no warning but "Confirmed" does, and the bulleted "- Status:" line raises
    // none.
    EXPECT_EQ(brief.warnings,
        (std::vector<std::string> { opening, "Unrecognized checkpoint status: Confirmed" }));
    // Here the original includes the front matter, not just the body.
    EXPECT_EQ(brief.original, text);
}

TEST(BriefImport, ColonSplittingAndFrontMatterKeys)
{
    // A named input and the identity it should produce. An empty expectedID means only the "note-"
    // prefix is checked.
    struct Case {
        const char* name;
        std::string text;
        std::string expectedID;
    };
    // A bare empty value falls back to the digest, while an empty quoted value is refused (see
    // RefusalsInTheirOrder). In the last case, runs of quotes at both ends are all removed and the
    // inner quote stays.
    const Case cases[] = {
        { "a space before the colon makes another key", "---\nbrief_id : spaced\n---\nbody\n",
            "note-89d23d62b7e7e77f" },
        { "nothing after the colon leaves the digest", "---\nbrief_id:\n---\nx\n", "" },
        { "leading colons are passed over", "---\n::brief_id: lead\n---\n", "lead" },
        { "later colons stay in the value", "---\nbrief_id: a:b::c\n---\n", "a:b::c" },
        { "a later entry replaces an earlier one", "---\nbrief_id: one\nbrief_id: two\n---\n",
            "two" },
        { "quotes are removed from both ends only", "---\nbrief_id: \"\"say \"hi\"\"\n---\n",
            "say \"hi" },
    };
    for (const Case& c : cases) {
        // Names the failing case in any message from this loop iteration.
        SCOPED_TRACE(c.name);
        const BriefPreview brief = BriefFormat::preview(c.text);
        if (c.expectedID.empty())
            EXPECT_TRUE(brief.id.starts_with("note-"));
        else
            EXPECT_EQ(brief.id, c.expectedID);
    }
    // Three hyphens after a space do not open front matter: the line is body text.
    const BriefPreview spaced = BriefFormat::preview(" ---\nbrief_id: x\n");
    // The whole text, including the " ---" line, is treated as body, so the identity is a digest.
    EXPECT_EQ(spaced.id, "note-6b5f815fb60390b6");
}

TEST(BriefImport, StatusWarningsAndLegacyRubric)
{
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::string> extraWarnings;
    };
    // The legacy warning appears whenever a rubric_id is given that is not the current rubric at
    // version 2; a quoted "2" counts as version 2. Status lines are checked even before any
    // heading, case-sensitively, and their warnings keep the text's order.
    const Case cases[] = {
        { "rubric without version", "---\nrubric_id: opportunity-coach-qualification\n---\n",
            { "Legacy rubric: stage labels require reassessment." } },
        { "older rubric version",
            "---\nrubric_id: opportunity-coach-qualification\nrubric_version: 1\n---\n",
            { "Legacy rubric: stage labels require reassessment." } },
        { "other rubric", "---\nrubric_id: meddic\nrubric_version: 2\n---\n",
            { "Legacy rubric: stage labels require reassessment." } },
        { "no rubric", "---\nformat: opportunity-brief\n---\n", {} },
        { "current rubric",
            "---\nrubric_id: opportunity-coach-qualification\nrubric_version: \"2\"\n---\n", {} },
        { "status anywhere, in order", "Status: done\n## Pain\nStatus: missing\nStatus: MISSING\n",
            { "Unrecognized checkpoint status: done", "Unrecognized checkpoint status: MISSING" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The opening warning always comes first, followed by the case's own warnings.
        std::vector<std::string> expected = { opening };
        expected.insert(expected.end(), c.extraWarnings.begin(), c.extraWarnings.end());
        EXPECT_EQ(BriefFormat::preview(c.text).warnings, expected);
    }
}

TEST(BriefImport, RefusalsInTheirOrder)
{
    using Kind = EngineError::Kind;
    struct Case {
        const char* name;
        std::string text;
        Kind kind;
    };
    // The last case shows that the size limit is checked before the format, since a wrong format
    // alone would be unsupportedSchema. The revision must be a positive integer with at most one
    // sign that fits in 64 bits.
    const Case cases[] = {
        { "empty", "", Kind::invalidImport },
        { "white space and line breaks only", " \n\t\r\n\u2003\n", Kind::invalidImport },
        { "front matter never closed", "---\nbrief_id: open\n", Kind::invalidImport },
        { "other format", "---\nformat: opportunity-recap\n---\n", Kind::unsupportedSchema },
        { "other format version", "---\nformat_version: 2\n---\n", Kind::unsupportedSchema },
        { "empty quoted id", "---\nbrief_id: \"\"\n---\n", Kind::invalidImport },
        { "id of 129 characters", "---\nbrief_id: " + std::string(129, 'a') + "\n---\n",
            Kind::invalidImport },
        { "revision 0", "---\nrevision: 0\n---\n", Kind::invalidImport },
        { "revision -2", "---\nrevision: -2\n---\n", Kind::invalidImport },
        { "revision in words", "---\nrevision: three\n---\n", Kind::invalidImport },
        { "revision with two signs", "---\nrevision: +-3\n---\n", Kind::invalidImport },
        { "revision past 64 bits", "---\nrevision: 99999999999999999999\n---\n",
            Kind::invalidImport },
        { "over-long text with a wrong format", "---\nformat: x\n---\n" + std::string(262'144, 'a'),
            Kind::invalidImport },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectRefused(c.text, c.kind);
    }
}

TEST(BriefImport, LimitsHoldAtTheEdge)
{
    std::string text = "---\nbrief_id: edge\n---\n";
    // Pads the whole text, front matter included, to exactly 262,144 bytes, which is still
    // accepted; one more byte is refused.
    text.resize(262'144, 'a');
    EXPECT_EQ(BriefFormat::preview(text).id, "edge");
    text.push_back('a');
    expectRefused(text, EngineError::Kind::invalidImport);

    // 128 flags of two code points each are 128 characters.
    std::string flags;
    // The id limit counts user-perceived characters, not code points or bytes. 128 flags pass, and
    // one added "x" makes 129 and is refused.
    for (int i = 0; i < 128; ++i)
        flags += "\U0001F1EA\U0001F1F8";
    EXPECT_EQ(BriefFormat::preview("---\nbrief_id: " + flags + "\n---\n").id, flags);
    expectRefused("---\nbrief_id: " + flags + "x\n---\n", EngineError::Kind::invalidImport);
}
