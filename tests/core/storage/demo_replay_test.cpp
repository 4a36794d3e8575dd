#include "core/storage/demo_replay.h"

#include "core/json/json_coding.h"
#include "core/record/engine_error.h"

#include "tests/support/engine_harness.h"
#include "tests/support/fake_clock.h"

#include <gtest/gtest.h>

using namespace norvail;

// A finalized meeting line on the demo record with the given id and revision, so script progress
// can be faked without running the engine.
static Source demoLine(std::string id, std::int64_t revision)
{
    return makeSource("demo-intake", revision, "line", Channel::meeting, SourceFinality::finalized,
        0, std::move(id));
}

TEST(DemoReplay, InitialStateIsTheStoppedManualDemoWithAFreshGeneration)
{
    test::SequentialIdentifierSource ids;
    // Both records come from the same identifier source, so the generations can only differ if
    // each call draws a new identifier.
    const OpportunityState first = DemoReplay::initial(Language::spanish, ids);
    const OpportunityState second = DemoReplay::initial(Language::spanish, ids);
    EXPECT_EQ(first.id, "demo-intake");
    EXPECT_EQ(first.company, "Larkspur Atelier");
    EXPECT_EQ(first.title, "A clearer path for incoming requests");
    EXPECT_EQ(first.language, Language::spanish);
    EXPECT_TRUE(first.isDemo);
    EXPECT_EQ(first.mode, ProcessingMode::manual);
    EXPECT_EQ(first.phase, ProcessingPhase::stopped);
    EXPECT_EQ(first.activity, Activity::quiet);
    EXPECT_TRUE(first.sources.empty());
    EXPECT_FALSE(first.cue.has_value());
    EXPECT_EQ(first.validation, ValidationRecord {});
    EXPECT_NE(first.generation, second.generation);
}

TEST(DemoReplay, NextStepCountsScriptLinesOnceAndStopsAtEight)
{
    test::SequentialIdentifierSource ids;
    OpportunityState state = DemoReplay::initial(Language::english, ids);
    EXPECT_EQ(DemoReplay::nextStep(state), 0);
    // The five distinct script ids are demo-0 to demo-4. demo-3 is listed twice, at revisions 1
    // and 2, and note-1 is not a script line, so neither adds to the count: 7 sources give step 5.
    state.sources = { demoLine("demo-0", 1), demoLine("demo-1", 1), demoLine("demo-2", 1),
        demoLine("demo-3", 1), demoLine("demo-3", 2), demoLine("demo-4", 1),
        demoLine("note-1", 1) };
    EXPECT_EQ(DemoReplay::nextStep(state), 5);
    // This adds demo-5 to demo-10, making 11 distinct script ids, but the step is capped at 8, the
    // length of the script.
    for (int i = 5; i < 11; ++i)
        state.sources.push_back(demoLine("demo-" + std::to_string(i), 1));
    EXPECT_EQ(DemoReplay::nextStep(state), 8);
}

TEST(DemoReplay, ScriptLinesFollowTheLanguage)
{
    EXPECT_EQ(DemoReplay::line(3, Language::english), "We receive about 400 requests each month.");
    EXPECT_EQ(DemoReplay::line(6, Language::spanish),
        "Podríamos probar un borrador de solicitud; Odalys revisaría todo antes de enviarlo. Eso "
        "nos ayudaría a "
        "responder antes.");
    EXPECT_EQ(
        DemoReplay::correctedLine(Language::english), "We receive about 40 requests each month.");
    EXPECT_EQ(
        DemoReplay::correctedLine(Language::spanish), "Recibimos unas 40 solicitudes al mes.");
    // `checkpoints(step)` gives the checkpoints a step proposes. Step 0 proposes none, and step 6
    // proposes two, which become its two proposals.
    EXPECT_TRUE(DemoReplay::checkpoints(0).empty());
    EXPECT_EQ(DemoReplay::checkpoints(6),
        (std::vector<Checkpoint> { Checkpoint::assistance, Checkpoint::importance }));
}

TEST(DemoReplay, StepSourcesAndProposalsCarryTheScriptedIdentities)
{
    test::SequentialIdentifierSource ids;
    const OpportunityState state = DemoReplay::initial(Language::spanish, ids);

    // The source id is "demo-" plus the step, the revision is 1, the opportunity comes from
    // `state.id`, the text is in the state's language, and the timestamp is the one passed in.
    const Source line = DemoReplay::source(5, state, 800'000'000.0);
    Source expectedLine;
    expectedLine.id = "demo-5";
    expectedLine.opportunityID = "demo-intake";
    expectedLine.revision = 1;
    expectedLine.text = "Odalys dirige operaciones y puede ayudarnos a validar el proceso.";
    expectedLine.channel = Channel::meeting;
    expectedLine.finalized = true;
    expectedLine.createdAt = 800'000'000.0;
    EXPECT_EQ(line, expectedLine);

    // The ids join the step and the checkpoint name. The generation comes from the state, the two
    // base revisions are the last two arguments unchanged, and the claim quotes the step's own
    // line at revision 1.
    const Proposal importance = DemoReplay::proposal(6, Checkpoint::importance, state, 3, 7);
    EXPECT_EQ(importance.id, "demo-proposal-6-importance");
    EXPECT_EQ(importance.opportunityID, "demo-intake");
    EXPECT_EQ(importance.generation, state.generation);
    EXPECT_EQ(importance.baseAcceptedRevision, 3);
    EXPECT_EQ(importance.baseWorkingRevision, 7);
    EXPECT_EQ(importance.operation, ProposalOperation::add);
    EXPECT_FALSE(importance.targetClaimID.has_value());
    EXPECT_EQ(importance.claim.id, "demo-claim-6-importance");
    EXPECT_EQ(importance.claim.checkpoint, Checkpoint::importance);
    EXPECT_EQ(importance.claim.attribution, Attribution::customerReport);
    EXPECT_TRUE(importance.claim.sufficient);
    EXPECT_EQ(importance.claim.refs,
        (std::vector<SourceRef> {
            { "demo-6", 1, std::string(DemoReplay::line(6, Language::spanish)) } }));

    // Step 4 is the correction. Its ids have no checkpoint suffix even though a checkpoint is
    // passed, and its claim quotes revision 2 of demo-3, which exists only once the correction has
    // been applied.
    const Proposal correction = DemoReplay::proposal(4, Checkpoint::workflow, state, 0, 0);
    EXPECT_EQ(correction.id, "demo-proposal-4");
    EXPECT_EQ(correction.claim.id, "demo-claim-4");
    EXPECT_EQ(correction.claim.text, "Recibimos unas 40 solicitudes al mes.");
    EXPECT_EQ(correction.claim.refs,
        (std::vector<SourceRef> { { "demo-3", 2, "Recibimos unas 40 solicitudes al mes." } }));
}

namespace {
// The demo as the application opens it: the initial record, then processing in demo mode.
class DemoThroughTheEngine {
public:
    // The record starts stopped in manual mode, and `commands` refuses it until processing is
    // started in demo mode.
    explicit DemoThroughTheEngine(Language language)
        : harness(DemoReplay::initial(language, ids))
    {
        harness.send(commands::Start { ProcessingMode::demo });
    }
    // Declared before `harness` because members are initialized in declaration order, and the
    // harness initializer already uses `ids`.
    test::SequentialIdentifierSource ids;
    test::EngineHarness harness;
};
} // namespace

TEST(DemoReplay, EveryStepAppliesThroughTheEngineInBothLanguages)
{
    for (const Language language : { Language::english, Language::spanish }) {
        SCOPED_TRACE(rawValue(language));
        DemoThroughTheEngine demo(language);
        // Commands per step: the step's line plus one proposal per checkpoint. Step 0 has no
        // checkpoint (1), step 6 has two (3), and step 4 adds a CorrectSource before its line (3).
        const std::size_t expectedCounts[] = { 1, 2, 2, 2, 3, 2, 3, 2 };
        for (int step = 0; step < DemoReplay::count; ++step) {
            SCOPED_TRACE(step);
            // Each applied step moves `nextStep` on by exactly one, so it always equals the loop
            // index.
            EXPECT_EQ(DemoReplay::nextStep(demo.harness.state()), step);
            const OpportunityState before = demo.harness.state();
            const std::vector<Command> commands
                = DemoReplay::commands(step, before, demo.harness.engine.environment());
            // Building a step's commands leaves the state as it was; only sending them changes it.
            EXPECT_EQ(demo.harness.state(), before);
            EXPECT_EQ(commands.size(), expectedCounts[step]);
            for (const Command& command : commands)
                demo.harness.send(command);
        }
        const OpportunityState& state = demo.harness.state();
        EXPECT_EQ(DemoReplay::nextStep(state), 8);
        std::vector<std::string> proposalIDs;
        for (const Proposal& proposal : state.proposals)
            proposalIDs.push_back(proposal.id);
        // Proposals are kept in the order they were applied, and step 6's two proposals keep the
        // order of its checkpoints.
        EXPECT_EQ(proposalIDs,
            (std::vector<std::string> { "demo-proposal-1-workflow", "demo-proposal-2-pain",
                "demo-proposal-3-workflow", "demo-proposal-4", "demo-proposal-5-ownership",
                "demo-proposal-6-assistance", "demo-proposal-6-importance",
                "demo-proposal-7-commitment" }));
        // Index 4 holds demo-3 at revision 2, not demo-4. The correction is appended as a new
        // entry after demo-0 to demo-3 rather than overwriting revision 1, and demo-4 comes after
        // it.
        const Source& corrected = state.sources[4];
        EXPECT_EQ(corrected.id, "demo-3");
        EXPECT_EQ(corrected.revision, 2);
        EXPECT_EQ(corrected.text, DemoReplay::correctedLine(language));
    }
}

TEST(DemoReplay, StepsOrderTheirCommandsAndBaseEachProposalOnTheOnesBefore)
{
    DemoThroughTheEngine demo(Language::english);
    for (int step = 0; step < 4; ++step) {
        for (const Command& command :
            DemoReplay::commands(step, demo.harness.state(), demo.harness.engine.environment()))
            demo.harness.send(command);
    }
    const std::vector<Command> correction
        = DemoReplay::commands(4, demo.harness.state(), demo.harness.engine.environment());
    // The order matters: the proposal quotes demo-3 at revision 2, which the CorrectSource
    // creates, so the correction has to be applied before the proposal.
    ASSERT_EQ(correction.size(), 3u);
    EXPECT_EQ(correction[0].tag(), commandTag<commands::CorrectSource>);
    EXPECT_EQ(correction[1].tag(), commandTag<commands::Source>);
    EXPECT_EQ(correction[2].tag(), commandTag<commands::Proposal>);
    for (const Command& command : correction)
        demo.harness.send(command);
    for (const Command& command :
        DemoReplay::commands(5, demo.harness.state(), demo.harness.engine.environment()))
        demo.harness.send(command);

    const std::vector<Command> six
        = DemoReplay::commands(6, demo.harness.state(), demo.harness.engine.environment());
    ASSERT_EQ(six.size(), 3u);
    demo.harness.send(six[0]);
    demo.harness.send(six[1]);
    // All three commands were built before any of them was sent. Still, the second proposal's
    // bases match the state after the line and the first proposal are applied, because `commands`
    // counts the revisions its own earlier commands will add.
    const auto& second = std::get<commands::Proposal>(six[2].alternative()).proposal;
    EXPECT_EQ(second.id, "demo-proposal-6-importance");
    EXPECT_EQ(second.baseAcceptedRevision, demo.harness.state().acceptedRevision);
    EXPECT_EQ(second.baseWorkingRevision, demo.harness.state().workingRevision);
}

TEST(DemoReplay, RefusesWhatIsNotTheRunningDemoAndReturnsNothingOutsideTheScript)
{
    test::SequentialIdentifierSource ids;
    // Never started, so the record is still in manual mode and stopped.
    test::EngineHarness stopped(DemoReplay::initial(Language::english, ids));
    try {
        (void)DemoReplay::commands(0, stopped.state(), stopped.engine.environment());
        FAIL() << "the manual-mode demo produced commands";
    } catch (const EngineError& error) {
        // A record that is not a running demo is refused with `unauthorized`, not answered with an
        // empty list.
        EXPECT_EQ(error.kind(), EngineError::Kind::unauthorized);
    }
    DemoThroughTheEngine demo(Language::english);
    // Steps outside 0 to 7 give an empty list instead of an error.
    EXPECT_TRUE(
        DemoReplay::commands(8, demo.harness.state(), demo.harness.engine.environment()).empty());
    EXPECT_TRUE(
        DemoReplay::commands(-1, demo.harness.state(), demo.harness.engine.environment()).empty());
    // The correction of step 4 has no line 3 to correct yet.
    try {
        (void)DemoReplay::commands(4, demo.harness.state(), demo.harness.engine.environment());
        FAIL() << "step 4 was built without line 3";
    } catch (const EngineError& error) {
        // A correction with no earlier line to correct is reported as `invalidSource`.
        EXPECT_EQ(error.kind(), EngineError::Kind::invalidSource);
    }
}
