/*
 * Checks how lapse marks flag a saved discovery or validation record whose citations point at a
 * source revision that has since been replaced. savedRecordEvidence is derived once from the
 * opportunity state. discoveryFieldMark, validationFieldMark and entryMark then mark a field or
 * list entry only while it still matches what was saved. discoveryWarning and validationWarning
 * choose between a per-field warning and a whole-record warning. A mark's ownCitation tells
 * whether the field's own citations lapsed or it inherited the record-wide ones.
 */
#include "core/presentation/lapse_marks.h"

#include "tests/support/sample_record.h"

#include <gtest/gtest.h>

namespace norvail {
namespace {

using test::noteSource;
using test::ref;

using Refs = std::map<std::string, std::vector<SourceRef>>;

// S1 was corrected to revision 2, so citations of its first revision lapsed; S2 still holds.
const SourceRef stale = ref("S1", 1, "one");
// S2 has only revision 1, so a citation of it still holds.
const SourceRef fresh = ref("S2", 1, "two");

// S1 appears at revisions 1 and 2, and the later one supersedes the quote that stale cites.
OpportunityState lapseState()
{
    return test::stateWithSources({ noteSource("S1", "fact one"), noteSource("S2", "fact two"),
        noteSource("S1", "fact one corrected", 2) });
}

DiscoveryRecord savedDiscovery()
{
    DiscoveryRecord record;
    record.useCase = "Invoice intake";
    record.aiRole = "Extract fields";
    record.people
        = { Stakeholder { "P1", "Dana", "CFO", "direct" }, Stakeholder { "P2", "", "", "" } };
    record.nextSteps = { NextStep { "N1", "Trial", "Dana", Agreement::agreed, "next week", "" } };
    record.openQuestions = std::vector<OpenQuestion> { OpenQuestion { "O1", "Volume?" } };
    // useCase and P1 cite the lapsed revision themselves; P2, N1 and O1 have no list of their
    // own and fall back on the lapsed record-wide citations; aiRole holds.
    record.fieldRefs
        = Refs { { "useCase", { stale } }, { "aiRole", { fresh } }, { "people.P1", { stale } } };
    record.sourceRefs = std::vector<SourceRef> { stale };
    return record;
}

// Puts the given records on the shared lapse state and derives the evidence from that state.
SavedRecordEvidence evidence(
    std::optional<DiscoveryRecord> discovery, ValidationRecord validation = {})
{
    OpportunityState state = lapseState();
    state.discovery = std::move(discovery);
    state.validation = std::move(validation);
    return savedRecordEvidence(state);
}

TEST(LapseMarks, TextFieldMarkedOnlyWhileItReadsExactlyAsSaved)
{
    const SavedRecordEvidence saved = evidence(savedDiscovery());
    const struct {
        const char* key;
        const char* pageText;
        std::optional<LapseMark> mark;
    } cases[] = {
        { "useCase", "Invoice intake", LapseMark { .ownCitation = true } },
        { "useCase", "Invoice intake ", std::nullopt }, // a trailing space is an edit
        { "useCase", "invoice intake", std::nullopt },
        { "aiRole", "Extract fields", std::nullopt }, // its citation holds
        { "humanReview", "", std::nullopt }, // empty fields never lapse
        { "assumptions", "typed on the page", std::nullopt },
    };
    // useCase gets ownCitation because its own list cites the lapsed revision. Any text that
    // differs from the saved value, even only in letter case, counts as an edit and shows no mark.
    for (const auto& row : cases)
        EXPECT_EQ(discoveryFieldMark(saved, row.key, row.pageText), row.mark)
            << row.key << " '" << row.pageText << "'";
}

TEST(LapseMarks, ListEntriesMarkedOnlyWhenEqualInEveryField)
{
    const SavedRecordEvidence saved = evidence(savedDiscovery());
    const DiscoveryRecord record = savedDiscovery();

    // P1 cites the lapsed revision itself, so its mark is for its own citation.
    EXPECT_EQ(entryMark(saved, record.people[0]), LapseMark { .ownCitation = true });
    // An entry with empty texts is still marked; it has no list of its own.
    EXPECT_EQ(entryMark(saved, record.people[1]), LapseMark { .ownCitation = false });
    EXPECT_EQ(entryMark(saved, record.nextSteps[0]), LapseMark { .ownCitation = false });
    EXPECT_EQ(entryMark(saved, (*record.openQuestions)[0]), LapseMark { .ownCitation = false });

    // Changing any field of an entry clears its mark: the role here, the agreement below, the ID,
    // or a trailing space in a question.
    Stakeholder renamed = record.people[0];
    renamed.role = "CEO";
    EXPECT_FALSE(entryMark(saved, renamed));
    NextStep agreedDifferently = record.nextSteps[0];
    agreedDifferently.agreement = Agreement::scheduled;
    EXPECT_FALSE(entryMark(saved, agreedDifferently));
    EXPECT_FALSE(entryMark(saved, Stakeholder { "NEW", "Dana", "CFO", "direct" }));
    EXPECT_FALSE(entryMark(saved, OpenQuestion { "O1", "Volume? " }));
}

TEST(LapseMarks, NothingIsMarkedWithoutASavedRecord)
{
    // Without a saved discovery there is nothing to compare against, so fields, entries and the
    // warning all come back empty.
    const SavedRecordEvidence saved = evidence(std::nullopt);
    const DiscoveryRecord record = savedDiscovery();
    EXPECT_FALSE(discoveryFieldMark(saved, "useCase", "Invoice intake"));
    EXPECT_FALSE(entryMark(saved, record.people[0]));
    EXPECT_FALSE(discoveryWarning(saved));
}

TEST(LapseMarks, NoteTexts)
{
    // ownCitation picks which of the two notes is shown.
    EXPECT_EQ(lapseNoteText(LapseMark { .ownCitation = true }), "Its quote changed — review");
    EXPECT_EQ(lapseNoteText(LapseMark { .ownCitation = false }),
        "The record's supporting sources changed — review");
    EXPECT_EQ(lapseNoteHelp,
        "Hidden from exports until you edit it. Saving it unchanged keeps it hidden.");
}

TEST(LapseMarks, WarningsFollowTheSavedRecords)
{
    const std::string_view fields = "Supporting sources changed. Review the fields marked below "
                                    "before saving or exporting this record.";
    const std::string_view whole
        = "Supporting sources changed. Review this record before saving or exporting it.";

    // With per-field citations present, the warning sends the consultant to the marked fields.
    EXPECT_EQ(discoveryWarning(evidence(savedDiscovery())), fields);

    DiscoveryRecord wholeRecord = savedDiscovery();
    wholeRecord.fieldRefs.reset();
    // Dropping fieldRefs leaves only the lapsed record-wide citation, so the warning speaks of the
    // record as a whole.
    EXPECT_EQ(discoveryWarning(evidence(wholeRecord)), whole);
    // A record judged as a whole never marks its entries.
    EXPECT_FALSE(discoveryFieldMark(evidence(wholeRecord), "useCase", "Invoice intake"));
    // Once the record-wide citation points at S2, which holds, no warning remains.
    wholeRecord.sourceRefs = std::vector<SourceRef> { fresh };
    EXPECT_FALSE(discoveryWarning(evidence(wholeRecord)));

    ValidationRecord validation;
    validation.scope = "Ten invoices";
    validation.owner = "Dana";
    validation.fieldRefs = Refs { { "scope", { stale } } };
    validation.sourceRefs = std::vector<SourceRef> { stale };
    // Validation follows the same rules: scope's own citation lapsed, while owner has no list and
    // inherits the lapsed record-wide one.
    const SavedRecordEvidence withValidation = evidence(std::nullopt, validation);
    EXPECT_EQ(validationWarning(withValidation), fields);
    EXPECT_EQ(validationFieldMark(withValidation, "scope", "Ten invoices"),
        LapseMark { .ownCitation = true });
    EXPECT_EQ(
        validationFieldMark(withValidation, "owner", "Dana"), LapseMark { .ownCitation = false });
    // A trailing space makes owner an edited field, so it gets no mark.
    EXPECT_FALSE(validationFieldMark(withValidation, "owner", "Dana "));

    ValidationRecord judgedWhole = validation;
    judgedWhole.fieldRefs.reset();
    EXPECT_EQ(validationWarning(evidence(std::nullopt, judgedWhole)), whole);
    // With neither per-field nor record-wide citations, nothing can lapse.
    judgedWhole.sourceRefs.reset();
    EXPECT_FALSE(validationWarning(evidence(std::nullopt, judgedWhole)));
    // Per-field citations that all hold: no warning.
    ValidationRecord holding = validation;
    holding.fieldRefs = Refs { { "scope", { fresh } } };
    holding.sourceRefs.reset();
    EXPECT_FALSE(validationWarning(evidence(std::nullopt, holding)));
}

} // namespace
} // namespace norvail
