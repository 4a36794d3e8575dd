/*
 * Exercises EvaluationSession, which replays scripted turns as a finalized cloud call on an
 * opportunity of its own. The fixture hands the session fake wall and capture clocks plus a
 * sequential id source. Tests drive the session in the order it expects: add turns, ask for
 * pending reasoning input, apply a decoded model answer, refresh the cue, then end the call. Each
 * added turn moves a scripted clock four units forward, and that clock sets capture times and the
 * end cutoff. Other tests cover speaker labels, how deep and full inputs differ, the bounded
 * history of shown cues and the contract texts sent with a request.
 */
#include "core/evaluation/evaluation_session.h"

#include "core/coaching_request/coaching_contract.h"
#include "core/json/json_coding.h"
#include "tests/support/evaluation_answers.h"
#include "tests/support/fake_clock.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace norvail {
namespace {

// Builds a Turn in code, bypassing decoding, so any channel spelling can be tried while expect
// keeps its defaults.
EvaluationScenario::Turn turn(std::string id, std::string channel, std::string text)
{
    EvaluationScenario::Turn made;
    made.id = std::move(id);
    made.channel = std::move(channel);
    made.text = std::move(text);
    return made;
}

// The id claims is the stem for derived ids such as evaluation-claims and claims-t1, which are
// checked below.
EvaluationScenario scenario(std::vector<EvaluationScenario::Turn> turns)
{
    EvaluationScenario made;
    made.id = "claims";
    made.set = "dev";
    made.language = "en";
    made.theme = "Claims intake";
    made.company = "Larkspur Mutual";
    made.turns = std::move(turns);
    return made;
}

EvaluationScenario threeTurns()
{
    // t3 spells Microphone with a capital so tests can show that only the exact lowercase channel
    // marks the consultant.
    return scenario({ turn("t1", "microphone", "How do claims reach you?"),
        turn("t2", "meeting", "Claims arrive by email and we retype each one."),
        turn("t3", "Microphone", "Who checks them?") });
}

class Session : public ::testing::Test {
protected:
    // The environment holds the addresses of the fixture members, so later wallClock.advance calls
    // reach the session, and the fixture must outlive it.
    EngineEnvironment environment() { return { &wallClock, &captureClock, &ids }; }
    EvaluationSession make(EvaluationScenario played)
    {
        return EvaluationSession(std::move(played), /*cloud=*/true, environment());
    }

    // Sets the starting wall time; startedAt, createdAt and endedAt below are this value plus
    // whatever the test advances.
    test::FakeWallClock wallClock { 800'000'000.0 };
    test::FakeCaptureClock captureClock;
    test::SequentialIdentifierSource ids;
};

TEST_F(Session, StartsACloudCallOfItsOwnOpportunity)
{
    const EvaluationSession session = make(threeTurns());
    const OpportunityState& state = session.state();
    // Ids are derived from the scenario id, the clock starts at zero, and speakersDeclared stays
    // nullopt because the scenario leaves it unset.
    EXPECT_EQ(state.id, "evaluation-claims");
    EXPECT_EQ(state.company, "Larkspur Mutual");
    EXPECT_EQ(state.title, "Claims intake");
    EXPECT_EQ(state.mode, ProcessingMode::cloud);
    EXPECT_EQ(state.phase, ProcessingPhase::active);
    EXPECT_EQ(session.callSession().id, "evaluation-call-claims");
    EXPECT_EQ(session.callSession().startedAt, 800'000'000.0);
    EXPECT_EQ(session.callSession().sourceDescription, "Fictional evaluation");
    EXPECT_TRUE(session.callSession().noticeConfirmed);
    EXPECT_EQ(session.callSession().speakersDeclared, std::nullopt);
    EXPECT_EQ(session.clock(), 0);
}

TEST_F(Session, LanguageIsSpanishOnlyForExactlyEs)
{
    for (const auto& [language, expected] : std::vector<std::pair<std::string, Language>> {
             { "es", Language::spanish }, { "ES", Language::english },
             { "es-ES", Language::english }, { "fr", Language::english } }) {
        EvaluationScenario played = threeTurns();
        played.language = language;
        // The same exact-es rule as coachingLanguage decides the opportunity language.
        EXPECT_EQ(make(played).state().language, expected) << language;
    }
}

TEST_F(Session, EachTurnIsAFinalizedSourceFourSecondsAfterTheLast)
{
    EvaluationSession session = make(threeTurns());
    for (const EvaluationScenario::Turn& played : session.scenario().turns) {
        // Advancing one second before each add makes createdAt the wall time at the add, so the
        // third source gets the start plus 3.
        wallClock.advance(1);
        session.add(played);
    }
    // Three turns at four units each give 12; turn n covers 4n-3 to 4n, so the third spans 9 to
    // 12.
    EXPECT_EQ(session.clock(), 12);
    const OpportunityState& state = session.state();
    ASSERT_EQ(state.sources.size(), 3U);
    const Source& third = state.sources[2];
    EXPECT_EQ(third.id, "claims-t3");
    EXPECT_EQ(third.opportunityID, "evaluation-claims");
    EXPECT_EQ(third.revision, 1);
    EXPECT_EQ(third.captureStartUptime, 9);
    EXPECT_EQ(third.captureEndUptime, 12);
    EXPECT_EQ(third.createdAt, 800'000'003.0);
    EXPECT_EQ(third.sessionID, "evaluation-call-claims");
    EXPECT_TRUE(third.finalized);
    // Only exactly "microphone" is the consultant.
    EXPECT_EQ(state.sources[0].channel, Channel::microphone);
    EXPECT_EQ(third.channel, Channel::meeting);
    // Without declared speakers, no source carries a speaker label.
    EXPECT_EQ(third.speaker, std::nullopt);
    EXPECT_EQ(state.activity, Activity::quiet);
    // allowedIDs holds every added source id, each one the scenario id joined to its turn id.
    EXPECT_EQ(
        session.allowedIDs(), (std::set<std::string> { "claims-t1", "claims-t2", "claims-t3" }));
}

TEST_F(Session, DeclaredSpeakersLabelEverySource)
{
    EvaluationScenario played = threeTurns();
    played.speakersDeclared = true;
    EvaluationSession session = make(played);
    EXPECT_EQ(session.callSession().speakersDeclared, true);
    for (const EvaluationScenario::Turn& each : played.turns)
        session.add(each);
    const OpportunityState& state = session.state();
    // With speakers declared, the exact microphone channel is the consultant, and every other
    // channel, the capitalised one included, is the lead side.
    EXPECT_EQ(state.sources[0].speaker, Speaker::consultant);
    EXPECT_EQ(state.sources[1].speaker, Speaker::leadSide);
    EXPECT_EQ(state.sources[2].speaker, Speaker::leadSide);
}

TEST_F(Session, DeepWindowSkipsWhatDoesNotFitAndKeepsOlderLines)
{
    // Two 500-character lines fit the deep budget, but the 13,000-character newest line does not.
    EvaluationSession session = make(scenario({ turn("t1", "meeting", std::string(500, 'a')),
        turn("t2", "meeting", std::string(500, 'b')),
        turn("t3", "meeting", std::string(13'000, 'c')) }));
    for (const EvaluationScenario::Turn& each : session.scenario().turns)
        session.add(each);
    const std::optional<ReasoningInput> deep = session.pendingInput(ReasoningProfile::deep);
    ASSERT_TRUE(deep);
    EXPECT_EQ(deep->profile, ReasoningProfile::deep);
    // The oversized newest line is skipped rather than cut, and the older lines are still sent;
    // the window carries no analysis keys.
    ASSERT_EQ(deep->window.sources.size(), 2U);
    EXPECT_EQ(deep->window.sources[0].id, "claims-t1");
    EXPECT_EQ(deep->window.sources[1].id, "claims-t2");
    EXPECT_TRUE(deep->window.keys.empty());
    EXPECT_EQ(deep->consultantProfile, std::nullopt);
}

TEST_F(Session, OnlyFullAndPlanInputsCarryTheProfile)
{
    EvaluationSession session = make(threeTurns());
    // Before any turn there is nothing to send for either profile.
    EXPECT_FALSE(session.pendingInput(ReasoningProfile::live));
    EXPECT_FALSE(session.pendingInput(ReasoningProfile::deep));
    for (const EvaluationScenario::Turn& each : session.scenario().turns)
        session.add(each);
    session.consultantProfile = "  I automate claims intake.  ";
    // The profile is trimmed and attached only to full and plan inputs; live never carries it.
    EXPECT_EQ(session.pendingInput(ReasoningProfile::live)->consultantProfile, std::nullopt);
    EXPECT_EQ(session.pendingInput(ReasoningProfile::full)->consultantProfile,
        "I automate claims intake.");
    EXPECT_EQ(session.pendingPlanInput(false)->consultantProfile, "I automate claims intake.");
    session.consultantProfile = " \n ";
    // Whitespace-only text counts as no profile.
    EXPECT_EQ(session.pendingInput(ReasoningProfile::full)->consultantProfile, std::nullopt);
    // Asking twice without applying gives the same input.
    EXPECT_EQ(session.pendingInput(ReasoningProfile::live)->window,
        session.pendingInput(ReasoningProfile::live)->window);
}

TEST_F(Session, ShownKeepsConsecutiveRepeatsOnceAndTheLastTwelve)
{
    std::vector<std::string> shown;
    // A repeat is dropped only when it equals the last entry, so an A after B is kept.
    for (const char* text : { "A", "A", "B", "A" })
        EvaluationSession::noteShown(shown, text);
    EXPECT_EQ(shown, (std::vector<std::string> { "A", "B", "A" }));
    shown.clear();
    // Thirteen entries overflow the cap of twelve and the oldest is dropped, so cue 1 is gone.
    for (int i = 1; i <= 13; ++i)
        EvaluationSession::noteShown(shown, fmt::format("cue {}", i));
    ASSERT_EQ(shown.size(), 12U);
    EXPECT_EQ(shown.front(), "cue 2");
    EXPECT_EQ(shown.back(), "cue 13");
}

TEST_F(Session, AModelCueThatBecomesVisibleIsShownOnce)
{
    EvaluationSession session = make(threeTurns());
    for (const EvaluationScenario::Turn& each : session.scenario().turns)
        session.add(each);
    // The canned answer is built from this input, decoded against it and applied before the cue is
    // refreshed with cloud active.
    const ReasoningInput input = *session.pendingInput(ReasoningProfile::live);
    session.apply(session.decodeCompleted(test::evaluationAnswerText(input), input));
    const std::optional<Cue> cue = session.refreshCue(/*cloudActive=*/true);
    ASSERT_TRUE(cue);
    EXPECT_EQ(cue->text, "Who would review that step before it goes out?");
    // Model-sourced cues carry a deduplication key with the model- prefix.
    EXPECT_TRUE(cue->deduplicationKey.starts_with("model-"));
    EXPECT_EQ(session.shown(), std::vector<std::string> { cue->text });
    EXPECT_EQ(session.visibleCue(), cue);
    // Refreshing again offers nothing new and shows it no second time.
    (void)session.refreshCue(true);
    EXPECT_EQ(session.shown(), std::vector<std::string> { cue->text });
    // Nothing new waits for a live request; the deep input carries what was shown.
    EXPECT_FALSE(session.pendingInput(ReasoningProfile::live));
    EXPECT_EQ(session.pendingInput(ReasoningProfile::deep)->recentlyShown, session.shown());
}

TEST_F(Session, EndClosesTheCallNowWithTheScriptedCutoff)
{
    EvaluationScenario played = threeTurns();
    // Five turns leave the scripted clock at 20, which end records as the cutoff.
    played.turns.push_back(turn("t4", "meeting", "Marta does."));
    played.turns.push_back(turn("t5", "meeting", "Every single one."));
    EvaluationSession session = make(played);
    for (const EvaluationScenario::Turn& each : played.turns)
        session.add(each);
    wallClock.advance(75);
    session.end();
    // cutoffUptime comes from the scripted clock, while endedAt comes from the wall clock, here 75
    // seconds after the start.
    EXPECT_EQ(session.callSession().cutoffUptime, 20);
    EXPECT_EQ(session.callSession().endedAt, 800'000'075.0);
    EXPECT_EQ(session.state().phase, ProcessingPhase::stopped);
    ASSERT_TRUE(session.state().sessions);
    // The opportunity's session list records the same end time.
    EXPECT_EQ(session.state().sessions->back().endedAt, 800'000'075.0);
}

TEST_F(Session, ContractSchemaIsCompactWithSortedKeys)
{
    EvaluationSession session = make(threeTurns());
    for (const EvaluationScenario::Turn& each : session.scenario().turns)
        session.add(each);
    const ReasoningInput input = *session.pendingInput(ReasoningProfile::live);
    // The texts must match CoachRequest::contract exactly, with the schema reduced to a string.
    const EvaluationSession::ContractTexts texts = EvaluationSession::contract(input);
    const CoachContract contract = CoachRequest::contract(input);
    EXPECT_EQ(texts.instructions, contract.instructions);
    EXPECT_EQ(texts.context, contract.context);
    EXPECT_EQ(parseJSON(texts.schema), contract.schema);
    // The schema text is compact and on one line, with keys sorted so properties comes before
    // required.
    EXPECT_EQ(texts.schema.find('\n'), std::string::npos);
    EXPECT_LT(texts.schema.find("\"properties\""), texts.schema.find("\"required\""));
}

} // namespace
} // namespace norvail
