/*
 * Walks the engine's call life cycle: the commands that start, pause, resume, end and stop
 * processing, begin and update call sessions, count gaps, change settings, rename, delete and
 * forget a transcript. Each test seeds an OpportunityState, wraps it in an EngineHarness and sends
 * commands. It then compares the resulting phase, mode, generation, shown cue, sessions and
 * revisions. A generation equal to firstNewID marks a newly drawn one, while sampleGeneration
 * shows that the old one was kept.
 */
#include "core/engine/opportunity_engine.h"
#include "core/text/text.h"
#include "tests/support/engine_harness.h"
#include "tests/support/sample_call.h"
#include "tests/support/sample_record.h"

#include <gtest/gtest.h>

#include <string>

namespace norvail {
namespace {

using Kind = EngineError::Kind;

using test::firstNewID;

// An active call state moved to the given phase with the model cue C1 shown, so each test can see
// whether a command drops the cue.
OpportunityState stateWithCue(ProcessingPhase phase)
{
    OpportunityState state = test::activeCallState();
    state.phase = phase;
    state.cue = test::offeredCue("C1", "model-workflow-1");
    return state;
}

TEST(CallLifeCycle, StartNeedsTheModeOfTheRecordKind)
{
    struct Case {
        const char* name;
        bool isDemo;
        ProcessingMode mode;
        bool applies;
    };
    // Demo mode is allowed only on the demo record, and the demo record allows only demo mode;
    // every refusal is unauthorized.
    const Case cases[] = {
        { "demo mode on a real record", false, ProcessingMode::demo, false },
        { "manual on the demo", true, ProcessingMode::manual, false },
        { "cloud on the demo", true, ProcessingMode::cloud, false },
        { "demo on the demo", true, ProcessingMode::demo, true },
        { "manual on a real record", false, ProcessingMode::manual, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OpportunityState state = stateWithCue(ProcessingPhase::stopped);
        state.isDemo = c.isDemo;
        test::EngineHarness harness(state);
        if (!c.applies) {
            test::expectRefused(harness.engine, commands::Start { c.mode }, Kind::unauthorized);
            continue;
        }
        harness.send(commands::Start { c.mode });
        EXPECT_EQ(harness.state().phase, ProcessingPhase::active);
        EXPECT_EQ(harness.state().mode, c.mode);
        // A start draws a new generation and drops the shown cue.
        EXPECT_EQ(harness.state().generation, firstNewID);
        EXPECT_FALSE(harness.state().cue);
    }
}

TEST(CallLifeCycle, StartIsAllowedFromEveryPhase)
{
    // No phase refuses Start, not even an active one, and each start switches the mode to cloud.
    for (ProcessingPhase phase : { ProcessingPhase::stopped, ProcessingPhase::paused,
             ProcessingPhase::finalizing, ProcessingPhase::active }) {
        // The phase is traced as its integer value.
        SCOPED_TRACE(static_cast<int>(phase));
        test::EngineHarness harness(stateWithCue(phase));
        harness.send(commands::Start { ProcessingMode::cloud });
        EXPECT_EQ(harness.state().phase, ProcessingPhase::active);
        EXPECT_EQ(harness.state().mode, ProcessingMode::cloud);
    }
}

TEST(CallLifeCycle, PhaseGenerationAndCueOfEachTransition)
{
    struct Case {
        const char* name;
        Command command;
        ProcessingPhase from;
        ProcessingPhase to;
        bool newGeneration;
        bool keepsCue;
    };
    // Pause, resume and stop draw a new generation, and ending the call keeps it; only resume
    // keeps the cue. A stop while already stopped still draws a new generation.
    const Case cases[] = {
        { "pause", commands::Pause {}, ProcessingPhase::active, ProcessingPhase::paused, true,
            false },
        { "resume", commands::Resume {}, ProcessingPhase::paused, ProcessingPhase::active, true,
            true },
        { "end call", commands::EndCall {}, ProcessingPhase::active, ProcessingPhase::finalizing,
            false, false },
        { "stop", commands::Stop {}, ProcessingPhase::finalizing, ProcessingPhase::stopped, true,
            false },
        { "stop while stopped", commands::Stop {}, ProcessingPhase::stopped,
            ProcessingPhase::stopped, true, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::EngineHarness harness(stateWithCue(c.from));
        harness.send(c.command);
        EXPECT_EQ(harness.state().phase, c.to);
        EXPECT_EQ(
            harness.state().generation, c.newGeneration ? firstNewID : test::sampleGeneration);
        // A kept cue is then judged against the new generation and retracted, but still shown.
        EXPECT_EQ(harness.state().cue.has_value(), c.keepsCue);
    }
}

TEST(CallLifeCycle, ResumeOnlyFromAPause)
{
    // Resume is refused from every phase other than paused.
    for (ProcessingPhase phase :
        { ProcessingPhase::active, ProcessingPhase::stopped, ProcessingPhase::finalizing }) {
        SCOPED_TRACE(static_cast<int>(phase));
        test::EngineHarness harness(stateWithCue(phase));
        test::expectRefused(harness.engine, commands::Resume {}, Kind::unauthorized);
    }
}

TEST(CallLifeCycle, BeginCallStartsAndSavesTheSession)
{
    OpportunityState state = test::stateWithSources({});
    test::EngineHarness harness(state);
    CallSession session = test::confirmedSession("S1");
    // The gate table shows cloud mode needs a session with cloudEnabled set.
    session.cloudEnabled = true;
    harness.send(commands::BeginCall { ProcessingMode::cloud, session });
    EXPECT_EQ(harness.state().phase, ProcessingPhase::active);
    EXPECT_EQ(harness.state().mode, ProcessingMode::cloud);
    EXPECT_EQ(harness.state().generation, firstNewID);
    ASSERT_TRUE(harness.state().sessions);
    // The session is stored as the record's only one.
    EXPECT_EQ(*harness.state().sessions, std::vector<CallSession> { session });

    // The same session again is refused and the record keeps the first call.
    harness.send(commands::Stop {});
    test::expectRefused(
        harness.engine, commands::BeginCall { ProcessingMode::cloud, session }, Kind::unauthorized);
}

TEST(CallLifeCycle, BeginCallGates)
{
    struct Case {
        const char* name;
        void (*change)(OpportunityState&, ProcessingMode&, CallSession&);
    };
    // Each row changes one thing from manual mode and a confirmed session S1 on an empty record.
    // cloudEnabled must match the mode in both directions, and any row is refused as unauthorized,
    // including a session already ended, already cut off or already known, and any begin while
    // finalizing.
    const Case cases[] = {
        { "demo record",
            [](OpportunityState& s, ProcessingMode& m, CallSession&) {
                s.isDemo = true;
                m = ProcessingMode::demo;
            } },
        { "demo mode",
            [](OpportunityState&, ProcessingMode& m, CallSession&) { m = ProcessingMode::demo; } },
        { "notice not confirmed",
            [](OpportunityState&, ProcessingMode&, CallSession& c) { c.noticeConfirmed = false; } },
        { "cloud session in manual mode",
            [](OpportunityState&, ProcessingMode&, CallSession& c) { c.cloudEnabled = true; } },
        { "cloud mode without cloud session",
            [](OpportunityState&, ProcessingMode& m, CallSession&) { m = ProcessingMode::cloud; } },
        { "already ended",
            [](OpportunityState&, ProcessingMode&, CallSession& c) { c.endedAt = 5.0; } },
        { "already cut off",
            [](OpportunityState&, ProcessingMode&, CallSession& c) { c.cutoffUptime = 5.0; } },
        { "while finalizing",
            [](OpportunityState& s, ProcessingMode&, CallSession&) {
                s.phase = ProcessingPhase::finalizing;
            } },
        { "known session id",
            [](OpportunityState& s, ProcessingMode&, CallSession& c) {
                // The record already holds this very session.
                s.sessions = std::vector<CallSession> { c };
            } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OpportunityState state = test::stateWithSources({});
        ProcessingMode mode = ProcessingMode::manual;
        CallSession session = test::confirmedSession("S1");
        c.change(state, mode, session);
        test::EngineHarness harness(state);
        test::expectRefused(
            harness.engine, commands::BeginCall { mode, session }, Kind::unauthorized);
    }
}

TEST(CallLifeCycle, SessionUpdatesKeepTheLargerGapCount)
{
    OpportunityState state = test::activeCallState();
    (*state.sessions)[0].gapCount = 3;
    test::EngineHarness harness(state);

    CallSession ended = test::confirmedSession(test::sampleCallID);
    ended.endedAt = 60.0;
    ended.gapCount = 1;
    // An update for the same id takes the incoming endedAt, but the gap count keeps the larger of
    // the stored 3 and the incoming 1.
    harness.send(commands::Session { ended });
    ASSERT_EQ(harness.state().sessions->size(), 1u);
    EXPECT_EQ(harness.state().sessions->at(0).endedAt, 60.0);
    EXPECT_EQ(harness.state().sessions->at(0).gapCount, 3);

    harness.send(commands::Gap { test::sampleCallID });
    // A Gap command adds one to the named session, taking it from 3 to 4.
    EXPECT_EQ(harness.state().sessions->at(0).gapCount, 4);
    // A gap of an unknown call changes nothing and is not refused.
    harness.send(commands::Gap { "OTHER" });
    EXPECT_EQ(harness.state().sessions->at(0).gapCount, 4);

    // A session with a new id is appended after the first.
    harness.send(commands::Session { test::confirmedSession("NEXT") });
    ASSERT_EQ(harness.state().sessions->size(), 2u);
    EXPECT_EQ(harness.state().sessions->at(1).id, "NEXT");
}

TEST(CallLifeCycle, SessionRefusals)
{
    // Sessions are refused on the demo record, and on a real record a session built by callSession
    // rather than confirmedSession is also refused.
    OpportunityState demo = test::stateWithSources({});
    demo.isDemo = true;
    test::EngineHarness demoHarness(demo);
    test::expectRefused(
        demoHarness.engine, commands::Session { test::confirmedSession("S") }, Kind::unauthorized);

    test::EngineHarness harness(test::stateWithSources({}));
    test::expectRefused(
        harness.engine, commands::Session { test::callSession("S") }, Kind::unauthorized);
}

TEST(CallLifeCycle, GapWithoutSessionsIsAppliedAndChangesNothing)
{
    test::EngineHarness harness(test::stateWithSources({}));
    // The state is compared through its encoding before and after the command.
    const std::string before = test::encoded(harness.state());
    harness.send(commands::Gap { "S" });
    EXPECT_EQ(test::encoded(harness.state()), before);
}

TEST(CallLifeCycle, SettingsCommands)
{
    OpportunityState state = stateWithCue(ProcessingPhase::active);
    // A plan of the current generation is present so the test can see which commands drop it.
    state.callPlan = CallPlan {};
    state.callPlan->generation = test::sampleGeneration;
    test::EngineHarness harness(state);

    // Activity and quiet coaching change only their own fields; the cue and the plan survive both.
    harness.send(commands::Activity { Activity::remoteSpeech });
    EXPECT_EQ(harness.state().activity, Activity::remoteSpeech);
    harness.send(commands::Quiet { true });
    EXPECT_TRUE(harness.state().quietCoaching);
    ASSERT_TRUE(harness.state().cue);
    ASSERT_TRUE(harness.state().callPlan);

    harness.send(commands::Language { Language::spanish });
    EXPECT_EQ(harness.state().language, Language::spanish);
    // A language change drops the shown cue and the plan and leaves the working revision at 0,
    // whereas an accepted rename raises it to 1.
    EXPECT_FALSE(harness.state().cue);
    EXPECT_FALSE(harness.state().callPlan);
    EXPECT_EQ(harness.state().workingRevision, 0);
}

TEST(CallLifeCycle, RenameLimits)
{
    const std::string e = "e\u0301"; // one character, three bytes
    struct Case {
        const char* name;
        std::string company;
        std::string title;
        bool applies;
    };
    // The company may hold at most 200 characters and the title 400. A company of blanks only and
    // an empty title are refused as invalidImport, while blanks around a real name are kept rather
    // than trimmed.
    const Case cases[] = {
        { "blanks around are kept", "  Acme \n", "Intake", true },
        { "200-character company", std::string(200, 'a'), "Intake", true },
        { "200 accented characters",
            [&] {
                // Two hundred copies of e plus a combining accent, 600 bytes in all, still pass,
                // so the limit counts characters rather than bytes.
                std::string s;
                for (int i = 0; i < 200; ++i)
                    s += e;
                return s;
            }(),
            "T", true },
        { "201-character company", std::string(201, 'a'), "Intake", false },
        { "400-character title", "Acme", std::string(400, 't'), true },
        { "401-character title", "Acme", std::string(401, 't'), false },
        { "blank company", " \t\n", "Intake", false },
        { "empty title", "Acme", "", false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::EngineHarness harness(test::stateWithSources({}));
        if (!c.applies) {
            test::expectRefused(
                harness.engine, commands::Rename { c.company, c.title }, Kind::invalidImport);
            continue;
        }
        harness.send(commands::Rename { c.company, c.title });
        // Stored in NFC: the accented letters are kept composed.
        EXPECT_EQ(harness.state().company, normalizedText(c.company));
        // The title is stored exactly as given.
        EXPECT_EQ(harness.state().title, c.title);
        EXPECT_EQ(harness.state().workingRevision, 1);
    }
}

TEST(CallLifeCycle, DeleteLeavesAClosedFreshRecord)
{
    // A populated record with Spanish as its language and working revision 7, so the reset is
    // visible.
    OpportunityState state = test::activeCallState({ test::noteSource("N", "A note") });
    state.language = Language::spanish;
    state.workingRevision = 7;
    test::EngineHarness harness(state);
    harness.send(commands::Delete {});

    // Deletion leaves a freshly made state for the same opportunity id, in English and not a demo,
    // differing only in a new generation and the deleted flag.
    OpportunityState expected
        = makeOpportunityState(test::sampleOpportunityID, "Deleted", "", Language::english,
            /*isDemo=*/false, harness.ids);
    expected.generation = firstNewID;
    expected.deleted = true;
    EXPECT_EQ(harness.state(), expected);

    // Every later command tried here, even another Delete, is refused as deleted.
    for (const Command& command :
        { Command(commands::Delete {}), Command(commands::ForgetTranscript {}),
            Command(commands::Stop {}), Command(commands::Start { ProcessingMode::manual }) }) {
        test::expectRefused(harness.engine, command, Kind::deleted);
    }
}

TEST(CallLifeCycle, ForgetTranscriptKeepsDecisionsAndSessions)
{
    OpportunityState state = stateWithCue(ProcessingPhase::active);
    state.sources = { test::noteSource("N", "We retype invoices") };
    state.accepted
        = { test::claim("C1", Checkpoint::pain, { test::ref("N", 1, "We retype invoices") }) };
    // A validation decision naming claim C1, which the transcript wipe must strip.
    state.decisions
        = { StageDecision { Stage::validation, { "C1" }, "rubric", 2, "Looks right", 123.0 } };
    state.retiredCueKeys = { "model-x" };
    state.importedBriefs = { { "B@1", "text" } };
    state.profile = { { "industry", "retail" } };
    state.appliedInputIDs = { "N@1" };
    state.validation.scope = "Invoices";
    state.acceptedRevision = 2;
    state.workingRevision = 5;
    state.quietCoaching = true;
    test::EngineHarness harness(state);
    harness.send(commands::ForgetTranscript {});

    const OpportunityState& after = harness.state();
    EXPECT_TRUE(after.sources.empty());
    EXPECT_TRUE(after.accepted.empty());
    EXPECT_TRUE(after.retiredCueKeys.empty());
    EXPECT_TRUE(after.importedBriefs.empty());
    EXPECT_TRUE(after.profile.empty());
    EXPECT_EQ(after.questionHistory, std::vector<Cue> {});
    EXPECT_EQ(after.analyzedKeys, std::set<std::string> {});
    EXPECT_EQ(after.withdrawnPremiseRefs, std::set<SourceRef> {});
    EXPECT_EQ(after.callNotes, std::vector<CallNotes> {});
    EXPECT_FALSE(after.cue);
    EXPECT_EQ(after.validation, ValidationRecord {});
    // The decision survives with its stage, rubric, number and time, but loses its claims, and its
    // note is replaced by Source data removed.
    EXPECT_EQ(after.decisions,
        (std::vector<StageDecision> {
            StageDecision { Stage::validation, {}, "rubric", 2, "Source data removed", 123.0 } }));
    // Sessions, applied input ids and the quiet setting all survive.
    EXPECT_EQ(after.sessions, state.sessions);
    EXPECT_EQ(after.appliedInputIDs, state.appliedInputIDs);
    EXPECT_TRUE(after.quietCoaching);
    // Processing stops under a new generation, and both revisions rise by one: accepted from 2 to
    // 3, working from 5 to 6.
    EXPECT_EQ(after.phase, ProcessingPhase::stopped);
    EXPECT_EQ(after.generation, firstNewID);
    EXPECT_EQ(after.acceptedRevision, 3);
    EXPECT_EQ(after.workingRevision, 6);
}

} // namespace
} // namespace norvail
