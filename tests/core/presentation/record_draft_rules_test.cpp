/*
 * Checks the rules behind the draft review page. They decide which draft items count as the lead's
 * own words and when an incoming item would overwrite wording the consultant typed. They also
 * cover titles, next-step details and quote help, the grouping of fields, the edit length limit,
 * and the confirmation lines with their cost rounding. The item and nextStep helpers build minimal
 * items whose default citation is S1 at revision 1, which the first case list treats as a current
 * lead line. The lead check is exercised through a plain source list, a LatestSourceIndex built
 * from an OpportunityState, and a single-item form, and all three must agree.
 */
#include "core/presentation/record_draft_rules.h"

#include "core/presentation/quoted_help.h"

#include "tests/support/sample_record.h"

#include <gtest/gtest.h>

namespace norvail {
namespace {

using test::noteSource;
using test::ref;
using test::speechSource;

// The default citation points at S1 revision 1, the line the first test lists as the lead's
// current words.
DraftItem item(DraftField field, std::vector<SourceRef> refs = { ref("S1", 1, "we lose hours") })
{
    DraftItem made;
    made.id = "I1";
    made.field = field;
    made.text = "text";
    made.refs = std::move(refs);
    return made;
}

// Owner and date default to empty, and nextStepDetails then leaves those parts out.
DraftItem nextStep(Agreement agreement, std::string owner = {}, std::string date = {})
{
    DraftItem made = item(DraftField::nextStep);
    made.nextStep
        = DraftNextStep { "Send the sample", std::move(owner), agreement, std::move(date) };
    return made;
}

TEST(DraftItemsFromTheLead, QualifyOnlyCurrentLeadLinesAndSettledEntries)
{
    // S2 is at revision 2, so a citation of revision 1 refers to an outdated version of the line.
    Source corrected
        = speechSource("S2", "line", "CALL", 2.0, Speaker::leadSide, Channel::meeting, 2);
    Source echo = speechSource("S3", "line", "CALL", 3.0);
    echo.probableEcho = true;
    Source noSpeaker = speechSource("S4", "line", "CALL", 4.0, std::nullopt);
    // S1 uses speechSource's defaults, and the "lead line" case expects those to qualify as lead
    // speech; S5 is explicitly the consultant.
    const std::vector<Source> latest = { speechSource("S1", "we lose hours", "CALL", 1.0),
        corrected, echo, noSpeaker, speechSource("S5", "mine", "CALL", 5.0, Speaker::consultant) };

    DraftItem downgraded = item(DraftField::useCase);
    downgraded.downgraded = true;
    DraftItem converted = item(DraftField::openQuestion);
    converted.convertedFrom = DraftField::outcomeOwner;
    DraftItem approved = item(DraftField::useCase);
    approved.status = DraftItemStatus::approved;
    struct Case {
        const char* name;
        DraftItem candidate;
        bool counted;
    };
    // Open questions and proposed steps never count, while a cancelled step does. Downgraded,
    // converted and approved items are excluded even when their quote qualifies.
    const Case cases[] = {
        { "lead line", item(DraftField::person), true },
        { "older revision", item(DraftField::person, { ref("S2", 1, "line") }), false },
        { "newest revision", item(DraftField::person, { ref("S2", 2, "line") }), true },
        { "echo", item(DraftField::person, { ref("S3", 1, "line") }), false },
        { "no speaker", item(DraftField::person, { ref("S4", 1, "line") }), false },
        { "consultant", item(DraftField::person, { ref("S5", 1, "mine") }), false },
        { "no quotes", item(DraftField::person, {}), false },
        { "open question", item(DraftField::openQuestion), false },
        { "proposed step", nextStep(Agreement::proposed), false },
        { "cancelled step", nextStep(Agreement::cancelled), true },
        { "downgraded", downgraded, false },
        { "converted", converted, false },
        { "approved", approved, false },
    };
    // The page asks item by item through the state's index of latest lines; all give the same
    // answer.
    const OpportunityState state = test::stateWithSources(latest);
    const LatestSourceIndex index(state);
    for (const Case& c : cases) {
        EXPECT_EQ(draftItemsFromTheLead({ c.candidate }, latest).size(), c.counted ? 1u : 0u)
            << c.name;
        // The index form must give the same answer as the plain source list, since the page asks
        // item by item.
        EXPECT_EQ(draftItemsFromTheLead({ c.candidate }, index).size(), c.counted ? 1u : 0u)
            << c.name;
        EXPECT_EQ(draftItemIsFromTheLead(c.candidate, index), c.counted) << c.name;
    }
}

// A replacement is reported only when the field holds non-blank text that differs from the
// incoming text once whitespace is trimmed, and that text is not backed by quotes.
TEST(DraftItemReplacesOwnWords, OnlyTheConsultantsWordingOfASingleField)
{
    using FieldRefMap = std::map<std::string, std::vector<SourceRef>>;
    const std::vector<SourceRef> quoted = { ref("S1", 1, "we lose hours") };
    struct Case {
        const char* name;
        std::string current;
        std::optional<FieldRefMap> fieldRefs;
        std::optional<std::vector<SourceRef>> recordRefs;
        std::string incoming;
        bool replaces;
    };
    // A field's own entry in fieldRefs decides even when it is empty. Only when the field has no
    // entry do the record-wide sourceRefs decide.
    const Case cases[] = {
        { "typed with no citations at all", "Triage tickets", std::nullopt, std::nullopt, "text",
            true },
        { "edited: its own list emptied", "Triage tickets", FieldRefMap { { "useCase", {} } },
            quoted, "text", true },
        { "quoted entry", "Triage tickets", FieldRefMap { { "useCase", quoted } }, std::nullopt,
            "text", false },
        { "judged by the record's quotes", "Triage tickets", FieldRefMap {}, quoted, "text",
            false },
        { "blank", "  ", std::nullopt, std::nullopt, "text", false },
        { "the same words", "Triage tickets", std::nullopt, std::nullopt, " Triage tickets",
            false },
    };
    for (const Case& c : cases) {
        OpportunityState state;
        DiscoveryRecord& discovery = state.discovery.emplace();
        discovery.useCase = c.current;
        discovery.fieldRefs = c.fieldRefs;
        discovery.sourceRefs = c.recordRefs;
        DraftItem useCase = item(DraftField::useCase);
        useCase.text = c.incoming;
        // The returned string is the current wording that would be replaced, so the page can show
        // it.
        const std::optional<std::string> replaced = draftItemReplacesOwnWords(state, useCase);
        EXPECT_EQ(replaced.has_value(), c.replaces) << c.name;
        if (c.replaces) {
            EXPECT_EQ(*replaced, c.current) << c.name;
        }
    }

    // The validation record's fields the same way; entries of lists are added, never replaced.
    OpportunityState state;
    state.validation.reviewer = "Marc";
    EXPECT_EQ(draftItemReplacesOwnWords(state, item(DraftField::reviewer)), "Marc");
    state.discovery.emplace().people.push_back(Stakeholder { "P1", "Ana", "Lead", {} });
    EXPECT_EQ(draftItemReplacesOwnWords(state, item(DraftField::person)), std::nullopt);
    EXPECT_EQ(draftItemReplacesOwnWords(state, item(DraftField::aiRole)), std::nullopt);
    // The replaced wording is wrapped in typographic quotes after a fixed label.
    EXPECT_EQ(replacedWordingLine("Marc"), "Replaces your wording: \u201cMarc\u201d");
}

TEST(DraftItemTexts, TitlesDetailsAndHelp)
{
    // Titles use the person's name when there is one and fall back to the field label. A converted
    // item names the field it came from.
    DraftItem person = item(DraftField::person);
    person.person = DraftPerson { "Ana Ruiz", "Head of support" };
    EXPECT_EQ(draftItemTitle(person), "Ana Ruiz");
    EXPECT_EQ(draftEditTitle(person), "Edit Ana Ruiz\u2019s role.");
    const DraftItem nobody = item(DraftField::person);
    EXPECT_EQ(draftItemTitle(nobody), "Person");
    EXPECT_EQ(draftEditTitle(nobody), "Edit this person\u2019s role.");
    DraftItem converted = item(DraftField::openQuestion);
    converted.convertedFrom = DraftField::outcomeOwner;
    EXPECT_EQ(draftItemTitle(converted), "Open question \u00b7 was outcome owner");
    EXPECT_EQ(draftEditTitle(nextStep(Agreement::agreed)), "Edit the next step.");
    EXPECT_EQ(draftEditTitle(item(DraftField::scope)), "Edit before saving.");
    EXPECT_EQ(draftItemTitle(item(DraftField::aiRole)), "What AI would assist");

    // Details join owner, "When" and the agreement state with a middle dot, skipping whichever of
    // owner or date is empty.
    EXPECT_EQ(nextStepDetails(*nextStep(Agreement::scheduled, "Ana").nextStep),
        "Owner: Ana \u00b7 Scheduled");
    EXPECT_EQ(nextStepDetails(*nextStep(Agreement::proposed).nextStep), "Proposed");
    EXPECT_EQ(nextStepDetails(*nextStep(Agreement::agreed, "", "Friday").nextStep),
        "When: Friday \u00b7 Agreed");

    // quotedHelp skips empty quotes but keeps a quote whose source is not in any list (GONE). With
    // only empty quotes it returns an empty string.
    const std::vector<SourceRef> refs
        = { ref("S1", 1, "we lose hours"), ref("S2", 1, ""), ref("GONE", 1, "weekly") };
    EXPECT_EQ(quotedHelp(refs, "Based on: "),
        "Based on: \u201cwe lose hours\u201d \u00b7 \u201cweekly\u201d");
    EXPECT_EQ(quotedHelp({ ref("S2", 1, "") }, "Based on: "), "");
    const std::vector<Source> latest = { speechSource("S1", "we lose hours", "CALL", 1.0) };
    // A quote whose source is in the latest lines is labelled as the lead's; one not found gets
    // the generic "Source" label.
    EXPECT_EQ(draftQuoteOrigin(latest, refs[0]), "Them \u00b7 \u201cwe lose hours\u201d");
    EXPECT_EQ(draftQuoteOrigin(latest, refs[2]), "Source \u00b7 \u201cweekly\u201d");
}

// Every field must appear in exactly one group, in this order, so the concatenated lists equal the
// full sequence.
TEST(DraftGroups, CoverEveryFieldOnceInOrder)
{
    std::vector<DraftField> seen;
    for (const DraftGroup& group : draftGroups())
        seen.insert(seen.end(), group.fields.begin(), group.fields.end());
    const std::vector<DraftField> all = { DraftField::person, DraftField::nextStep,
        DraftField::useCase, DraftField::aiRole, DraftField::humanReview,
        DraftField::valueHypothesis, DraftField::successCriteria, DraftField::scope,
        DraftField::outcomeOwner, DraftField::reviewer, DraftField::openQuestion };
    EXPECT_EQ(seen, all);
    EXPECT_EQ(draftGroups().front().title, "People");
    EXPECT_EQ(draftGroups().back().title, "Open questions");
}

// The limit is 2000 characters, counted as graphemes. The combining case is 4000 code points but
// 2000 characters and passes. Leading whitespace counts toward the limit, so one space plus 2000
// letters is refused.
TEST(DraftEdit, CountsCharactersAsTypedAndRefusesBlankText)
{
    std::string combining;
    for (int i = 0; i < 2000; ++i)
        combining += "e\u0301";
    struct Case {
        std::string text;
        bool allowed;
    };
    const Case cases[] = {
        { "", false },
        { " \n\t ", false },
        { std::string(2000, 'a'), true },
        { std::string(2001, 'a'), false },
        { " " + std::string(2000, 'a'), false },
        { combining, true },
    };
    for (const Case& c : cases)
        EXPECT_EQ(draftEditAllowed(c.text), c.allowed) << c.text.size();
}

TEST(DraftConfirmation, LinesAmountAndIdentity)
{
    // The line count uses the plural for zero and for more than one, and the expertise-profile
    // clause appears only when the second argument is true.
    EXPECT_EQ(draftSendsLine(1, false),
        "Sends up to 1 finalized transcript line, related call notes and which record fields "
        "are already filled. The middle of a long call may be left out. No audio.");
    EXPECT_EQ(draftSendsLine(2, true),
        "Sends up to 2 finalized transcript lines, related call notes and which record fields "
        "are already filled, plus your expertise profile. The middle of a long call may be left "
        "out. No audio.");
    EXPECT_NE(draftSendsLine(0, false).find("0 finalized transcript lines"), std::string::npos);
    EXPECT_EQ(draftProviderLine(AIProvider::anthropic, "claude-x"), "To Claude \u00b7 claude-x");
    struct Amount {
        double reservation;
        const char* shown;
    };
    // The cost line rounds up to the cent: 0.233536 gives $0.24 and 0.1201 gives $0.13, while an
    // exact 0.12 stays $0.12.
    for (const Amount& a : { Amount { 0.233536, "$0.24" }, Amount { 0.12, "$0.12" },
             Amount { 0.1201, "$0.13" }, Amount { 0.07, "$0.07" } })
        EXPECT_EQ(draftCostLine(a.reservation),
            std::string("Reserves at most ") + a.shown
                + " against this call's and today's limits. Norvail uses provider-reported "
                  "usage when available.");
    // With no reservation amount, the line says rates are unconfirmed and nothing can be sent.
    EXPECT_EQ(draftCostLine(std::nullopt),
        "Rates for this provider and model are not confirmed, so nothing can be sent. Confirm "
        "them in Settings \u2192 Spending limits.");
    // The confirmation ID appends "#retry" or "#manual" to the given ID depending on the flag.
    EXPECT_EQ(draftConfirmationID("S-7", true), "S-7#retry");
    EXPECT_EQ(draftConfirmationID("S-7", false), "S-7#manual");
}

} // namespace
} // namespace norvail
