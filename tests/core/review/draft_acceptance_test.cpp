/*
 * Checks when a recorded call may be drafted, which drafted items may be accepted against the
 * call's sources, and which record fields already count as filled. callState builds a draftable
 * state with lead and consultant lines of the test call. It also adds lines that must be refused:
 * one from an earlier call, a note, a flagged echo, an unattributed line and a line corrected to
 * revision 2. The table tests each start from a fresh state, apply one change, compare
 * canDraftRecord or draftItemHolds with the expected answer, and trace the case name.
 */
#include "core/review/draft_acceptance.h"

#include "tests/support/sample_draft_call.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

using namespace norvail;

namespace {

// Most of the extra sources say the same sentence, so only their kind, speaker, call, flag or
// revision decides whether a quote of them holds.
OpportunityState callState()
{
    Source earlier = test::speechSource("o-1", "We scan invoices.", "CALL-0", 5);
    Source note = test::noteSource("n-1", "We scan invoices.");
    Source echo = test::consultantLine("e-1", "We scan invoices.", 6);
    echo.probableEcho = true;
    Source unattributed = test::leadLine("u-1", "We scan invoices.", 7);
    // Clearing the speaker makes this line unattributed, which lead-only fields refuse but a use
    // case accepts.
    unattributed.speaker.reset();
    Source corrected = test::leadLine("r-1", "We scan invoices.", 8);
    Source correction = corrected;
    // The copy at revision 2 makes r-1 revision 1 stale while both stay stored.
    correction.revision = 2;
    return test::draftableState({
        test::leadLine("l-1", "We scan invoices by hand.", 10),
        test::consultantLine("c-1", "Shall I send a proposal?", 20),
        test::leadLine("l-2", std::string(700, 'q'), 30),
        earlier,
        note,
        echo,
        unattributed,
        corrected,
        correction,
    });
}

// Builds an item of the given field. It adds a person or next-step payload only for those two
// fields, built from the item's text, so the payload matches the field unless a test removes or
// adds one.
DraftItem item(
    DraftField field, std::vector<SourceRef> refs, std::string text = "Scanning invoices by hand.")
{
    DraftItem made;
    made.id = "I-1";
    made.field = field;
    made.text = std::move(text);
    made.refs = std::move(refs);
    if (field == DraftField::person)
        made.person = DraftPerson { "Ana", made.text };
    if (field == DraftField::nextStep)
        made.nextStep = DraftNextStep { made.text, "", Agreement::proposed, "" };
    return made;
}

// Quotes of the lead's line and the consultant's line of the test call, reused by most cases.
const SourceRef lead = test::ref("l-1", 1, "scan invoices");
const SourceRef consultant = test::ref("c-1", 1, "send a proposal");

} // namespace

TEST(DraftAcceptance, OnlyTheNewestEndedCloudCallOfAStoppedRecordCanBeDrafted)
{
    struct Case {
        const char* name;
        std::function<void(OpportunityState&)> change;
        bool expected;
    };
    // Only the last session counts. A newer call makes the test call stale, while an older call
    // inserted before it changes nothing.
    const std::vector<Case> cases = {
        { "ended cloud call", [](OpportunityState&) {}, true },
        { "demo", [](OpportunityState& state) { state.isDemo = true; }, false },
        { "deleted", [](OpportunityState& state) { state.deleted = true; }, false },
        { "active", [](OpportunityState& state) { state.phase = ProcessingPhase::active; }, false },
        { "manual mode", [](OpportunityState& state) { state.mode = ProcessingMode::manual; },
            false },
        { "no sessions", [](OpportunityState& state) { state.sessions.reset(); }, false },
        { "a newer call",
            [](OpportunityState& state) { state.sessions->push_back(test::endedCall("CALL-2")); },
            false },
        { "an older call first",
            [](OpportunityState& state) {
                // Inserting at the front keeps the test call as the last session.
                state.sessions->insert(state.sessions->begin(), test::endedCall("CALL-0"));
            },
            true },
        { "not ended", [](OpportunityState& state) { state.sessions->back().endedAt.reset(); },
            false },
        { "no cloud coaching",
            [](OpportunityState& state) { state.sessions->back().cloudEnabled = false; }, false },
        { "notice not confirmed",
            [](OpportunityState& state) { state.sessions->back().noticeConfirmed = false; },
            false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a fresh state, so changes never accumulate across cases.
        OpportunityState state = callState();
        c.change(state);
        EXPECT_EQ(canDraftRecord(state, test::draftCallID), c.expected);
    }
}

TEST(DraftAcceptance, AnItemHoldsOnlyOnCurrentSpeechOfItsCall)
{
    DraftItem converted = item(DraftField::openQuestion, { consultant }, "Is a proposal wanted?");
    // A success-criteria item turned into an open question may rest on the consultant's line.
    converted.convertedFrom = DraftField::successCriteria;
    DraftItem convertedFromUseCase = converted;
    convertedFromUseCase.convertedFrom = DraftField::useCase;
    DraftItem convertedUseCase = item(DraftField::useCase, { lead });
    // A conversion mark on any field but an open question makes the item fail.
    convertedUseCase.convertedFrom = DraftField::scope;
    DraftItem longName = item(DraftField::person, { lead });
    longName.person->name = std::string(120, 'n');
    DraftItem tooLongName = item(DraftField::person, { lead });
    tooLongName.person->name = std::string(121, 'n');
    DraftItem blankName = item(DraftField::person, { lead });
    blankName.person->name = " ";
    DraftItem useCaseWithPerson = item(DraftField::useCase, { lead });
    useCaseWithPerson.person = DraftPerson { "Ana", "Owner" };
    DraftItem personWithout = item(DraftField::person, { lead });
    personWithout.person.reset();
    DraftItem stepWithout = item(DraftField::nextStep, { lead });
    stepWithout.nextStep.reset();
    DraftItem agreedByConsultant = item(DraftField::nextStep, { consultant }, "Send a proposal.");
    agreedByConsultant.nextStep->agreement = Agreement::agreed;
    DraftItem agreedByLead = item(DraftField::nextStep, { lead }, "Send a proposal.");
    agreedByLead.nextStep->agreement = Agreement::agreed;

    struct Case {
        const char* name;
        DraftItem tested;
        bool holds;
    };
    // Text is limited to 400 characters, a person's name to 120 and each quote to 600; blank text
    // or names fail. An item may carry at most three refs, and it needs at least one unless it is
    // an open question. Scope and agreed next steps need a lead line, a use case refuses the
    // consultant but accepts an unattributed line, and a proposed step may rest on the consultant.
    const std::vector<Case> cases = {
        { "use case on a lead line", item(DraftField::useCase, { lead }), true },
        { "text of 400 characters", item(DraftField::useCase, { lead }, std::string(400, 't')),
            true },
        { "text of 401 characters", item(DraftField::useCase, { lead }, std::string(401, 't')),
            false },
        { "blank text", item(DraftField::useCase, { lead }, "  "), false },
        { "four refs", item(DraftField::useCase, { lead, lead, lead, lead }), false },
        { "use case without refs", item(DraftField::useCase, {}), false },
        { "open question without refs", item(DraftField::openQuestion, {}, "Who signs?"), true },
        { "person without its person", personWithout, false },
        { "next step without its step", stepWithout, false },
        { "use case with a person", useCaseWithPerson, false },
        { "converted from a lead-side field", converted, true },
        { "converted from a field that needs no lead", convertedFromUseCase, false },
        { "conversion kept on another field", convertedUseCase, false },
        { "name of 120 characters", longName, true },
        { "name of 121 characters", tooLongName, false },
        { "blank name", blankName, false },
        { "quote of 600 characters",
            item(DraftField::useCase, { test::ref("l-2", 1, std::string(600, 'q')) }), true },
        { "quote of 601 characters",
            item(DraftField::useCase, { test::ref("l-2", 1, std::string(601, 'q')) }), false },
        { "quote not in the line",
            item(DraftField::useCase, { test::ref("l-1", 1, "scan receipts") }), false },
        { "line of an earlier call",
            item(DraftField::useCase, { test::ref("o-1", 1, "scan invoices") }), false },
        { "a note", item(DraftField::useCase, { test::ref("n-1", 1, "scan invoices") }), false },
        { "an echo line", item(DraftField::openQuestion, { test::ref("e-1", 1, "scan invoices") }),
            false },
        { "a corrected revision",
            item(DraftField::useCase, { test::ref("r-1", 1, "scan invoices") }), false },
        { "scope on the consultant's line", item(DraftField::scope, { consultant }), false },
        { "scope on an unattributed line",
            item(DraftField::scope, { test::ref("u-1", 1, "scan invoices") }), false },
        { "scope on a lead line", item(DraftField::scope, { lead }), true },
        { "use case on the consultant's line", item(DraftField::useCase, { consultant }), false },
        { "use case on an unattributed line",
            item(DraftField::useCase, { test::ref("u-1", 1, "scan invoices") }), true },
        { "proposed step on the consultant's line",
            item(DraftField::nextStep, { consultant }, "Send a proposal."), true },
        { "agreed step on the consultant's line", agreedByConsultant, false },
        { "agreed step on a lead line", agreedByLead, true },
    };
    // One shared state serves all cases, because draftItemHolds only reads it.
    const OpportunityState state = callState();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(draftItemHolds(state, c.tested, test::draftCallID), c.holds);
    }
}

TEST(DraftAcceptance, FilledFieldsComeFromTheCurrentRecords)
{
    OpportunityState state = callState();
    // A state with no discovery record and an empty validation record reports no filled fields.
    EXPECT_TRUE(filledRecordFields(state).empty());

    DiscoveryRecord discovery;
    discovery.people = { Stakeholder { "p-1", "Ana", "Approver", "" } };
    discovery.nextSteps
        = { NextStep { "s-1", "Send a proposal", "", Agreement::proposed, "", "" } };
    discovery.useCase = "Invoice intake";
    // Whitespace-only text, like this and the reviewer below, does not count as filled.
    discovery.aiRole = " \n";
    discovery.humanReview = "Finance checks totals";
    discovery.valueHypothesis = "Faster close";
    discovery.openQuestions = std::vector<OpenQuestion> { OpenQuestion { "q-1", "Who signs?" } };
    state.discovery = discovery;
    state.validation.successCriteria = "Books closed in 3 days";
    state.validation.owner = "Ana";
    state.validation.reviewer = "  ";
    // The names follow a fixed order, and the validation owner is reported as "outcomeOwner".
    EXPECT_EQ(filledRecordFields(state),
        (std::vector<std::string> { "person", "nextStep", "useCase", "humanReview",
            "valueHypothesis", "openQuestion", "successCriteria", "outcomeOwner" }));

    // A record judged as a whole whose evidence lapsed is not current at all.
    state.discovery->sourceRefs = std::vector<SourceRef> { test::ref("r-1", 1, "scan invoices") };
    // The stale citation of r-1 revision 1 drops every discovery field, while the validation
    // fields remain.
    EXPECT_EQ(filledRecordFields(state),
        (std::vector<std::string> { "successCriteria", "outcomeOwner" }));
}
