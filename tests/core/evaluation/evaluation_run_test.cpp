/*
 * Drives EvaluationRun through whole scenarios using fake clocks and canned model answers. The
 * caller calls next(now) until it gets a request step, reports the result with answered or failed,
 * and repeats until a finished step. Turns are added one per call, requests come at lulls and at
 * each scenario's last turn, and every answer or failure becomes an EvaluationRequestRecord. The
 * tests fix which lanes and profiles are requested in live, full and two-model runs, how failures
 * are classified and when they stop the run, when cancel takes effect, and how pauses are timed up
 * to the first quick-pick cue.
 */
#include "core/evaluation/evaluation_run.h"

#include "core/json/json_coding.h"
#include "tests/support/evaluation_answers.h"
#include "tests/support/fake_clock.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace norvail {
namespace {

using StepKind = EvaluationRun::Step::Kind;

// Turn texts cycle through these four lines.
const std::vector<std::string> lines = {
    "Claims arrive by email and we retype each one.",
    "Priya checks every entry before anything is paid.",
    "Retyping is slow and mistakes mean calling customers back.",
    "Tomas owns the budget for claims operations.",
};

// A scenario of lead lines, with a lull after the turns named.
EvaluationScenario scenario(std::string id, std::size_t turns, std::set<std::size_t> lulls = {})
{
    EvaluationScenario made;
    made.id = std::move(id);
    made.set = "dev";
    made.language = "en";
    made.theme = "Claims intake";
    made.company = "Larkspur Mutual";
    for (std::size_t i = 1; i <= turns; ++i) {
        EvaluationScenario::Turn turn;
        turn.id = fmt::format("t{}", i);
        turn.channel = "meeting";
        // The Part suffix keeps texts distinct when lines repeat; for example, turn 5 would read
        // lines[0] followed by Part 5.
        turn.text = lines[(i - 1) % lines.size()] + fmt::format(" Part {}.", i);
        // lullAfter is set only for the 1-based turn numbers listed in lulls.
        turn.lullAfter = lulls.contains(i);
        made.turns.push_back(std::move(turn));
    }
    return made;
}

class Run : public ::testing::Test {
protected:
    EvaluationRun make(
        EvaluationVariant variant, std::vector<EvaluationScenario> scenarios, bool twoModel = false)
    {
        // The run receives pointers to the fixture's clocks and identifier source, so those
        // members must outlive every run made here.
        return EvaluationRun({ .provider = test::evaluationProvider,
                                 .model = std::string(test::evaluationModel),
                                 .variant = variant,
                                 .twoModel = twoModel },
            std::move(scenarios), { &wallClock, &captureClock, &ids });
    }

    // The next request, skipping steps that only added a turn; nothing at the end.
    std::optional<EvaluationRun::Request> nextRequest(EvaluationRun& run)
    {
        // Steps past turnAdded and any other step that is neither a request nor finished.
        for (;;) {
            EvaluationRun::Step step = run.next(now);
            if (step.kind == StepKind::request)
                return std::move(step.request);
            if (step.kind == StepKind::finished)
                return std::nullopt;
        }
    }

    void answer(EvaluationRun& run, const EvaluationRun::Request& request, double seconds = 0.25)
    {
        // Advances now before calling answered, so the completion time equals the request time
        // plus the reported seconds.
        now += seconds;
        // The canned body is built from the request's own input, which is why its quote matches
        // the turn being answered.
        run.answered(
            test::evaluationAnswerBody(test::evaluationAnswerText(request.input)), seconds, now);
    }

    void answerAll(EvaluationRun& run)
    {
        // Answers every remaining request with the default 0.25 s until the run finishes.
        while (std::optional<EvaluationRun::Request> request = nextRequest(run))
            answer(run, *request);
    }

    // Reads one string member from every record through a pointer to member.
    static std::vector<std::string> column(
        const EvaluationRun& run, std::string EvaluationRequestRecord::*member)
    {
        std::vector<std::string> values;
        for (const EvaluationRequestRecord& record : run.records())
            values.push_back(record.*member);
        return values;
    }
    static std::vector<std::string> lanes(const EvaluationRun& run)
    {
        std::vector<std::string> values;
        for (const EvaluationRequestRecord& record : run.records())
            values.push_back(record.lane.value_or("-"));
        return values;
    }

    test::FakeWallClock wallClock { 800'000'000.0 };
    test::FakeCaptureClock captureClock;
    test::SequentialIdentifierSource ids;
    // The request clock in seconds, advanced only by answer and directly by the tests.
    double now = 5'000;
};

TEST_F(Run, LiveRunWithoutLullsSendsLiveThenDeepAtTheLastTurn)
{
    // Four turns and no lulls, so the only point where a request is sent is the last turn.
    EvaluationRun run = make(EvaluationVariant::live, { scenario("claims", 4) });
    // Each call adds at most one turn.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(run.next(now).kind, StepKind::turnAdded);
    std::optional<EvaluationRun::Request> live = nextRequest(run);
    ASSERT_TRUE(live);
    // At the final turn the live profile goes out first, in the single lane, and progress counts
    // requests including this one.
    EXPECT_EQ(live->profile, ReasoningProfile::live);
    EXPECT_EQ(live->lane, "single");
    EXPECT_EQ(live->turn, "t4");
    EXPECT_EQ(live->progress, "Evaluating claims · 1 requests so far…");
    answer(run, *live, 0.4);
    // After the live answer, the same turn gets a deep pass, and after that nothing remains.
    std::optional<EvaluationRun::Request> deep = nextRequest(run);
    ASSERT_TRUE(deep);
    EXPECT_EQ(deep->profile, ReasoningProfile::deep);
    EXPECT_EQ(deep->progress, "Evaluating claims · 2 requests so far…");
    answer(run, *deep);
    EXPECT_FALSE(nextRequest(run));
    EXPECT_TRUE(run.finished());
    EXPECT_FALSE(run.stopReason());

    ASSERT_EQ(run.records().size(), 2U);
    const EvaluationRequestRecord& first = run.records()[0];
    EXPECT_EQ(first.outcome, "validated");
    EXPECT_EQ(first.seconds, 0.4);
    // These token counts come from the canned body, which the helper builds with default counts.
    EXPECT_EQ(first.inputTokens, 120);
    EXPECT_EQ(first.outputTokens, 40);
    EXPECT_TRUE(first.output);
    EXPECT_EQ(first.question, "Who would review that step before it goes out?");
    EXPECT_EQ(first.questionCheckpoint, "ownership");
    // The quote is the exact text of t4, the turn being answered.
    EXPECT_EQ(first.questionQuotes, std::vector<std::string> { lines[3] + " Part 4." });
    ASSERT_TRUE(first.observations);
    EXPECT_EQ(first.observations->size(), 1U);
    EXPECT_TRUE(first.observations->at(0).starts_with("workflow · add · "));
    EXPECT_FALSE(first.recommendations);
    EXPECT_EQ(first.visibleCue, "Who would review that step before it goes out?");
    EXPECT_EQ(first.cueOrigin, "model");

    const EvaluationRequestRecord& second = run.records()[1];
    EXPECT_EQ(second.lane, "deep");
    EXPECT_EQ(second.outcome, "validated");
    // A deep record carries observations and an empty recommendation list, but no question, quotes
    // or cue.
    EXPECT_FALSE(second.question || second.why || second.questionQuotes);
    EXPECT_FALSE(second.visibleCue || second.cueOrigin);
    EXPECT_EQ(second.recommendations, std::vector<std::string> {});
    EXPECT_TRUE(second.observations);

    // The only timing used is the live 0.4 s; the deep pass's 0.25 s is left out of both p50 and
    // p95.
    EXPECT_EQ(run.finalStatus(),
        "Evaluation finished. 2 of 2 responses validated · p50 0.40s · p95 0.40s. Report saved.");
}

TEST_F(Run, FullRunAsksAtEveryLullAndNeverGoesDeep)
{
    // The lull after t2 and the final t4 give two full-profile requests and no deep pass.
    EvaluationRun run = make(EvaluationVariant::full, { scenario("claims", 4, { 2 }) });
    answerAll(run);
    EXPECT_EQ(column(run, &EvaluationRequestRecord::profile),
        (std::vector<std::string> { "full", "full" }));
    EXPECT_EQ(
        column(run, &EvaluationRequestRecord::turn), (std::vector<std::string> { "t2", "t4" }));
    EXPECT_EQ(lanes(run), (std::vector<std::string> { "single", "single" }));
    EXPECT_EQ(run.records()[0].recommendations, std::vector<std::string> {});
    // A full run never takes the two-model flow.
    EvaluationRun full
        = make(EvaluationVariant::full, { scenario("claims", 2) }, /*twoModel=*/true);
    answerAll(full);
    EXPECT_EQ(lanes(full), std::vector<std::string> { "single" });
}

// One expected classification: the record's outcome, plus the stop reason, or nullopt when the run
// continues.
struct FailureCase {
    const char* name;
    EvaluationFailure failure;
    std::string outcome;
    std::optional<std::string> stop;
};

TEST_F(Run, QueuedFailuresAreClassifiedAndStopByTheirRules)
{
    using Transport = EvaluationFailure::Transport;
    const std::string rejected = "The provider rejected a request.";
    const std::string connection = "The provider connection failed.";
    // HTTP and Gemini HTTP errors, budget, transport and cancellation failures each stop the run;
    // stale proposals, the listed ProviderError and Gemini cases, and Other are only recorded.
    const std::vector<FailureCase> cases = {
        { "429 rate limited",
            { ProviderHTTPError(
                429, ProviderHTTPError::Reason::rateLimited, std::nullopt, std::nullopt) },
            "http-429-rateLimited",
            rejected + " " + std::string(reasonText(ProviderHTTPError::Reason::rateLimited)) },
        { "418", { ProviderHTTPError(418, std::nullopt, std::nullopt, std::nullopt) }, "http-418",
            rejected + " HTTP 418." },
        { "Gemini 503", { GeminiError::httpStatus(503) }, "http-503", rejected },
        { "budget", { GeminiError(GeminiError::Kind::budgetExceeded) }, "request-budgetExceeded",
            "The app budget or request limit was reached." },
        { "time-out", { Transport::timedOut }, "timeout", connection },
        { "network", { Transport::network }, "network", connection },
        { "transport cancel", { Transport::cancelled }, "cancelled", "Cancelled." },
        { "cancelled task", { EvaluationFailure::CancelledTask {} }, "cancelled", "Cancelled." },
        { "stale proposal", { EngineError(EngineError::Kind::staleProposal) },
            "evidence-staleProposal", std::nullopt },
        { "invalid key", { ProviderError(ProviderError::Kind::invalidKey) }, "provider-invalidKey",
            std::nullopt },
        { "missing finish reason", { GeminiError(GeminiError::Kind::missingFinishReason) },
            "request-missingFinishReason", std::nullopt },
        { "ledger save", { EvaluationFailure::Other {} }, "other", std::nullopt },
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Lulls after t1 and t2 put the first request at t1, so a run that continues makes its
        // next request at t2.
        EvaluationRun run = make(EvaluationVariant::live, { scenario("claims", 3, { 1, 2 }) });
        ASSERT_TRUE(nextRequest(run));
        run.failed(c.failure, now);
        ASSERT_EQ(run.records().size(), 1U);
        const EvaluationRequestRecord& record = run.records()[0];
        EXPECT_EQ(record.outcome, c.outcome);
        // A failure keeps no timing, tokens or output.
        EXPECT_FALSE(record.seconds || record.inputTokens || record.outputTokens || record.output);
        EXPECT_EQ(run.stopReason(), c.stop);
        if (c.stop) {
            EXPECT_TRUE(run.finished());
            EXPECT_FALSE(nextRequest(run));
        } else {
            EXPECT_EQ(run.failuresInRow(), 1);
            std::optional<EvaluationRun::Request> following = nextRequest(run);
            ASSERT_TRUE(following);
            EXPECT_EQ(following->turn, "t2");
        }
    }
}

TEST_F(Run, TheThirdFailureInARowStopsWhateverItIs)
{
    // Other and a stale proposal only count toward the streak; the third failure, a budget error,
    // would stop the run with its own text, but the three-in-a-row message takes precedence.
    EvaluationRun run = make(EvaluationVariant::full, { scenario("claims", 4, { 1, 2, 3 }) });
    ASSERT_TRUE(nextRequest(run));
    run.failed({ EvaluationFailure::Other {} }, now);
    ASSERT_TRUE(nextRequest(run));
    run.failed({ EngineError(EngineError::Kind::staleProposal) }, now);
    ASSERT_TRUE(nextRequest(run));
    run.failed({ GeminiError(GeminiError::Kind::budgetExceeded) }, now);
    EXPECT_EQ(
        run.stopReason(), "Three responses in a row failed; stopped to avoid further spending.");
    EXPECT_EQ(run.records().size(), 3U);
    // The third failure is still recorded under its own outcome.
    EXPECT_EQ(run.records()[2].outcome, "request-budgetExceeded");
}

TEST_F(Run, AValidatedRequestRestartsTheCountAcrossScenarios)
{
    // Each scenario makes requests at t1, t2 and its final t3, and a full run adds no deep pass,
    // so each scenario produces three requests.
    EvaluationRun run = make(EvaluationVariant::full,
        { scenario("first", 3, { 1, 2 }), scenario("second", 3, { 1, 2 }) });
    const auto fail = [&] {
        ASSERT_TRUE(nextRequest(run));
        run.failed({ EvaluationFailure::Other {} }, now);
    };
    fail();
    fail();
    std::optional<EvaluationRun::Request> third = nextRequest(run);
    ASSERT_TRUE(third);
    // Answering the first scenario's t3 resets the streak to zero.
    answer(run, *third);
    EXPECT_EQ(run.failuresInRow(), 0);
    fail(); // the first request of the second scenario
    EXPECT_EQ(run.records().back().scenario, "second");
    fail();
    // The second scenario's two failures start a new streak of two, one short of stopping.
    EXPECT_EQ(run.failuresInRow(), 2);
    EXPECT_FALSE(run.finished());
    answerAll(run);
    EXPECT_FALSE(run.stopReason());
    // Of the six records, only the two t3 answers validated.
    EXPECT_EQ(run.records().size(), 6U);
    EXPECT_TRUE(
        run.finalStatus().starts_with("Evaluation finished. 2 of 6 responses validated · p50 "));
}

TEST_F(Run, AnAnswerThatDoesNotDecodeKeepsItsTimingTokensAndText)
{
    EvaluationRun run = make(EvaluationVariant::live, { scenario("claims", 2, { 1 }) });
    ASSERT_TRUE(nextRequest(run));
    // The body's text is not an analysis: the tokens 300 and 7 and the text are kept, the outcome
    // is request-invalidResponse, and it counts toward the streak without stopping the run.
    run.answered(test::evaluationAnswerBody("not an analysis", 300, 7), 0.75, now);
    const EvaluationRequestRecord& record = run.records().at(0);
    EXPECT_EQ(record.outcome, "request-invalidResponse");
    EXPECT_EQ(record.seconds, 0.75);
    EXPECT_EQ(record.inputTokens, 300);
    EXPECT_EQ(record.outputTokens, 7);
    EXPECT_EQ(record.output, "not an analysis");
    EXPECT_FALSE(record.observations);
    EXPECT_EQ(run.failuresInRow(), 1);
    EXPECT_FALSE(run.finished());
}

TEST_F(Run, CancellingBeforeAnyRequestWritesAnEmptyReport)
{
    EvaluationRun run = make(EvaluationVariant::live, { scenario("claims", 2) });
    // A cancel before any step takes effect one call later: the first next still adds a turn, and
    // the second finishes.
    run.cancel();
    EXPECT_EQ(run.next(now).kind, StepKind::turnAdded);
    EXPECT_EQ(run.next(now).kind, StepKind::finished);
    EXPECT_EQ(run.stopReason(), "Cancelled.");
    EXPECT_TRUE(run.records().empty());
    EXPECT_EQ(run.finalStatus(), "Cancelled. 0 of 0 responses validated. Report saved.");
    // With no records, the report is incomplete, counts zero requests and has no p50.
    const EvaluationReport report = run.report("20250304-091500", "", "dev", 0);
    EXPECT_FALSE(report.completed);
    EXPECT_EQ(report.requestCount, 0);
    EXPECT_FALSE(report.p50Seconds);
}

TEST_F(Run, CancellingARequestInFlightRecordsItAsCancelled)
{
    EvaluationRun run = make(EvaluationVariant::live, { scenario("claims", 3, { 1, 2 }) });
    std::optional<EvaluationRun::Request> first = nextRequest(run);
    ASSERT_TRUE(first);
    answer(run, *first);
    ASSERT_TRUE(nextRequest(run));
    // Cancelled while the second request is in flight, so its later network failure is recorded as
    // cancelled and the stop reason is Cancelled. rather than the connection message.
    run.cancel();
    run.failed({ EvaluationFailure::Transport::network }, now);
    EXPECT_EQ(run.stopReason(), "Cancelled.");
    ASSERT_EQ(run.records().size(), 2U);
    EXPECT_EQ(run.records()[1].outcome, "cancelled");
    EXPECT_FALSE(nextRequest(run));
    EXPECT_EQ(run.report("20250304-091500", "", "dev", 0).requestCount, 2);
    // The first request was answered and still counts, giving 1 of 2 validated with a p50.
    EXPECT_TRUE(run.finalStatus().starts_with("Cancelled. 1 of 2 responses validated · p50"));
}

TEST_F(Run, AScenarioTurnTheEngineRefusesEndsTheRun)
{
    EvaluationScenario broken = scenario("broken", 2, { 1 });
    // Empty text on the first turn of the second scenario makes the engine reject that turn.
    broken.turns[0].text.clear();
    // The fine scenario has a single turn, so it sends its live and deep requests before broken is
    // reached.
    EvaluationRun run = make(EvaluationVariant::live, { scenario("fine", 1), broken });
    answerAll(run);
    // The rejection stops the whole run rather than skipping just that scenario.
    EXPECT_EQ(run.stopReason(), "A scenario turn was rejected.");
    EXPECT_EQ(run.records().size(), 2U); // live and deep of the first scenario
}

// Builds a pick answer body: a move id or null, no text, and the planStale flag.
std::string pickText(std::optional<std::string> move, bool planStale)
{
    return writeJSON(Json { { "pick", move ? Json(*move) : Json(nullptr) }, { "text", nullptr },
        { "planStale", planStale } });
}

TEST_F(Run, TwoModelRunPlansFirstThenPicksAndTimesThePause)
{
    // A live two-model run with lulls after t1 and t2 and a final t3.
    EvaluationRun run = make(EvaluationVariant::live, { scenario("claims", 3, { 1, 2 }) }, true);

    // Turn 1: no plan yet, so no pick and no record; the plan is the first request.
    std::optional<EvaluationRun::Request> plan = nextRequest(run);
    ASSERT_TRUE(plan);
    // The thinker lane plans with the plan profile.
    EXPECT_EQ(plan->profile, ReasoningProfile::plan);
    EXPECT_EQ(plan->lane, "thinker");
    EXPECT_EQ(plan->progress, "Evaluating claims · 1 requests so far…");
    answer(run, *plan, 1.5);
    const EvaluationRequestRecord& planned = run.records().at(0);
    EXPECT_EQ(planned.outcome, "validated");
    // A plan record stores its stage and its moves as strings of id, kind, question and When
    // condition; it has an empty observation list and no question.
    EXPECT_EQ(planned.stage, "discovery");
    EXPECT_EQ(planned.moves,
        std::vector<std::string> {
            "m1 · pain · What slows the team down the most? | When: when the lead pauses" });
    EXPECT_EQ(planned.observations, std::vector<std::string> {});
    EXPECT_FALSE(planned.question);

    std::optional<EvaluationRun::Request> pick = nextRequest(run);
    ASSERT_TRUE(pick);
    // The first pick after a fresh plan uses lane pick-after-plan.
    EXPECT_EQ(pick->lane, "pick-after-plan");
    now += 0.5;
    run.answered(test::evaluationAnswerBody(pickText("m1", false)), 0.5, now);
    const EvaluationRequestRecord& picked = run.records().at(1);
    EXPECT_EQ(picked.outcome, "validated");
    EXPECT_EQ(picked.pick, "m1");
    EXPECT_EQ(picked.planStale, false);
    // The pick names m1, and the record takes that move's question text from the plan.
    EXPECT_EQ(picked.question, "What slows the team down the most?");
    EXPECT_EQ(picked.questionQuotes, std::vector<std::string> {});
    EXPECT_EQ(picked.cueOrigin, "model-pick");

    // Turn 2: a stale pick makes the thinker plan again, then a second pick follows; the pause
    // keeps the time to the first quick-pick cue.
    pick = nextRequest(run);
    ASSERT_TRUE(pick);
    // With a plan already in hand, turn 2 starts with a plain pick.
    EXPECT_EQ(pick->lane, "pick");
    now += 0.25;
    run.answered(test::evaluationAnswerBody(pickText("m1", true)), 0.25, now);
    // planStale true is recorded, the pick still counts as a shown cue, and it triggers a new plan
    // within the same turn.
    EXPECT_EQ(run.records().at(2).planStale, true);
    EXPECT_EQ(run.records().at(2).cueOrigin, "model-pick");
    plan = nextRequest(run);
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->profile, ReasoningProfile::plan);
    answer(run, *plan, 1.0);
    pick = nextRequest(run);
    ASSERT_TRUE(pick);
    // The pick that follows the replan uses pick-after-plan again.
    EXPECT_EQ(pick->lane, "pick-after-plan");
    now += 0.25;
    run.answered(test::evaluationAnswerBody(pickText("m1", false)), 0.25, now);

    // Turn 3: a pick that names no move is recorded as listening.
    pick = nextRequest(run);
    ASSERT_TRUE(pick);
    EXPECT_EQ(pick->turn, "t3");
    now += 0.25;
    run.answered(test::evaluationAnswerBody(pickText(std::nullopt, false)), 0.25, now);
    // A null pick is recorded as listen and is still validated.
    EXPECT_EQ(run.records().back().pick, "listen");
    EXPECT_EQ(run.records().back().outcome, "validated");
    answerAll(run);

    // Pauses are kept for the lulls after t1 and t2; the final turn adds none.
    ASSERT_EQ(run.pauses().size(), 2U);
    // Turn 1's pause: the plan (1.5 s) and the pick (0.5 s) before the pick's cue showed.
    EXPECT_EQ(run.pauses()[0].turn, "t1");
    // Measured from the pause: the plan's 1.5 s plus the pick's 0.5 s gives 2.0 s before the first
    // cue.
    EXPECT_EQ(run.pauses()[0].secondsToQuickPick, 2.0);
    EXPECT_EQ(run.pauses()[0].cueOrigin, "model-pick");
    EXPECT_EQ(run.pauses()[1].turn, "t2");
    // Turn 2's pause ends at its first, stale pick after 0.25 s; the replan and the second pick do
    // not lengthen it.
    EXPECT_EQ(run.pauses()[1].secondsToQuickPick, 0.25);

    std::vector<std::string> lanesSeen = lanes(run);
    // The run ends with a deep pass at the last turn.
    EXPECT_EQ(lanesSeen.back(), "deep");
    const EvaluationReport report = run.report("20250304-091500", "", "dev", 0);
    EXPECT_EQ(report.coachingMode, "fastAndThinker");
    // In two-model mode, the report's p50 is the pick p50.
    EXPECT_EQ(report.p50Seconds, report.pickP50Seconds);
    ASSERT_TRUE(report.pauses);
    EXPECT_EQ(report.pauses->size(), 2U);
    EXPECT_TRUE(run.finalStatus().find(" · pick p50 ") != std::string::npos);
    EXPECT_TRUE(run.finalStatus().find(" · pause → quick pick p50 ") != std::string::npos);
}

TEST_F(Run, ErrorAnswersOnPicksAndPlansOnlyCount)
{
    EvaluationRun run = make(EvaluationVariant::live, { scenario("claims", 3, { 1, 2 }) }, true);
    std::optional<EvaluationRun::Request> plan = nextRequest(run);
    ASSERT_TRUE(plan);
    // In a two-model run, a rate-limited plan is recorded and counted but does not stop the run,
    // unlike the same error in the single-lane cases.
    run.failed({ ProviderHTTPError(
                   429, ProviderHTTPError::Reason::rateLimited, std::nullopt, std::nullopt) },
        now);
    EXPECT_FALSE(run.finished());
    EXPECT_EQ(run.records().at(0).outcome, "http-429-rateLimited");
    EXPECT_EQ(run.failuresInRow(), 1);
    // The plan was not applied, so no pick follows it in this turn, and the next turn plans again.
    std::optional<EvaluationRun::Request> next = nextRequest(run);
    ASSERT_TRUE(next);
    EXPECT_EQ(next->profile, ReasoningProfile::plan);
    EXPECT_EQ(next->turn, "t2");
}

} // namespace
} // namespace norvail
