#include "core/storage/demo_replay.h"

#include "tests/support/fake_clock.h"

#include <gtest/gtest.h>

using namespace norvail;

static Source demoLine(std::string id, std::int64_t revision)
{
    return makeSource(
        "demo-intake", revision, "line", Channel::meeting, /*finalized=*/true, 0, std::move(id));
}

TEST(DemoReplay, InitialStateIsTheStoppedManualDemoWithAFreshGeneration)
{
    test::SequentialIdentifierSource ids;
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
    state.sources = { demoLine("demo-0", 1), demoLine("demo-1", 1), demoLine("demo-2", 1),
        demoLine("demo-3", 1), demoLine("demo-3", 2), demoLine("demo-4", 1),
        demoLine("note-1", 1) };
    EXPECT_EQ(DemoReplay::nextStep(state), 5);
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
    EXPECT_TRUE(DemoReplay::checkpoints(0).empty());
    EXPECT_EQ(DemoReplay::checkpoints(6),
        (std::vector<Checkpoint> { Checkpoint::assistance, Checkpoint::importance }));
}

TEST(DemoReplay, StepSourcesAndProposalsCarryTheScriptedIdentities)
{
    test::SequentialIdentifierSource ids;
    const OpportunityState state = DemoReplay::initial(Language::spanish, ids);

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

    const Proposal correction = DemoReplay::proposal(4, Checkpoint::workflow, state, 0, 0);
    EXPECT_EQ(correction.id, "demo-proposal-4");
    EXPECT_EQ(correction.claim.id, "demo-claim-4");
    EXPECT_EQ(correction.claim.text, "Recibimos unas 40 solicitudes al mes.");
    EXPECT_EQ(correction.claim.refs,
        (std::vector<SourceRef> { { "demo-3", 2, "Recibimos unas 40 solicitudes al mes." } }));
}
