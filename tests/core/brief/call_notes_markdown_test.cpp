/*
 * These tests build an OpportunityState with the test helpers and compare the Markdown text that
 * CallNotesFormat::markdown writes for one call. The call is the given session ID, or otherwise
 * the last session. When there are no sessions, the transcript takes the speech captured outside
 * any call. The notes come from the stored CallNotes of that call, or from the current plan while
 * the call runs. The transcript lists finalized speech in its latest revision, orders and stamps
 * it by capture time, labels speakers, flattens line breaks and leaves out probable echo.
 */
#include "core/brief/call_notes_markdown.h"

#include "tests/support/sample_record.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace norvail;

namespace {

constexpr Date callStart = 800'000'000.0; // 2026-05-09T06:13:20Z
constexpr Date callEnd = 800'004'000.0; // 2026-05-09T07:20:00Z

// Builds a finished session from callStart to callEnd with both flags set. Tests that need a
// running call reset endedAt.
CallSession endedSession(std::string id)
{
    CallSession session;
    session.id = std::move(id);
    session.startedAt = callStart;
    session.endedAt = callEnd;
    session.cloudEnabled = true;
    session.noticeConfirmed = true;
    return session;
}

// A line of CALL-1 whose capture starts at `start`.
Source line(std::string id, std::string text, double start, std::optional<Speaker> speaker,
    Channel channel = Channel::meeting)
{
    return test::speechSource(
        std::move(id), std::move(text), "CALL-1", start + 1, speaker, channel);
}

} // namespace

TEST(CallNotesMarkdown, EmptyRecordWritesEverySectionWithItsEmptyText)
{
    const OpportunityState state = test::stateWithSources({});

    // With no sessions the header has no call or update lines. Every section is still written with
    // its placeholder text.
    EXPECT_EQ(CallNotesFormat::markdown(state),
        "# Call notes \u2014 Acme \u2014 Invoice intake\n"
        "These notes are the coach's reading of the cited transcript quotes. Verify them before "
        "relying on them.\n"
        "\n"
        "## What they do\n"
        "Nothing recorded yet.\n"
        "\n"
        "## Their problem\n"
        "### Confirmed\n"
        "None confirmed by the lead yet.\n"
        "### Suspected\n"
        "None suspected yet.\n"
        "\n"
        "## Interest\n"
        "Level: unclear\n"
        "\n"
        "## Can you help?\n"
        "Verdict: unknown\n"
        "\n"
        "## Open questions\n"
        "None recorded.\n"
        "\n"
        "## Transcript\n"
        "No transcript lines.\n");
}

TEST(CallNotesMarkdown, FullCallWithNotesStampsLabelsAndCleanedText)
{
    // Stamps are minutes and seconds after the earliest timed line, with the seconds cut down and
    // the minutes never folded into hours. For example, 162.9 − 100 = 62.9 gives [01:02], and
    // 4605.4 − 100 = 4505.4 gives [75:05]. Each kind of line break in s-3 becomes a single space.
    std::vector<Source> sources = {
        line("s-1", "We scan invoices by hand.", 100, Speaker::leadSide),
        line("s-2", "How many a week?", 162.9, Speaker::consultant, Channel::microphone),
        line("s-3", "About 400,\r\nmaybe more\nin March\u2028or\u2029April\rtoo.", 4605.4,
            Speaker::unknown),
        line("s-4", "Kept going past an hour.", 4606, std::nullopt, Channel::meeting),
        line("s-5", "Mic line without speaker.", 4607, std::nullopt, Channel::microphone),
        line("s-6", "How many a week?", 4608, Speaker::consultant, Channel::microphone),
    };
    // An echo-marked microphone line is left out of the transcript and only counted in the closing
    // sentence.
    sources[5].probableEcho = true;
    OpportunityState state = test::stateWithSources(std::move(sources));
    // The newline in the company name becomes a space in the title.
    state.company = "Acme\nLabs";
    state.isDemo = true;
    state.sessions = std::vector<CallSession> { endedSession("CALL-1") };

    CallNotes notes;
    notes.sessionID = "CALL-1";
    // The update stamp drops the fractional 0.7 s and shows whole seconds, one hour after the
    // start.
    notes.updatedAt = callStart + 3600.7;
    // A lead fact with no evidence, such as the weekly batch, is left out of the output entirely.
    // The evidence quotes of one fact are joined with a middle dot.
    notes.leadProfile = {
        { "Scans invoices\r\nby hand",
            { test::ref("s-1", 1, "scan invoices"), test::ref("s-1", 1, "by hand") } },
        { "Runs a weekly batch", {} },
    };
    // The first list is written under Suspected and the second under Confirmed, followed by the
    // shared evidence line.
    notes.problem = { { "Errors in totals" }, { "Manual scanning", "Late\npayments" },
        { test::ref("s-1", 1, "by hand") } };
    notes.interest = CallPlan::Interest { InterestLevel::some, { "Asked about timing" },
        { test::ref("s-3", 1, "About 400") } };
    notes.fit = CallPlan::Fit { FitVerdict::partial, { "Document intake" }, {},
        { test::ref("s-1", 1, "invoices") } };
    notes.gaps = { "Who approves?" };
    state.callNotes = std::vector<CallNotes> { notes };

    // The demo flag adds the fictional-demo line right under the title.
    EXPECT_EQ(CallNotesFormat::markdown(state, "CALL-1"),
        "# Call notes \u2014 Acme Labs \u2014 Invoice intake\n"
        "FICTIONAL DEMO \u2014 simulated conversation, not customer evidence.\n"
        "Call started: 2026-05-09T06:13:20Z; ended: 2026-05-09T07:20:00Z\n"
        "Notes updated: 2026-05-09T07:13:20Z\n"
        "These notes are the coach's reading of the cited transcript quotes. Verify them before "
        "relying on them.\n"
        "\n"
        "## What they do\n"
        "- Scans invoices by hand (Evidence: \u201Cscan invoices\u201D \u00B7 \u201Cby "
        "hand\u201D)\n"
        "\n"
        "## Their problem\n"
        "### Confirmed\n"
        "- Manual scanning\n"
        "- Late payments\n"
        "### Suspected\n"
        "- Errors in totals\n"
        "Evidence: \u201Cby hand\u201D\n"
        "\n"
        "## Interest\n"
        "Level: some\n"
        "- Asked about timing\n"
        "Evidence: \u201CAbout 400\u201D\n"
        "\n"
        "## Can you help?\n"
        "Verdict: partial\n"
        "### Matches\n"
        "- Document intake\n"
        "### Gaps\n"
        "None yet.\n"
        "Evidence: \u201Cinvoices\u201D\n"
        "\n"
        "## Open questions\n"
        "- Who approves?\n"
        "\n"
        "## Transcript\n"
        "- [00:00] Them: We scan invoices by hand.\n"
        "- [01:02] You: How many a week?\n"
        "- [75:05] Unknown: About 400, maybe more in March or April too.\n"
        "- [75:06] Call audio: Kept going past an hour.\n"
        "- [75:07] Microphone: Mic line without speaker.\n"
        "1 microphone line was omitted as probable echo of the call audio.\n");
}

TEST(CallNotesMarkdown, UnknownFitWithNothingToCompareSaysSo)
{
    OpportunityState state
        = test::stateWithSources({ line("s-1", "Hello.", 10, Speaker::leadSide) });
    state.sessions = std::vector<CallSession> { endedSession("CALL-1") };
    CallNotes notes;
    notes.sessionID = "CALL-1";
    notes.updatedAt = callStart;
    // An unknown verdict adds a sentence saying there is nothing to compare yet, and both empty
    // lists read "None yet.".
    notes.fit = CallPlan::Fit::unknown();
    state.callNotes = std::vector<CallNotes> { notes };

    const std::string text = CallNotesFormat::markdown(state, "CALL-1");

    EXPECT_NE(text.find("## Can you help?\n"
                        "Verdict: unknown\n"
                        "No consultant profile or no stated need to compare yet.\n"
                        "### Matches\n"
                        "None yet.\n"
                        "### Gaps\n"
                        "None yet.\n"
                        "\n"),
        std::string::npos)
        << text;
}

TEST(CallNotesMarkdown, EchoLinesAreCountedAndLeftOut)
{
    struct Case {
        const char* name;
        int echoes;
        int clean;
        const char* transcript;
    };
    // Lines from index clean onward are marked as echo. The count sentence switches between
    // singular and plural, and the placeholder appears when no line is left.
    const Case cases[] = {
        { "none", 0, 1, "## Transcript\n- [00:00] You: Line 0.\n" },
        { "one", 1, 1,
            "## Transcript\n- [00:00] You: Line 0.\n1 microphone line was omitted as probable echo "
            "of the call audio.\n" },
        { "all of three", 3, 0,
            "## Transcript\nNo transcript lines.\n3 microphone lines were omitted as probable echo "
            "of the call audio.\n" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Source> sources;
        for (int i = 0; i < c.clean + c.echoes; ++i) {
            Source source = line("s-" + std::to_string(i), "Line " + std::to_string(i) + ".",
                10.0 + i, Speaker::consultant, Channel::microphone);
            if (i >= c.clean)
                source.probableEcho = true;
            sources.push_back(source);
        }
        OpportunityState state = test::stateWithSources(std::move(sources));
        state.sessions = std::vector<CallSession> { endedSession("CALL-1") };

        const std::string text = CallNotesFormat::markdown(state);
        // Compares only from the transcript heading to the end, so the sentence about omitted echo
        // must be the last text.
        const std::string tail = text.substr(text.find("## Transcript\n"));
        EXPECT_EQ(tail, c.transcript);
    }
}

TEST(CallNotesMarkdown, RunningCallHasNoEndTime)
{
    OpportunityState state = test::stateWithSources({});
    CallSession session = endedSession("CALL-1");
    // A session without an end time, together with the active phase, is written as a running call.
    session.endedAt.reset();
    state.sessions = std::vector<CallSession> { session };
    state.phase = ProcessingPhase::active;

    const std::string text = CallNotesFormat::markdown(state);

    EXPECT_NE(text.find("\nCall started: 2026-05-09T06:13:20Z\n"), std::string::npos) << text;
    // No "ended" text appears anywhere, not just on the call line.
    EXPECT_EQ(text.find("ended"), std::string::npos);
}

// A stored time no calendar can write (a file edited by hand) leaves out its part of the line
// instead of failing the export.
TEST(CallNotesMarkdown, TimesBeyondAnyCalendarAreLeftOut)
{
    OpportunityState state = test::stateWithSources({});
    CallSession session = endedSession("CALL-1");
    // An end time that cannot be formatted drops only the "; ended:" part.
    session.endedAt = 1e300;
    state.sessions = std::vector<CallSession> { session };
    std::string text = CallNotesFormat::markdown(state);
    EXPECT_NE(text.find("\nCall started: 2026-05-09T06:13:20Z\n"), std::string::npos) << text;

    // An unformattable start drops the whole call line, but the rest of the document is still
    // written.
    state.sessions->front().startedAt = -1e300;
    text = CallNotesFormat::markdown(state);
    EXPECT_EQ(text.find("Call started"), std::string::npos) << text;
    EXPECT_NE(text.find("# Call notes"), std::string::npos) << text;
}

TEST(CallNotesMarkdown, LineWithoutCaptureTimeKeepsStoredOrderAndOnlyTimedLinesAreStamped)
{
    Source late = line("s-1", "Second by time.", 50, Speaker::leadSide);
    Source early = line("s-2", "First by time.", 20, Speaker::consultant);
    Source untimed = line("s-3", "No time at all.", 0, Speaker::leadSide);
    // With one line lacking any capture time, all lines keep their stored order. Only the timed
    // ones get stamps, measured from the earliest of them: 50 − 20 gives [00:30].
    untimed.captureStartUptime.reset();
    untimed.captureEndUptime.reset();
    OpportunityState state = test::stateWithSources({ late, early, untimed });
    state.sessions = std::vector<CallSession> { endedSession("CALL-1") };

    const std::string text = CallNotesFormat::markdown(state);

    EXPECT_NE(text.find("## Transcript\n"
                        "- [00:30] Them: Second by time.\n"
                        "- [00:00] You: First by time.\n"
                        "- Them: No time at all.\n"),
        std::string::npos)
        << text;
}

TEST(CallNotesMarkdown, EqualTimesKeepStoredOrderAndEndTimeStandsInForStart)
{
    Source first = line("s-1", "A.", 30, Speaker::leadSide);
    Source second = line("s-2", "B.", 30, Speaker::leadSide);
    Source endOnly = line("s-3", "C.", 0, Speaker::consultant);
    endOnly.captureStartUptime.reset();
    // This line has only an end time of 10, which sorts it first and becomes the zero for the
    // stamps: 30 − 10 gives [00:20]. A and B share a time and keep their stored order.
    endOnly.captureEndUptime = 10;
    OpportunityState state = test::stateWithSources({ first, second, endOnly });
    state.sessions = std::vector<CallSession> { endedSession("CALL-1") };

    const std::string text = CallNotesFormat::markdown(state);

    EXPECT_NE(
        text.find("## Transcript\n- [00:00] You: C.\n- [00:20] Them: A.\n- [00:20] Them: B.\n"),
        std::string::npos)
        << text;
}

TEST(CallNotesMarkdown, ChoosesTheLastRecordedCallAndOnlyItsFinalizedSpeech)
{
    // This line belongs to the earlier call. With no session ID given, the last session, CALL-1,
    // is written, so this line must not appear.
    Source earlier = test::speechSource("s-1", "Earlier call.", "CALL-0", 5);
    Source mine = line("s-2", "This call.", 10, Speaker::leadSide);
    Source note = test::noteSource("n-1", "A typed note.");
    note.sessionID = "CALL-1";
    Source pending = line("s-3", "Not final.", 11, Speaker::leadSide);
    pending.finalized = false;
    Source corrected = line("s-4", "Old words.", 12, Speaker::leadSide);
    // A second revision of s-4 replaces the first in the transcript. The typed note and the
    // unfinalized line are not shown.
    Source correction = corrected;
    correction.revision = 2;
    correction.text = "New words.";
    OpportunityState state
        = test::stateWithSources({ earlier, mine, note, pending, corrected, correction });
    state.sessions = std::vector<CallSession> { endedSession("CALL-0"), endedSession("CALL-1") };

    const std::string text = CallNotesFormat::markdown(state);

    EXPECT_NE(text.find("## Transcript\n- [00:00] Them: This call.\n- [00:02] Them: New words.\n"),
        std::string::npos)
        << text;
    EXPECT_EQ(text.find("Earlier call."), std::string::npos);
}

TEST(CallNotesMarkdown, WithoutAnyCallTheTranscriptHoldsLinesCapturedOutsideCalls)
{
    Source outside = test::speechSource("s-1", "Outside any call.", "CALL-9", 5);
    // With no sessions in the state, only speech without a session ID is listed, and no call line
    // is written.
    outside.sessionID.reset();
    Source inside = test::speechSource("s-2", "Inside a call.", "CALL-9", 6);
    const OpportunityState state = test::stateWithSources({ outside, inside });

    const std::string text = CallNotesFormat::markdown(state);

    EXPECT_NE(text.find("## Transcript\n- [00:00] Them: Outside any call.\n"), std::string::npos)
        << text;
    EXPECT_EQ(text.find("Inside a call."), std::string::npos);
    EXPECT_EQ(text.find("Call started"), std::string::npos);
}

TEST(CallNotesMarkdown, CurrentCallShowsTheNotesOfItsCurrentPlan)
{
    OpportunityState state = test::stateWithSources(
        { line("s-1", "We scan invoices by hand.", 10, Speaker::leadSide) });
    CallSession running = endedSession("CALL-1");
    running.endedAt.reset();
    state.sessions = std::vector<CallSession> { running };
    // While the call runs and a plan exists, the notes come from the plan. The update time is the
    // plan's creation, 60 s after the start, and the stored notes for the call are ignored.
    state.phase = ProcessingPhase::active;
    CallPlan plan;
    plan.id = "PLAN-1";
    plan.generation = test::sampleGeneration;
    plan.createdAt = callStart + 60;
    plan.leadProfile = { { "Scans by hand", { test::ref("s-1", 1, "by hand") } } };
    state.callPlan = plan;
    CallNotes stored;
    stored.sessionID = "CALL-1";
    stored.updatedAt = callStart;
    stored.leadProfile = { { "Stored fact", { test::ref("s-1", 1, "invoices") } } };
    state.callNotes = std::vector<CallNotes> { stored };

    const std::string text = CallNotesFormat::markdown(state);

    EXPECT_NE(text.find("Notes updated: 2026-05-09T06:14:20Z\n"), std::string::npos) << text;
    EXPECT_NE(text.find("## What they do\n- Scans by hand (Evidence: \u201Cby hand\u201D)\n\n"),
        std::string::npos)
        << text;
    EXPECT_EQ(text.find("Stored fact"), std::string::npos);
}
