/*
 * Tests BackupArchive, which encodes a whole opportunity state as pretty JSON and restores it as a
 * separate copy. restoreCopy draws fresh identifiers from the given source, leaves the copy
 * stopped, clears the cue and insights, suffixes the title and points owned items at the new ID.
 * Refusals come in layers: an oversized input first, JSON decoding errors next, then format,
 * version, schema and deleted checks as EngineErrors. expectRefused and editedBackup build the
 * failing inputs.
 */
#include "core/storage/backup_archive.h"

#include "core/json/json_coding.h"
#include "core/record/engine_error.h"
#include "core/record/opportunity_state_json.h"

#include "core/grounding/preparation_sources.h"
#include "core/review/record_draft_currency.h"
#include "tests/support/engine_harness.h"
#include "tests/support/fake_clock.h"
#include "tests/support/sample_draft_call.h"
#include "tests/support/sample_preparation.h"
#include "tests/support/sample_state.h"

#include <gtest/gtest.h>

using namespace norvail;

// Fails the test unless restoring throws an EngineError of the given kind; a fresh identifier
// source for each call keeps the cases independent.
static void expectRefused(std::string_view data, EngineError::Kind kind)
{
    test::SequentialIdentifierSource ids;
    try {
        (void)BackupArchive::restoreCopy(data, ids);
        ADD_FAILURE() << "the backup was restored";
    } catch (const EngineError& error) {
        EXPECT_EQ(error.kind(), kind);
    }
}

// A backup whose archive fields and state were edited after encoding.
static std::string editedBackup(const std::function<void(Json&)>& edit)
{
    // Starting from a real encoding means each edit changes one field of an otherwise valid
    // backup.
    Json archive = parseJSON(BackupArchive::encode(test::fullSampleState()));
    edit(archive);
    return writePrettyJSON(archive);
}

TEST(BackupArchive, EncodesSortedPrettyJSONThatRestores)
{
    const std::string data = BackupArchive::encode(test::fullSampleState());
    // The first key is format and the next begins with s, for state, so keys are written sorted
    // with two-space indentation.
    EXPECT_EQ(data.substr(0, 36), "{\n  \"format\": \"norvail-backup\",\n  \"s");
    const auto statePosition = data.find("\n  \"state\": {");
    const auto versionPosition = data.find("\n  \"version\": 1\n}");
    ASSERT_NE(statePosition, std::string::npos);
    ASSERT_NE(versionPosition, std::string::npos);
    // state comes before version, and version 1 closes the object.
    EXPECT_LT(statePosition, versionPosition);
    test::SequentialIdentifierSource ids;
    EXPECT_NO_THROW((void)BackupArchive::restoreCopy(data, ids));
}

TEST(BackupArchive, RestoredCopyHasANewIdentityAndNothingElseChanges)
{
    const OpportunityState original = test::fullSampleState();
    ASSERT_FALSE(original.sources.empty());
    ASSERT_FALSE(original.proposals.empty());
    ASSERT_TRUE(original.cue.has_value());
    ASSERT_TRUE(original.insights.has_value());
    OpportunityState during = original;
    // Encoding mid-processing checks that the copy comes back stopped whatever phase was saved.
    during.phase = ProcessingPhase::active;

    test::SequentialIdentifierSource ids;
    const OpportunityState copy = BackupArchive::restoreCopy(BackupArchive::encode(during), ids);

    OpportunityState expected = original;
    expected.phase = ProcessingPhase::stopped;
    // The sequential source's first identifier goes to the generation and the second to the ID, as
    // these expected values show.
    expected.generation = "00000000-0000-4000-8000-000000000001";
    expected.cue.reset();
    expected.id = "00000000-0000-4000-8000-000000000002";
    expected.title = original.title + " (restored copy)";
    expected.insights.reset();
    // Sources, proposals, the record draft and the brief all take the new ID; accepted claims
    // carry no such field and stay as they were.
    for (Source& source : expected.sources)
        source.opportunityID = "00000000-0000-4000-8000-000000000002";
    for (Proposal& proposal : expected.proposals)
        proposal.opportunityID = "00000000-0000-4000-8000-000000000002";
    expected.recordDraft->opportunityID = "00000000-0000-4000-8000-000000000002";
    expected.prepareBrief->opportunityID = "00000000-0000-4000-8000-000000000002";
    EXPECT_EQ(copy, expected);
    // Claims keep citing the same source revisions, which the copy still holds.
    EXPECT_EQ(copy.accepted, original.accepted);
}

// A record restored on a new machine still holds the last call's unreviewed draft and the
// preparation brief, and both stay usable in the copy.
TEST(BackupArchive, TheCopyAppliesItsDraftAndShowsItsBriefAsCurrent)
{
    const std::string lead = "We retype every invoice into the ledger by hand.";
    std::vector<Source> sources = test::preparationNotes();
    sources.push_back(test::leadLine("L1", lead, 10));
    OpportunityState original = test::draftableState(std::move(sources));
    original.prepareBrief = test::briefFor(original, test::sampleOpeningQuestions());
    RecordDraft draft;
    draft.id = "DRAFT-1";
    draft.opportunityID = original.id;
    draft.sessionID = test::draftCallID;
    draft.sourceKeys = { "L1@1" };
    DraftItem item;
    item.id = "I1";
    item.field = DraftField::useCase;
    item.text = "Read invoices into the ledger";
    item.refs = { test::ref("L1", 1, lead) };
    draft.items = { item };
    original.recordDraft = draft;
    // Both are current before encoding, so the checks after restoring show that the copy's
    // rewritten IDs keep them current.
    ASSERT_TRUE(currentPrepareBrief(original).has_value());
    ASSERT_TRUE(currentRecordDraft(original).has_value());

    test::SequentialIdentifierSource ids;
    const OpportunityState copy = BackupArchive::restoreCopy(BackupArchive::encode(original), ids);

    const std::optional<PrepareBrief> brief = currentPrepareBrief(copy);
    ASSERT_TRUE(brief.has_value());
    EXPECT_EQ(brief->questions, original.prepareBrief->questions);
    ASSERT_TRUE(currentRecordDraft(copy).has_value());
    test::EngineHarness harness(copy);
    // Applying item I1 through the engine shows the restored draft still works: the use case is
    // filled from the item and the item becomes approved.
    harness.send(commands::ApplyDraftItem { "I1", std::nullopt });
    ASSERT_TRUE(harness.state().discovery.has_value());
    EXPECT_EQ(harness.state().discovery->useCase, "Read invoices into the ledger");
    EXPECT_EQ(harness.state().recordDraft->items[0].status, DraftItemStatus::approved);

    // A draft or brief the original no longer counted as its own stays out of the copy's use.
    OpportunityState foreign = original;
    // Before encoding, both now name another opportunity.
    foreign.recordDraft->opportunityID = "OPP-9";
    foreign.prepareBrief->opportunityID = "OPP-9";
    const OpportunityState foreignCopy
        = BackupArchive::restoreCopy(BackupArchive::encode(foreign), ids);
    // The foreign draft ID is carried over as is rather than repointed, and a brief with a foreign
    // ID is not current in the copy.
    EXPECT_EQ(foreignCopy.recordDraft->opportunityID, "OPP-9");
    EXPECT_FALSE(currentPrepareBrief(foreignCopy).has_value());
}

TEST(BackupArchive, EachRestoreIsItsOwnCopyAndTheSuffixStacks)
{
    OpportunityState state = test::fullSampleState();
    state.title = "Intake";
    const std::string data = BackupArchive::encode(state);
    test::SequentialIdentifierSource ids;
    // Sharing one identifier source across restores gives each copy its own ID and generation.
    const OpportunityState first = BackupArchive::restoreCopy(data, ids);
    const OpportunityState second = BackupArchive::restoreCopy(data, ids);
    EXPECT_NE(first.id, second.id);
    EXPECT_NE(first.generation, second.generation);
    EXPECT_EQ(first.title, "Intake (restored copy)");
    EXPECT_EQ(second.title, "Intake (restored copy)");
    // Restoring the same data twice adds one suffix each time, but encoding a copy and restoring
    // that adds a second.
    const OpportunityState again = BackupArchive::restoreCopy(BackupArchive::encode(first), ids);
    EXPECT_EQ(again.title, "Intake (restored copy) (restored copy)");
}

// The suffix is 16 characters, so a title of more than 384 is cut to 384 whole characters; a
// flag (two scalars, one character) sits across the cut.
TEST(BackupArchive, ALongTitleIsCutSoTheSuffixFitsTheLimit)
{
    const std::string flag = "\U0001F1EA\U0001F1F8";
    struct Case {
        const char* name;
        std::string title;
        std::string expected;
    };
    // Worked cut: 384 x, then the flag, then 15 y is 400 characters, so the title is cut to 384
    // and the flag, the 385th character, is dropped whole. With 383 x the flag is the 384th
    // character and survives.
    const Case cases[] = {
        { "384 characters: unchanged", std::string(383, 'x') + flag,
            std::string(383, 'x') + flag + " (restored copy)" },
        { "385 characters", std::string(383, 'x') + flag + "y",
            std::string(383, 'x') + flag + " (restored copy)" },
        { "399 characters", std::string(383, 'x') + flag + std::string(15, 'y'),
            std::string(383, 'x') + flag + " (restored copy)" },
        { "400 characters, flag at the cut", std::string(383, 'x') + flag + std::string(16, 'y'),
            std::string(383, 'x') + flag + " (restored copy)" },
        { "400 characters, flag past the cut", std::string(384, 'x') + flag + std::string(15, 'y'),
            std::string(384, 'x') + " (restored copy)" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OpportunityState state = test::fullSampleState();
        state.title = c.title;
        test::SequentialIdentifierSource ids;
        const OpportunityState copy = BackupArchive::restoreCopy(BackupArchive::encode(state), ids);
        EXPECT_EQ(copy.title, c.expected);
    }
}

TEST(BackupArchive, RefusesOtherFormatsVersionsSchemasAndDeletedRecords)
{
    struct Case {
        const char* name;
        std::function<void(Json&)> edit;
    };
    // Each edit breaks exactly one check; the format name must match in exact letter case.
    const Case cases[] = {
        { "version 2", [](Json& a) { a["version"] = 2; } },
        { "format in other letter case", [](Json& a) { a["format"] = "Norvail-Backup"; } },
        { "record schema 2", [](Json& a) { a["state"]["schemaVersion"] = 2; } },
        { "deleted record", [](Json& a) { a["state"]["deleted"] = true; } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectRefused(editedBackup(c.edit), EngineError::Kind::unsupportedSchema);
    }
}

TEST(BackupArchive, DocumentsThatDoNotReadFailWithTheDecoderError)
{
    // A missing or string-typed version and a state without sources fail as JSON decoding errors,
    // not as EngineErrors.
    const std::string cases[] = {
        "not json",
        editedBackup([](Json& a) { a.erase("version"); }),
        editedBackup([](Json& a) { a["version"] = "1"; }),
        editedBackup([](Json& a) { a["state"].erase("sources"); }),
    };
    for (const std::string& data : cases) {
        test::SequentialIdentifierSource ids;
        EXPECT_THROW((void)BackupArchive::restoreCopy(data, ids), JSONError);
    }
}

TEST(BackupArchive, SizeLimitHoldsAtTheEdgeBeforeDecoding)
{
    std::string data = BackupArchive::encode(test::fullSampleState());
    // 67,108,864 bytes, that is 64 MiB, is the largest size accepted.
    ASSERT_LT(data.size(), 67'108'864u);
    data.resize(67'108'864, ' '); // trailing white space keeps the JSON valid
    test::SequentialIdentifierSource ids;
    EXPECT_NO_THROW((void)BackupArchive::restoreCopy(data, ids));
    // One byte over is refused as invalidImport; the JSON is still valid, so only the size check
    // can reject it, and it does so before decoding.
    data.push_back(' ');
    expectRefused(data, EngineError::Kind::invalidImport);
}
