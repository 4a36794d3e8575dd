/*
 * Tests the engine's source commands (captured call lines, typed notes, corrections and echo
 * marking) by building an active-call record, sending one command through an EngineHarness, and
 * checking the stored sources, the working revision, or the refusal kind. Table rows change a
 * freshly built state and command before the harness takes them, so every row starts from the same
 * baseline. The expectNoOp and expectRefused helpers assert that a command changes nothing or is
 * refused with a given kind. The last test also encodes the record and decodes it again, so stored
 * text must survive a save unchanged.
 */
#include "core/engine/opportunity_engine.h"
#include "core/json/json_coding.h"
#include "core/record/opportunity_state_json.h"
#include "tests/support/engine_harness.h"
#include "tests/support/sample_call.h"
#include "tests/support/sample_record.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>

namespace norvail {
namespace {

using Kind = EngineError::Kind;

// Repeats U+00E9, which a UTF-8 execution character set encodes in two bytes, so 32,001 characters
// make 64,002 bytes, just past the 64,000-byte limit that the capture rows probe.
std::string twoByteText(std::size_t characters)
{
    std::string text;
    for (std::size_t i = 0; i < characters; ++i)
        text += "\u00e9";
    return text;
}

// One row of the capture gate table: change edits the baseline state and command, applies says
// whether the line is stored or refused as unauthorized, and speakersDeclared selects the baseline
// call's flag, false unless the row sets it.
struct CaptureCase {
    const char* name;
    std::function<void(OpportunityState&, commands::CaptureSource&)> change;
    bool applies;
    bool speakersDeclared = false;
};

// The rows probe phase, generation, session, capture end, channel, text size and speaker/echo
// gates. Every refusal has the same kind, so only the row name tells which gate failed. Boundaries
// are paired: 64,000 bytes passes and 64,001 fails, and a session cutoff of 10.0 equal to the
// line's capture end of 10.0 passes while 9.5 fails.
TEST(SourceCommands, CaptureGates)
{
    // Finalizing still accepts captures, unlike paused and stopped. In an undeclared call any set
    // speaker is refused and an echo is allowed only on the microphone. In a declared call the
    // meeting line may be leadSide or unknown, the microphone line consultant, a line without a
    // speaker is refused, and an echo must carry the unknown speaker.
    const CaptureCase cases[] = {
        { "a plain line", [](auto&, auto&) {}, true },
        { "while finalizing", [](auto& s, auto&) { s.phase = ProcessingPhase::finalizing; }, true },
        { "exactly 64,000 bytes", [](auto&, auto& c) { c.source.text = std::string(64'000, 'a'); },
            true },
        { "end equal to the cutoff", [](auto& s, auto&) { (*s.sessions)[0].cutoffUptime = 10.0; },
            true },
        { "demo record", [](auto& s, auto&) { s.isDemo = true; }, false },
        { "stale generation", [](auto&, auto& c) { c.generation = "GEN-0"; }, false },
        { "paused", [](auto& s, auto&) { s.phase = ProcessingPhase::paused; }, false },
        { "stopped", [](auto& s, auto&) { s.phase = ProcessingPhase::stopped; }, false },
        { "no session id", [](auto&, auto& c) { c.source.sessionID.reset(); }, false },
        { "no sessions", [](auto& s, auto&) { s.sessions.reset(); }, false },
        { "not the last session",
            [](auto& s, auto&) { s.sessions->push_back(test::confirmedSession("NEXT")); }, false },
        { "notice not confirmed", [](auto& s, auto&) { (*s.sessions)[0].noticeConfirmed = false; },
            false },
        { "no capture end", [](auto&, auto& c) { c.source.captureEndUptime.reset(); }, false },
        { "capture end not a number",
            [](auto&, auto& c) {
                // NaN and infinity are refused just like a missing capture end, so only a finite
                // end passes this gate.
                c.source.captureEndUptime = std::numeric_limits<double>::quiet_NaN();
            },
            false },
        { "capture end infinite",
            [](auto&, auto& c) {
                c.source.captureEndUptime = std::numeric_limits<double>::infinity();
            },
            false },
        { "another opportunity", [](auto&, auto& c) { c.source.opportunityID = "OPP-2"; }, false },
        { "note channel", [](auto&, auto& c) { c.source.channel = Channel::note; }, false },
        { "not finalized", [](auto&, auto& c) { c.source.finalized = false; }, false },
        { "empty text", [](auto&, auto& c) { c.source.text.clear(); }, false },
        { "64,001 bytes", [](auto&, auto& c) { c.source.text = std::string(64'001, 'a'); }, false },
        { "32,001 two-byte characters", [](auto&, auto& c) { c.source.text = twoByteText(32'001); },
            false },
        { "an origin", [](auto&, auto& c) { c.source.origin = SourceOrigin::conflictReview; },
            false },
        { "after the cutoff", [](auto& s, auto&) { (*s.sessions)[0].cutoffUptime = 9.5; }, false },
        { "speaker in an undeclared call",
            [](auto&, auto& c) { c.source.speaker = Speaker::unknown; }, false },
        { "echo on the meeting channel", [](auto&, auto& c) { c.source.probableEcho = true; },
            false },
        { "echo on the microphone",
            [](auto&, auto& c) {
                // The same echo flag that is refused on the meeting channel is accepted here, so
                // the echo gate depends on the channel.
                c.source.channel = Channel::microphone;
                c.source.probableEcho = true;
            },
            true },
        // Declared calls: the consultant speaks on the microphone, the lead's side on the meeting.
        { "lead side on the meeting", [](auto&, auto& c) { c.source.speaker = Speaker::leadSide; },
            true, true },
        { "unknown on the meeting", [](auto&, auto& c) { c.source.speaker = Speaker::unknown; },
            true, true },
        { "consultant on the meeting",
            [](auto&, auto& c) { c.source.speaker = Speaker::consultant; }, false, true },
        { "consultant on the microphone",
            [](auto&, auto& c) {
                c.source.channel = Channel::microphone;
                c.source.speaker = Speaker::consultant;
            },
            true, true },
        { "lead side on the microphone",
            [](auto&, auto& c) {
                c.source.channel = Channel::microphone;
                c.source.speaker = Speaker::leadSide;
            },
            false, true },
        { "no speaker in a declared call", [](auto&, auto&) {}, false, true },
        { "echo said by the consultant",
            [](auto&, auto& c) {
                // A consultant echo is refused while the unknown-speaker echo below is accepted,
                // which matches MarkEcho resetting the speaker to unknown in declared calls.
                c.source.channel = Channel::microphone;
                c.source.speaker = Speaker::consultant;
                c.source.probableEcho = true;
            },
            false, true },
        { "echo of unknown speaker",
            [](auto&, auto& c) {
                c.source.channel = Channel::microphone;
                c.source.speaker = Speaker::unknown;
                c.source.probableEcho = true;
            },
            true, true },
    };
    for (const CaptureCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The state and the command are rebuilt for each row, so one row's change cannot leak into
        // the next.
        OpportunityState state = test::activeCallState({}, c.speakersDeclared);
        commands::CaptureSource command { test::callLine("L1", "We retype every invoice.",
                                              Channel::meeting, 10.0),
            test::sampleGeneration };
        // The change runs before the harness is built, so the state edits become the record the
        // engine starts from.
        c.change(state, command);
        test::EngineHarness harness(state);
        if (!c.applies) {
            test::expectRefused(harness.engine, command, Kind::unauthorized);
            continue;
        }
        harness.send(command);
        ASSERT_EQ(harness.state().sources.size(), 1u);
        // An accepted capture is stored exactly as sent, and capturing leaves the working revision
        // at 0.
        EXPECT_EQ(harness.state().sources[0], command.source);
        EXPECT_EQ(harness.state().workingRevision, 0);
    }
}

// A second capture with an id that is already stored is a no-op even when its text differs, and
// the first text is kept.
TEST(SourceCommands, RepeatedCaptureIsANoOp)
{
    test::EngineHarness harness(test::activeCallState());
    const Source line = test::callLine("L1", "We retype every invoice.", Channel::meeting, 10.0);
    harness.send(commands::CaptureSource { line, test::sampleGeneration });
    Source changed = line;
    changed.text = "A later, different text under the same id.";
    test::expectNoOp(harness.engine, commands::CaptureSource { changed, test::sampleGeneration });
    ASSERT_EQ(harness.state().sources.size(), 1u);
    EXPECT_EQ(harness.state().sources[0].text, line.text);
}

// Resending an identical note is a no-op, but the same id with a different createdAt or revision
// is refused as invalidSource. A changed capture under an existing id is ignored instead.
TEST(SourceCommands, TypedNotes)
{
    const Source note = test::noteSource("N1", "Follow up on the ledger export.");
    test::EngineHarness harness(test::activeCallState());
    harness.send(commands::Source { note });
    EXPECT_EQ(harness.state().sources.size(), 1u);

    test::expectNoOp(harness.engine, commands::Source { note });
    Source laterDate = note;
    laterDate.createdAt = 5.0;
    test::expectRefused(harness.engine, commands::Source { laterDate }, Kind::invalidSource);
    Source otherRevision = note;
    otherRevision.revision = 2;
    test::expectRefused(harness.engine, commands::Source { otherRevision }, Kind::invalidSource);

    // Every refusal row expects invalidSource. That includes the finalizing phase, where captures
    // are still accepted but typed notes are not.
    struct Case {
        const char* name;
        std::function<void(OpportunityState&, Source&)> change;
    };
    const Case refusals[] = {
        { "while finalizing", [](auto& s, auto&) { s.phase = ProcessingPhase::finalizing; } },
        { "while stopped", [](auto& s, auto&) { s.phase = ProcessingPhase::stopped; } },
        { "another opportunity", [](auto&, auto& n) { n.opportunityID = "OPP-2"; } },
        { "empty", [](auto&, auto& n) { n.text.clear(); } },
        { "64,001 bytes", [](auto&, auto& n) { n.text = std::string(64'001, 'x'); } },
        { "a speaker", [](auto&, auto& n) { n.speaker = Speaker::consultant; } },
        { "an echo", [](auto&, auto& n) { n.probableEcho = true; } },
        { "an origin", [](auto&, auto& n) { n.origin = SourceOrigin::conflictReview; } },
    };
    for (const Case& c : refusals) {
        SCOPED_TRACE(c.name);
        OpportunityState state = test::activeCallState();
        // Each row starts from a fresh state with a new note, so the refusal comes only from that
        // row's change.
        Source fresh = test::noteSource("N2", "Another note.");
        c.change(state, fresh);
        test::EngineHarness other(state);
        test::expectRefused(other.engine, commands::Source { fresh }, Kind::invalidSource);
    }
}

// A correction appends a new revision and leaves the old one at index 0 unchanged. The new entry
// copies every other field, including channel and probableEcho, but takes the next revision, the
// new text and finalized set to true. The working revision goes from 0 to 1.
TEST(SourceCommands, CorrectionKeepsEveryFieldButTextAndRevision)
{
    Source line = test::callLine("L1", "We retype invoces.", Channel::microphone, 10.0);
    line.probableEcho = true;
    line.finalized = false;
    test::EngineHarness harness(test::activeCallState({ line }));
    harness.send(commands::CorrectSource { "L1", "We retype invoices." });

    ASSERT_EQ(harness.state().sources.size(), 2u);
    Source expected = line;
    expected.revision = 2;
    expected.text = "We retype invoices.";
    expected.finalized = true;
    EXPECT_EQ(harness.state().sources[1], expected);
    EXPECT_EQ(harness.state().sources[0], line);
    EXPECT_EQ(harness.state().workingRevision, 1);

    // An unknown id, empty text and text over 64,000 bytes are refused. Exactly 64,000 bytes is
    // accepted and becomes revision 3, one past the latest stored revision.
    test::expectRefused(
        harness.engine, commands::CorrectSource { "UNKNOWN", "text" }, Kind::invalidSource);
    test::expectRefused(harness.engine, commands::CorrectSource { "L1", "" }, Kind::invalidSource);
    test::expectRefused(harness.engine, commands::CorrectSource { "L1", std::string(64'001, 'x') },
        Kind::invalidSource);
    harness.send(commands::CorrectSource { "L1", std::string(64'000, 'x') });
    EXPECT_EQ(harness.state().sources.back().revision, 3);
}

// The at-revision form applies only when the given revision is the newest. After the first
// correction makes revision 2, a second correction at revision 1 is stale, and an unknown id is
// also stale rather than invalidSource. The revision check comes before the text check. Each
// accepted correction adds one working revision, so two corrections end at 2.
TEST(SourceCommands, CorrectionAtARevisionSomeoneElseCorrected)
{
    test::EngineHarness harness(
        test::activeCallState({ test::noteSource("N1", "Forty invoices") }));
    harness.send(commands::CorrectSourceAtRevision { "N1", 1, "Fourty invoices" });
    // The consultant still looks at revision 1.
    test::expectRefused(harness.engine,
        commands::CorrectSourceAtRevision { "N1", 1, "Fifty invoices" }, Kind::staleSelection);
    test::expectRefused(harness.engine,
        commands::CorrectSourceAtRevision { "GONE", 1, "Fifty invoices" }, Kind::staleSelection);
    // The revision is right but the text is not acceptable: the correction's own check answers.
    test::expectRefused(
        harness.engine, commands::CorrectSourceAtRevision { "N1", 2, "" }, Kind::invalidSource);
    harness.send(commands::CorrectSourceAtRevision { "N1", 2, "Forty-two invoices" });
    EXPECT_EQ(harness.state().sources.back().text, "Forty-two invoices");
    EXPECT_EQ(harness.state().sources.back().revision, 3);
    EXPECT_EQ(harness.state().workingRevision, 2);
}

// MarkEcho acts on an id, so every revision of M1 gets probableEcho. In an undeclared call an
// absent speaker stays absent. In a declared call the speaker becomes unknown, replacing any
// speaker that was set. The working revision stays 0.
TEST(SourceCommands, MarkEchoFlagsEveryRevision)
{
    struct Case {
        const char* name;
        std::optional<Speaker> speaker;
        bool speakersDeclared;
        std::optional<Speaker> expectedSpeaker;
    };
    const Case cases[] = {
        { "undeclared call, no speaker", std::nullopt, false, std::nullopt },
        { "declared call, no speaker", std::nullopt, true, Speaker::unknown },
        { "a speaker is reset", Speaker::consultant, true, Speaker::unknown },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Source first = test::callLine("M1", "Forty invoices a week", Channel::microphone, 10.0);
        first.speaker = c.speaker;
        Source second = first;
        second.revision = 2;
        second.text = "Forty invoices a week.";
        const Source other = test::callLine("M2", "Other line", Channel::microphone, 11.0);
        test::EngineHarness harness(
            test::activeCallState({ first, other, second }, c.speakersDeclared));
        harness.send(commands::MarkEcho { "M1" });

        const auto& sources = harness.state().sources;
        // Positions 0 and 2 hold M1's two revisions because the state was built as first, other,
        // second. The untouched M2 in between must stay equal.
        for (std::size_t position : { 0u, 2u }) {
            EXPECT_EQ(sources[position].probableEcho, true);
            EXPECT_EQ(sources[position].speaker, c.expectedSpeaker);
        }
        EXPECT_EQ(sources[1], other);
        EXPECT_EQ(harness.state().workingRevision, 0);
    }
}

// Only microphone lines of this opportunity can be marked. A meeting line, a note, another
// opportunity's line and an unknown id are each refused as invalidSource.
TEST(SourceCommands, MarkEchoOnlyOfMicrophoneLinesOfThisOpportunity)
{
    Source foreign = test::callLine("F", "Elsewhere", Channel::microphone, 3.0);
    foreign.opportunityID = "OPP-2";
    test::EngineHarness harness(
        test::activeCallState({ test::callLine("L", "Lead words", Channel::meeting, 1.0),
            test::noteSource("N", "A note"), foreign }));
    for (const char* id : { "L", "N", "F", "UNKNOWN" }) {
        SCOPED_TRACE(id);
        test::expectRefused(harness.engine, commands::MarkEcho { id }, Kind::invalidSource);
    }
}

// Every text a command stores is kept in NFC, as the stored record reads back: the record is
// the same before and after a save.
TEST(SourceCommands, StoredTextIsComposedAsTheSavedRecordReadsIt)
{
    // The test expects each command to store `combining` as `composed`.
    const std::string combining = "Revisión del crédito";
    const std::string composed = "Revisión del crédito";
    struct Case {
        const char* name;
        std::function<Command()> command;
        std::function<std::string(const OpportunityState&)> stored;
    };
    // Captures, notes and corrections all append, so the newest source holds the text the command
    // stored.
    const auto lastText = [](const OpportunityState& state) { return state.sources.back().text; };
    const Case cases[] = {
        { "captured line",
            [&] {
                return commands::CaptureSource {
                    test::callLine("L2", combining, Channel::meeting, 10.0), test::sampleGeneration
                };
            },
            lastText },
        { "typed note", [&] { return commands::Source { test::noteSource("N1", combining) }; },
            lastText },
        { "correction",
            [&] {
                // Both correction forms target L1 from the baseline, and the at-revision form
                // names revision 1, its only revision.
                return commands::CorrectSource { "L1", combining };
            },
            lastText },
        { "correction at a revision",
            [&] {
                return commands::CorrectSourceAtRevision { "L1", 1, combining };
            },
            lastText },
        { "rename",
            [&] {
                // Rename stores company and title, and the brief stores a source and a proposal
                // claim, so their readers join two fields and the check below also accepts
                // `composed` twice.
                return commands::Rename { combining, combining };
            },
            [](const OpportunityState& state) { return state.company + state.title; } },
        { "imported brief",
            [&] {
                BriefPreview preview;
                preview.id = "BRIEF";
                preview.original = combining;
                preview.statements = { { Checkpoint::pain, combining } };
                return commands::ImportBrief { preview };
            },
            [](const OpportunityState& state) {
                return state.sources.back().text + state.proposals.back().claim.text;
            } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::EngineHarness harness(test::activeCallState(
            { test::callLine("L1", "We retype every invoice.", Channel::meeting, 5.0) }));
        harness.send(c.command());
        const std::string text = c.stored(harness.state());
        EXPECT_TRUE(text == composed || text == composed + composed) << text;
        // Decoding the encoded record must give an equal record, so the stored text is already in
        // the form the decoder produces.
        EXPECT_EQ(
            decodeJSONText<OpportunityState>(test::encoded(harness.state())), harness.state());
    }
}

} // namespace
} // namespace norvail
