/*
 * Checks how discovery and validation records are trimmed to what their still-current citations
 * support after a cited source is corrected to a newer revision. The fixture holds S1 at revisions
 * 1 and 2 and S2 at revision 1, so citations of S1 revision 1 have lapsed. Per-field citations in
 * fieldRefs decide each entry, and entries without a key fall back on the record-wide sourceRefs.
 * When a record has only record-wide citations and they lapse, the whole record is dropped. The
 * last test covers looking up a source by id and revision and the lead-side and consultant-only
 * citation tests.
 */
#include "core/review/field_lapse.h"

#include "tests/support/sample_record.h"

#include <gtest/gtest.h>

namespace norvail {
namespace {

using test::noteSource;
using test::ref;

// S1 revision 1 has lapsed because the state also holds revision 2, while S2 revision 1 is still
// the latest.
const SourceRef stale = ref("S1", 1, "one");
const SourceRef fresh = ref("S2", 1, "two");

// S1 has been corrected to revision 2, so citations of its revision 1 lapsed.
OpportunityState lapseState()
{
    return test::stateWithSources({ noteSource("S1", "fact one"), noteSource("S2", "fact two"),
        noteSource("S1", "fact one corrected", 2) });
}

DiscoveryRecord discovery()
{
    DiscoveryRecord record;
    record.useCase = "Invoice intake";
    record.aiRole = "Extract fields";
    // Left empty so the test can show that an empty field is not reported as lapsed.
    record.humanReview = "";
    record.people = { Stakeholder { "P1", "Dana", "CFO", "direct" },
        Stakeholder { "P2", "Lee", "Clerk", "none" } };
    record.nextSteps = { NextStep { "N1", "Trial", "Dana", Agreement::agreed, "next week", "" } };
    record.openQuestions = std::vector<OpenQuestion> { OpenQuestion { "O1", "Volume?" } };
    record.disposition = "open";
    return record;
}

TEST(RecordLapse, FieldCitationLapsesOnlyItsEntry)
{
    OpportunityState state = lapseState();
    DiscoveryRecord record = discovery();
    // Top-level fields are keyed by name and list entries by list name and entry id, such as
    // people.P2.
    record.fieldRefs = std::map<std::string, std::vector<SourceRef>> { { "useCase", { stale } },
        { "aiRole", { fresh } }, { "humanReview", { stale } }, { "people.P2", { stale } } };
    state.discovery = record;

    const DiscoveryRecord current = currentFields(state, record);
    // A lapsed text field is cleared and a lapsed list entry is removed, and both keys leave
    // fieldRefs. Entries without a key keep their values here because the record has no
    // record-wide citations.
    EXPECT_EQ(current.useCase, "");
    EXPECT_EQ(current.aiRole, "Extract fields");
    ASSERT_EQ(current.people.size(), 1U);
    EXPECT_EQ(current.people[0].id, "P1");
    EXPECT_EQ(current.nextSteps, record.nextSteps);
    EXPECT_EQ(current.openQuestions, record.openQuestions);
    EXPECT_EQ(current.fieldRefs,
        (std::map<std::string, std::vector<SourceRef>> { { "aiRole", { fresh } } }));
    EXPECT_EQ(current.disposition, record.disposition);
    EXPECT_EQ(currentDiscovery(state), current);

    // The empty humanReview is never listed, although its citation lapsed.
    EXPECT_EQ(lapsedDiscoveryFields(state), (std::vector<std::string> { "useCase", "people.P2" }));
    // The empty humanReview counts as current even though its citation lapsed.
    EXPECT_FALSE(discoveryFieldIsCurrent(state, "useCase"));
    EXPECT_TRUE(discoveryFieldIsCurrent(state, "aiRole"));
    EXPECT_TRUE(discoveryFieldIsCurrent(state, "humanReview"));
}

TEST(RecordLapse, EmptyListAlwaysHolds)
{
    OpportunityState state = lapseState();
    DiscoveryRecord record = discovery();
    // An empty citation list counts as holding, so useCase keeps its value instead of falling back
    // on the lapsed record-wide citation.
    record.fieldRefs = std::map<std::string, std::vector<SourceRef>> { { "useCase", {} } };
    record.sourceRefs = std::vector<SourceRef> { stale };
    state.discovery = record;
    const DiscoveryRecord current = *currentDiscovery(state);
    EXPECT_EQ(current.useCase, "Invoice intake");
    // Entries without a key fall back on the lapsed record-wide citations.
    EXPECT_EQ(current.aiRole, "");
    // People, next steps and open questions have no keys, so they fall back, lapse and are
    // removed. openQuestions stays present but empty, and the lapsed sourceRefs is dropped.
    EXPECT_TRUE(current.people.empty());
    EXPECT_TRUE(current.nextSteps.empty());
    ASSERT_TRUE(current.openQuestions.has_value());
    EXPECT_TRUE(current.openQuestions->empty());
    EXPECT_FALSE(current.sourceRefs.has_value());
    // Lapsed entries are listed with the text field first, then the list entries by list and id.
    EXPECT_EQ(lapsedDiscoveryFields(state),
        (std::vector<std::string> {
            "aiRole", "people.P1", "people.P2", "nextSteps.N1", "openQuestions.O1" }));
}

TEST(RecordLapse, RecordJudgedAsAWhole)
{
    OpportunityState state = lapseState();
    DiscoveryRecord record = discovery();
    record.sourceRefs = std::vector<SourceRef> { stale };
    state.discovery = record;
    // With only record-wide citations, a lapse drops the whole record and lists no single field.
    EXPECT_FALSE(currentDiscovery(state).has_value());
    EXPECT_TRUE(lapsedDiscoveryFields(state).empty());

    record.sourceRefs.reset();
    state.discovery = record;
    // Without citations of any kind the record is returned unchanged.
    EXPECT_EQ(currentDiscovery(state), record);
}

TEST(RecordLapse, ValidationRecord)
{
    OpportunityState state = lapseState();
    state.validation.scope = "March invoices";
    state.validation.owner = "Dana";
    state.validation.sourceRefs = std::vector<SourceRef> { stale };
    EXPECT_FALSE(currentValidation(state).has_value());
    EXPECT_TRUE(lapsedValidationFields(state).empty());

    // owner now stands on S2, and reviewer cites lapsed S1 but is empty. scope has no key, so it
    // falls back on the lapsed sourceRefs and is cleared.
    state.validation.fieldRefs
        = std::map<std::string, std::vector<SourceRef>> { { "owner", { fresh } },
              { "reviewer", { stale } } };
    const std::optional<ValidationRecord> current = currentValidation(state);
    ASSERT_TRUE(current.has_value());
    EXPECT_EQ(current->scope, "");
    EXPECT_EQ(current->owner, "Dana");
    EXPECT_FALSE(current->sourceRefs.has_value());
    EXPECT_EQ(lapsedValidationFields(state), (std::vector<std::string> { "scope" }));
    EXPECT_TRUE(validationFieldIsCurrent(state, "reviewer"));

    state.validation.sourceRefs.reset();
    EXPECT_TRUE(lapsedValidationFields(state).empty());
    // A state with no sources still yields a default validation record, not an empty optional.
    EXPECT_EQ(currentValidation(test::stateWithSources({})), ValidationRecord {});
}

TEST(RecordLapse, SourceLookupAndSpeakerTests)
{
    Source lead = test::speechSource("LEAD", "we retype", "CALL", 1, Speaker::leadSide);
    Source own = test::speechSource(
        "OWN", "so you retype", "CALL", 2, Speaker::consultant, Channel::microphone);
    Source ownOld = own;
    Source leadOld = lead;
    leadOld.id = "LEAD-OLD";
    Source leadNew = leadOld;
    leadNew.revision = 2;
    leadNew.speaker = Speaker::unknown;
    // LEAD-OLD exists at revisions 1 and 2, so its revision 1 is superseded; revision 2 has an
    // unknown speaker.
    const OpportunityState state
        = test::stateWithSources({ lead, ownOld, leadOld, leadNew, noteSource("NOTE", "typed") });

    // Lookup matches id and revision; the quote plays no part.
    EXPECT_EQ(sourceFor(state, ref("LEAD", 1, "anything")), lead);
    EXPECT_FALSE(sourceFor(state, ref("LEAD-OLD", 1, "we")).has_value());

    // One lead-side citation is enough even next to a note. A superseded revision finds no source
    // and counts for nothing, and an empty list is false.
    EXPECT_TRUE(citesLeadSide(state, { ref("NOTE", 1, "typed"), ref("LEAD", 1, "we") }));
    EXPECT_FALSE(citesLeadSide(state, { ref("LEAD-OLD", 1, "we") }));
    EXPECT_FALSE(citesLeadSide(state, {}));

    EXPECT_TRUE(citesConsultantOnly(state, { ref("OWN", 1, "so") }));
    EXPECT_FALSE(citesConsultantOnly(state, {}));
    // Consultant-only needs at least one citation, and each must resolve to a consultant line: an
    // unresolved citation or a note breaks it.
    EXPECT_FALSE(citesConsultantOnly(state, { ref("OWN", 1, "so"), ref("LEAD-OLD", 1, "we") }));
    EXPECT_FALSE(citesConsultantOnly(state, { ref("OWN", 1, "so"), ref("NOTE", 1, "typed") }));
}

} // namespace
} // namespace norvail
