/*
 * Drives the analysis controller through AnalysisRig, which has a fake transport and stepped
 * clocks. Each test decides exactly when time passes with advance, when pending work runs with
 * settle, and when and how the transport answers. The tests cover the live lane's debounce, the
 * gates on rates and keys, cancels, switched opportunities, failures held until retry, the deep
 * pass, the shown-cue history, the plan and pick lanes of the two-model mode, the final pass with
 * its deadline, and the provider test. The helpers above the tests build calls whose lines last a
 * chosen time, attach a one-move plan, and read what a sent request carried.
 */
#include "app/controllers/analysis/analysis_controller.h"
#include "core/clock/date_format.h"
#include "core/provider/usage_ledger_json.h"
#include "core/record/call_plan.h"
#include "tests/app/controllers/analysis/analysis_rig.h"
#include "tests/support/qt/qt_test_registry.h"
#include "tests/support/sample_record.h"

#include <QTest>
#include <fmt/format.h>

namespace norvail {

using test::AnalysisRig;

namespace {

// A valid answer with no observations and no question. It lets a request complete and count as an
// analysis without changing any cue.
constexpr const char* emptyAnswer = R"({"observations": [], "question": null})";
// A plan whose single move m1 asks a different question from the withPlan move. Finding that text
// in the state or in a later request shows this plan was stored.
constexpr const char* planAnswer = R"({"observations": [], "plan": {"leadProfile": [],
    "problem": {"suspected": [], "confirmed": [], "refs": []}, "gaps": [], "doNotAsk": [],
    "stage": "discovery", "moves": [{"id": "m1", "checkpoint": "pain",
    "text": "What slows the team down the most?", "why": "The pain is unclear",
    "useWhen": "when the lead pauses", "refs": []}]}})";
// A pick of move m1 with no text of its own, marking the plan as current.
constexpr const char* pickAnswer = R"({"pick": "m1", "text": null, "planStale": false})";

// The rig's provider is Gemini in these tests, so every canned answer is wrapped in that
// provider's response shape.
std::string answerOf(const char* text)
{
    return test::providerAnswer(AIProvider::gemini, text);
}

// A running cloud call whose lines are `seconds` long each.
OpportunityState callWithLines(const std::vector<std::string>& lines, double seconds = 1)
{
    OpportunityState state = test::runningCloudCall(lines);
    // The sources are copied out, edited and assigned back whole instead of being changed in
    // place.
    std::vector<Source> sources(state.sources.begin(), state.sources.end());
    for (Source& source : sources)
        source.captureStartUptime = *source.captureEndUptime - seconds;
    state.sources = std::move(sources);
    return state;
}

// Attaches plan PLAN-1 at the sample generation with one ownership move, m1, whose question
// differs from planAnswer's.
OpportunityState withPlan(OpportunityState state)
{
    CallPlan plan;
    plan.id = "PLAN-1";
    plan.generation = test::sampleGeneration;
    plan.moves
        = { PlanMove { "m1", Checkpoint::ownership, "Who else checks them?", "why", "now", {} } };
    state.callPlan = plan;
    return state;
}

// The profile a sent request was built for, read from its output limit.
std::int64_t outputLimitOf(const test::FakeProviderTransport::Sent& sent)
{
    // Expects the request body to hold generationConfig.maxOutputTokens. The tests read 512 from
    // it for pick requests.
    return parseJSON(sent.request.body)["generationConfig"]["maxOutputTokens"].get<std::int64_t>();
}

// A plain substring search over the raw body. Finding a line's text means that line was in the
// request's window.
bool carries(const test::FakeProviderTransport::Sent& sent, std::string_view text)
{
    return sent.request.body.find(text) != std::string::npos;
}

} // namespace

class AnalysisLanesTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void linesWithinTheDebounceBecomeOneRequest();
    void anAppliedAnswerUpdatesStatusTimingsAndLedger();
    void ratesComeBeforeTheWindowAndTheKey();
    void aCancelDuringTheKeyReadSendsNothing();
    void aSwitchedOpportunityFreesTheLane();
    void aFailedLiveRequestBlocksUntilRetry();
    void aDeepPassFollowsThreeAnalysesOnlyWhenQuietAndCaughtUp();
    void shownCuesKeepTheLatestTwelveWithoutRepeats();
    void twoModelLanesAskForPlansAndPicks();
    void picksDeferToNewerSpeechAndStopOnFailure();
    void aNewPlanDuringAPickGivesExactlyOneMorePick();
    void aPickTheDryRunRefusesIsDroppedQuietly();
    void planRequestsReportTheirOutcome();
    void aFailedRebuildIsRebuiltAgainOnRetry();
    void coachingCountsWhileSomeLaneCanStillCoach();
    void theFinalPassWorksOffTheBacklogThenRecaps();
    void theFinalPassDeadlineIsOnTheContinuousClock();
    void theProviderTestReportsItsDuration();
};

// Steps the debounce in small increments to pin down when the one request goes out and which lines
// it carries.
void AnalysisLanesTest::linesWithinTheDebounceBecomeOneRequest()
{
    AnalysisRig rig(callWithLines({ "One line.", "Two line.", "Three line." }));
    rig.load();
    rig.ai->enqueue("s1"); // before authorization: dropped
    rig.ai->authorize(rig.services, {}, "CALL", CoachingMode::single);
    QCOMPARE(rig.ai->status(), std::string("Cloud scope authorized for this session"));
    rig.ai->enqueue("s2");
    // Trace: s2 at 0 s and s3 at 0.1 s send nothing by 0.3 s. One request appears by 0.4 s,
    // carrying both lines but not the dropped s1.
    rig.advance(0.1);
    rig.ai->enqueue("s3");
    rig.advance(0.2);
    QVERIFY(rig.transport.sent().empty());
    rig.advance(0.1);
    QCOMPARE(rig.transport.sent().size(), std::size_t(1));
    QVERIFY(!carries(rig.transport.sent()[0], "One line."));
    QVERIFY(carries(rig.transport.sent()[0], "Two line."));
    QVERIFY(carries(rig.transport.sent()[0], "Three line."));
    QCOMPARE(rig.ai->status(), std::string("Preparing a source-backed follow-up\u2026"));
    // With the first request still unanswered, another full second adds no request.
    rig.advance(1.0);
    QCOMPARE(rig.transport.sent().size(), std::size_t(1));
}

// Checks everything an applied live answer updates: status, busy flag, state, timings, cue
// refresh, deep counter and ledger.
void AnalysisLanesTest::anAppliedAnswerUpdatesStatusTimingsAndLedger()
{
    AnalysisRig rig;
    rig.load();
    rig.authorize();
    rig.ai->run(AnalysisController::Pass::update);
    // After settle the request is out and the lane stays busy until the transport answers.
    rig.settle();
    QVERIFY(rig.ai->busy());
    // The half second passed before the answer is exactly what lastRequestSeconds reports.
    rig.advance(0.5);
    rig.transport.answer(HttpResult { 200, answerOf(test::liveAnswerText) });
    rig.settle();

    QCOMPARE(rig.ai->status(), std::string("Updated \u00B7 grounded in finalized sources"));
    QVERIFY(!rig.ai->busy());
    QCOMPARE(rig.services.sent.size(), std::size_t(1));
    QVERIFY(rig.services.state()->analyzedKeys->contains("s1@1"));
    QCOMPARE(rig.ai->lastRequestSeconds(), std::optional(0.5));
    QCOMPARE(rig.services.cueRefreshes, 1);
    QCOMPARE(rig.ai->analyzedSinceDeep(), 1);
    // Two timing samples, in order: the provider request, then the conversion of the final text
    // into a validated analysis.
    const auto& samples = rig.services.samples().timings;
    QCOMPARE(samples.size(), std::size_t(2));
    QCOMPARE(samples[0].first, std::string("Provider request (live)"));
    QCOMPARE(samples[1].first, std::string("Final text \u2192 validated analysis"));
    QVERIFY(!rig.ai->ledger().charges().at(0).estimated);
    QCOMPARE(rig.ai->ledger().charges().at(0).sessionID, std::string("CALL"));
}

void AnalysisLanesTest::ratesComeBeforeTheWindowAndTheKey()
{
    // Unconfirmed rates block even with nothing to send, before any key is read.
    AnalysisRig rig;
    rig.load();
    // An empty policy holds no confirmed rates for any provider or model.
    rig.ai->setPolicy(UsagePolicy {});
    rig.ai->authorize(rig.services, {}, "CALL", CoachingMode::single);
    rig.ai->run(AnalysisController::Pass::update);
    rig.settle();
    QVERIFY(rig.ai->analysisBlocked());
    QCOMPARE(rig.ai->status(),
        std::string(
            "Confirm and save pricing for this provider and exact model before cloud analysis."));
    // No key read at all proves the rate check runs before the key lookup.
    QCOMPARE(rig.keys.reads(), 0);

    // With rates and a window but no key for the provider, the lane blocks with the key text.
    for (const std::string key : { "", "absent" }) {
        AnalysisRig keyless;
        keyless.load();
        keyless.services.selectedProvider = AIProvider::anthropic;
        keyless.services.model = "claude-x";
        // Confirms rates for this exact provider and model, so the key check is the only gate left
        // to fail.
        keyless.ai->setPolicy(test::confirmedPolicy(AIProvider::anthropic, "claude-x"));
        if (key.empty())
            keyless.keys.store(AIProvider::anthropic, "");
        keyless.authorize();
        keyless.ai->run(AnalysisController::Pass::update);
        keyless.settle();
        QCOMPARE(keyless.ai->status(),
            std::string("Add a Claude key in Settings. Local coaching continues."));
        QVERIFY(keyless.ai->analysisBlocked());
        QVERIFY(!keyless.ai->busy());
        QVERIFY(keyless.transport.sent().empty());
    }
}

// Cancels before settle, while the key read is still pending, so the cancel lands before any
// request is built.
void AnalysisLanesTest::aCancelDuringTheKeyReadSendsNothing()
{
    AnalysisRig rig;
    rig.load();
    rig.authorize();
    rig.ai->run(AnalysisController::Pass::update);
    QVERIFY(rig.ai->busy());
    rig.ai->cancel();
    rig.settle();
    // No request, no charge and no usage file: a cancel at this point leaves nothing behind.
    QVERIFY(rig.transport.sent().empty());
    QVERIFY(rig.ai->ledger().charges().empty());
    QVERIFY(!std::filesystem::exists(rig.usageFile()));
    QCOMPARE(rig.ai->status(), std::string("Cloud processing stopped"));
}

void AnalysisLanesTest::aSwitchedOpportunityFreesTheLane()
{
    AnalysisRig rig;
    rig.load();
    rig.authorize();
    rig.ai->run(AnalysisController::Pass::update);
    rig.settle();
    // Switches the state to another opportunity id while the request is out, then lets the answer
    // arrive.
    OpportunityState other = *rig.services.state();
    other.id = "OPP-2";
    rig.services.setState(other);
    rig.transport.answer(HttpResult { 200, answerOf(test::liveAnswerText) });
    rig.settle();
    // The answer for the old opportunity is dropped. The lane is idle again, with no active
    // profile.
    QVERIFY(rig.services.sent.empty());
    QVERIFY(!rig.ai->busy());
    QCOMPARE(rig.ai->activeProfile(), std::optional<ReasoningProfile>());
    // The charge stays booked though the answer was dropped.
    QCOMPARE(rig.ai->ledger().charges().size(), std::size_t(1));
}

void AnalysisLanesTest::aFailedLiveRequestBlocksUntilRetry()
{
    AnalysisRig rig;
    rig.load();
    rig.authorize();
    rig.ai->run(AnalysisController::Pass::update);
    rig.settle();
    // The error body carries no token counts, so the booked charge stays estimated.
    rig.transport.answer(HttpResult { 500, R"({"error":{"code":500,"message":"boom"}})" });
    rig.settle();
    QVERIFY(rig.ai->analysisBlocked());
    QVERIFY(rig.ai->status().starts_with("The provider returned HTTP 500"));
    QVERIFY(rig.ai->status().ends_with(" Sources remain queued; retry explicitly."));
    QVERIFY(rig.ai->ledger().charges().at(0).estimated);

    // The retry both clears the block and sends a second request.
    rig.ai->retry(AnalysisController::Pass::update);
    rig.settle();
    QVERIFY(!rig.ai->blocked());
    QCOMPARE(rig.transport.sent().size(), std::size_t(2));

    // A time-out reads as such.
    rig.transport.answer(TransportError::Kind::timedOut);
    rig.settle();
    QCOMPARE(rig.ai->status(),
        std::string("The provider request timed out. Sources remain queued; retry explicitly."));
}

// Runs the same script once with a quiet call and once with remote speech. Only the quiet run may
// start a deep pass.
void AnalysisLanesTest::aDeepPassFollowsThreeAnalysesOnlyWhenQuietAndCaughtUp()
{
    for (const Activity activity : { Activity::quiet, Activity::remoteSpeech }) {
        AnalysisRig rig(callWithLines({ "One line.", "Two line.", "Three line." }));
        rig.load();
        rig.ai->authorize(rig.services, {}, "CALL", CoachingMode::single);
        // Each source is sent after 0.4 s and answered with the empty answer, which brings the
        // count since the last deep pass to three.
        for (const char* id : { "s1", "s2", "s3" }) {
            rig.ai->enqueue(id);
            rig.advance(0.4);
            QVERIFY(rig.transport.answer(HttpResult { 200, answerOf(emptyAnswer) }));
            rig.settle();
        }
        QCOMPARE(rig.ai->analyzedSinceDeep(), 3);
        OpportunityState state = *rig.services.state();
        state.activity = activity;
        rig.services.setState(state);
        // Nothing is waiting at 5.9 s. By 6.1 s a deep request is waiting, but only in the quiet
        // run.
        rig.advance(5.9);
        QCOMPARE(rig.transport.waiting(), 0);
        rig.advance(0.2);
        QCOMPARE(rig.transport.waiting(), activity == Activity::quiet ? 1 : 0);
        if (activity == Activity::quiet)
            QCOMPARE(rig.ai->activeProfile(), std::optional(ReasoningProfile::deep));
    }
}

// Checks how the shown-cue history is gated, collapsed and capped, and how it lives on across
// authorizations.
void AnalysisLanesTest::shownCuesKeepTheLatestTwelveWithoutRepeats()
{
    AnalysisRig rig;
    // Dropped because the controller is not yet enabled. The history after authorization starts
    // without it.
    rig.ai->noteShown("ignored while not enabled");
    rig.authorize();
    for (const char* key : { "A", "A", "B", "A" })
        rig.ai->noteShown(key);
    // Only an immediate repeat collapses: A, A, B, A keeps A, B, A.
    QCOMPARE(rig.ai->shown(), (std::vector<std::string> { "A", "B", "A" }));
    for (int i = 0; i < 12; ++i)
        rig.ai->noteShown(fmt::format("K{}", i));
    // After 12 more keys the cap of 12 has pushed out the first three, so K0 is the oldest.
    QCOMPARE(rig.ai->shown().size(), std::size_t(12));
    QCOMPARE(rig.ai->shown().front(), std::string("K0"));
    // The same session keeps them; a new one starts empty.
    rig.authorize();
    // Authorizing the same session again keeps the history, while a different session id empties
    // it.
    QCOMPARE(rig.ai->shown().size(), std::size_t(12));
    rig.ai->authorize(rig.services, {}, "OTHER", CoachingMode::single);
    QVERIFY(rig.ai->shown().empty());
}

void AnalysisLanesTest::twoModelLanesAskForPlansAndPicks()
{
    // 20 s of speech no analysis covers asks for a plan at once, while the speaker talks.
    {
        AnalysisRig rig(callWithLines({ "A long answer." }, 21));
        OpportunityState state = *rig.services.state();
        state.activity = Activity::remoteSpeech;
        rig.services.setState(state);
        rig.load();
        rig.ai->authorize(rig.services, {}, "CALL", CoachingMode::fastAndThinker);
        rig.ai->enqueue("s1");
        rig.settle();
        QCOMPARE(rig.ai->activeProfile(), std::optional(ReasoningProfile::plan));
        QCOMPARE(rig.transport.sent().size(), std::size_t(1));
        QCOMPARE(rig.ai->status(), std::string("Preparing a source-backed call plan\u2026"));
    }
    // Short speech waits for a quiet 3 s check (the pick of the current plan runs meanwhile).
    {
        AnalysisRig rig(withPlan(callWithLines({ "A short answer." })));
        rig.load();
        rig.ai->authorize(rig.services, {}, "CALL", CoachingMode::fastAndThinker);
        rig.ai->enqueue("s1");
        // Nothing is busy at 2.9 s. By 3.1 s the quiet check has started a plan request.
        rig.advance(2.9);
        QVERIFY(!rig.ai->busy());
        rig.advance(0.2);
        QCOMPARE(rig.ai->activeProfile(), std::optional(ReasoningProfile::plan));
    }
    // With a current plan, a line arms the pick; an id already allowed restarts it.
    {
        AnalysisRig rig(withPlan(callWithLines({ "One line.", "Two line." })));
        rig.load();
        // Both sources are in scope, so enqueuing s2 arms a pick that fires after the 0.4 s
        // debounce.
        rig.ai->authorize(rig.services, { "s1", "s2" }, "CALL", CoachingMode::fastAndThinker);
        rig.ai->enqueue("s2");
        rig.advance(0.4);
        QVERIFY(rig.ai->pickBusy());
        QCOMPARE(rig.transport.sent().size(), std::size_t(1));
        // An output limit of 512 marks the request as a pick.
        QCOMPARE(outputLimitOf(rig.transport.sent()[0]), std::int64_t(512));
        // The same id again: the running pick is dropped and a fresh one follows the debounce.
        rig.ai->enqueue("s2");
        QVERIFY(!rig.ai->pickBusy());
        rig.advance(0.4);
        QCOMPARE(rig.transport.sent().size(), std::size_t(2));
        // The first pick's cancel token was cancelled when the same id restarted the pick.
        QVERIFY(rig.transport.sent()[0].cancel.isCancelled());
    }
}

void AnalysisLanesTest::picksDeferToNewerSpeechAndStopOnFailure()
{
    // A microphone line newer than the authorized scope sets the pick aside uncharged.
    {
        AnalysisRig rig(withPlan(callWithLines({ "One line.", "Two line." })));
        rig.load();
        // Only s1 is authorized, but s2 is newer. The pick is set aside with its key recorded, and
        // nothing is sent or charged.
        rig.ai->authorize(rig.services, { "s1" }, "CALL", CoachingMode::fastAndThinker);
        rig.ai->runPick(AnalysisController::PickOccasion::onItsOwn);
        rig.settle();
        QCOMPARE(rig.ai->deferredPickKey(), std::optional<std::string>("s1@1"));
        QVERIFY(rig.transport.sent().empty());
        QVERIFY(rig.ai->ledger().charges().empty());
        QVERIFY(!rig.ai->pickBusy());
    }
    // A time-out stops the pick lane with its text; the main lane keeps going.
    {
        AnalysisRig rig(withPlan(callWithLines({ "One line.", "Two line." })));
        rig.load();
        rig.ai->authorize(rig.services, { "s1", "s2" }, "CALL", CoachingMode::fastAndThinker);
        rig.ai->runPick(AnalysisController::PickOccasion::onItsOwn);
        rig.settle();
        rig.transport.answer(TransportError::Kind::timedOut);
        rig.settle();
        QVERIFY(rig.ai->pickBlocked());
        QVERIFY(!rig.ai->analysisBlocked());
        // The pick lane stops with its own framing of the time-out, while the main lane stays
        // unblocked.
        QCOMPARE(rig.ai->status(),
            std::string(
                "Quick questions stopped. The provider request timed out. Retry explicitly."));
        QCOMPARE(rig.ai->pickFailure(), std::optional(rig.ai->status()));
        // Coaching stops because, in this mode, the pick lane is blocked and the main lane has no
        // plan work under way.
        QVERIFY(!rig.ai->coaching());
    }
}

void AnalysisLanesTest::aNewPlanDuringAPickGivesExactlyOneMorePick()
{
    AnalysisRig rig(withPlan(callWithLines({ "One line.", "Two line." })));
    rig.load();
    rig.ai->authorize(rig.services, { "s1", "s2" }, "CALL", CoachingMode::fastAndThinker);
    // With a current plan and the two-model mode, an update pass goes out as a plan request.
    rig.ai->run(AnalysisController::Pass::update); // a plan request
    rig.settle();
    QCOMPARE(rig.ai->activeProfile(), std::optional(ReasoningProfile::plan));
    rig.ai->runPick(AnalysisController::PickOccasion::onItsOwn);
    rig.settle();
    QVERIFY(rig.ai->pickBusy());
    // The plan request and the pick are both out at once.
    QCOMPARE(rig.transport.sent().size(), std::size_t(2));

    // The plan arrives while the pick is out: one pick is owed, none starts yet.
    QVERIFY(rig.transport.answer(HttpResult { 200, answerOf(planAnswer) }));
    rig.settle();
    QCOMPARE(
        rig.ai->status(), std::string("Call plan updated \u00B7 grounded in finalized sources"));
    // The new plan owes one more pick but starts none while the old pick is still running.
    QCOMPARE(rig.transport.sent().size(), std::size_t(2));
    QVERIFY(rig.ai->pickBusy());

    // The running pick ends and exactly one more follows it, against the new plan.
    QVERIFY(rig.transport.answer(HttpResult { 200, answerOf(pickAnswer) }));
    rig.settle();
    // Finishing the old pick starts exactly one more. It is a pick by its limit, and it is asked
    // against the new plan's question.
    QCOMPARE(rig.transport.sent().size(), std::size_t(3));
    QCOMPARE(outputLimitOf(rig.transport.sent()[2]), std::int64_t(512));
    QVERIFY(carries(rig.transport.sent()[2], "What slows the team down the most?"));
    QVERIFY(rig.transport.answer(HttpResult { 200, answerOf(pickAnswer) }));
    rig.settle();
    // After the owed pick is answered, another second brings no further request, so the owed pick
    // was paid only once.
    rig.advance(1.0);
    QCOMPARE(rig.transport.sent().size(), std::size_t(3));
    QVERIFY(!rig.ai->pickBusy());
    QVERIFY(!rig.ai->pickBlocked());
}

// A pick answered against a plan that was replaced in the meantime is dropped without a trace in
// status or lane state.
void AnalysisLanesTest::aPickTheDryRunRefusesIsDroppedQuietly()
{
    AnalysisRig rig(withPlan(callWithLines({ "One line.", "Two line." })));
    rig.load();
    rig.ai->authorize(rig.services, { "s1", "s2" }, "CALL", CoachingMode::fastAndThinker);
    rig.ai->runPick(AnalysisController::PickOccasion::onItsOwn);
    rig.settle();
    QCOMPARE(rig.transport.sent().size(), std::size_t(1));
    const std::string before = rig.ai->status();

    // Another plan replaced the one the pick was asked against: the engine would refuse it.
    OpportunityState replanned = *rig.services.state();
    // Changes only the plan id. That is enough for the pick's answer to no longer match the stored
    // plan.
    replanned.callPlan->id = "PLAN-2";
    rig.services.setState(replanned);
    QVERIFY(rig.transport.answer(HttpResult { 200, answerOf(pickAnswer) }));
    rig.settle();

    // No state write, no quick pick, no failure, unchanged status and no pick time: the drop is
    // silent.
    QVERIFY(rig.services.sent.empty()); // nothing reached the model
    QVERIFY(!rig.services.state()->quickPick);
    QVERIFY(!rig.ai->pickBlocked());
    QVERIFY(!rig.ai->pickBusy());
    QCOMPARE(rig.ai->pickFailure(), std::optional<std::string>());
    QCOMPARE(rig.ai->status(), before);
    QCOMPARE(rig.ai->lastPickSeconds(), std::optional<double>());
    // The request was sent, so its cost stays booked.
    QCOMPARE(rig.ai->ledger().charges().size(), std::size_t(1));
    // The answer reported tokens, so the booked charge is settled, not estimated.
    QVERIFY(!rig.ai->ledger().charges()[0].estimated);
}

void AnalysisLanesTest::planRequestsReportTheirOutcome()
{
    // One row per outcome: the answer body, its HTTP status, the expected status text, and whether
    // the answered move is already retired.
    struct Case {
        const char* answer;
        int status;
        std::string text;
        bool moveRetired = false;
    };
    const std::string stopped
        = " The call plan stopped updating; sources remain queued. Retry explicitly.";
    // The deduplication key of planAnswer's only move. Retiring it leaves that plan with nothing
    // to ask.
    const std::string answeredMove = PlanMove { "m1", Checkpoint::pain,
        "What slows the team down the most?", "The pain is unclear", "when the lead pauses",
        {} }.deduplicationKey();
    for (const Case& c : {
             Case { planAnswer, 200, "Call plan updated \u00B7 grounded in finalized sources" },
             // Nothing in the answered plan can be asked any more.
             Case { planAnswer, 200,
                 "Call plan kept \u00B7 observations updated from finalized sources", true },
             Case { R"({"error":{"code":500,"message":"boom"}})", 500,
                 "The provider returned HTTP 500. The provider had an internal error." + stopped },
         }) {
        // A fresh state per case, with the answered move marked retired when the row asks for it.
        OpportunityState state = withPlan(callWithLines({ "One line.", "Two line." }));
        if (c.moveRetired)
            state.retiredCueKeys.insert(answeredMove);
        AnalysisRig rig(state);
        rig.load();
        rig.ai->authorize(rig.services, { "s1", "s2" }, "CALL", CoachingMode::fastAndThinker);
        rig.ai->run(AnalysisController::Pass::update);
        rig.settle();
        QCOMPARE(rig.ai->status(), std::string("Preparing a source-backed call plan\u2026"));
        // The plan request covers up to s2, the newest authorized source.
        QCOMPARE(rig.ai->lastPlanKey(), std::optional<std::string>("s2@1"));
        rig.transport.answer(
            HttpResult { c.status, c.status == 200 ? answerOf(c.answer) : std::string(c.answer) });
        rig.settle();
        QCOMPARE(rig.ai->status(), c.text);
        // Only the 500 case blocks the lane.
        QCOMPARE(rig.ai->analysisBlocked(), c.status != 200);
        // A plan request over new text that fails leaves no rebuild owed.
        QVERIFY(!rig.ai->planRefreshFailed());
        QVERIFY(!rig.ai->busy());
        // Only a plan with something to ask replaces the stored one.
        const std::string expectedPlan = c.status == 200 && !c.moveRetired
            ? "What slows the team down the most?"
            : "Who else checks them?";
        // The stored plan changes only when the answer succeeded and still has a move to ask.
        // Otherwise withPlan's question stays.
        QCOMPARE(rig.services.state()->callPlan->moves.at(0).text, expectedPlan);
    }
}

void AnalysisLanesTest::aFailedRebuildIsRebuiltAgainOnRetry()
{
    // Everything analysed and no plan: a pick asks the thinker for a plan rebuilt from recent
    // speech, whose window marks nothing as analysed.
    OpportunityState state = callWithLines({ "One line.", "Two line." });
    // Every source is already analysed and there is no plan, so a pick can only ask for a rebuild.
    state.analyzedKeys = std::set<std::string> { "s1@1", "s2@1" };
    AnalysisRig rig(state);
    rig.load();
    rig.ai->authorize(rig.services, { "s1", "s2" }, "CALL", CoachingMode::fastAndThinker);
    rig.ai->runPick(AnalysisController::PickOccasion::onItsOwn);
    rig.settle();
    QCOMPARE(rig.ai->activeProfile(), std::optional(ReasoningProfile::plan));
    QCOMPARE(rig.transport.sent().size(), std::size_t(1));
    // The rebuild request still carries recent speech, even though every source is already
    // analysed.
    QVERIFY(carries(rig.transport.sent()[0], "Two line."));
    QVERIFY(!rig.ai->rebuildWanted());

    rig.transport.answer(HttpResult { 503, R"({"error":{"code":503,"message":"busy"}})" });
    rig.settle();
    QVERIFY(rig.ai->analysisBlocked());
    // A failed rebuild blocks the lane and records that the plan refresh failed, unlike a failed
    // plan request over new text.
    QVERIFY(rig.ai->planRefreshFailed());
    QVERIFY(rig.ai->status().ends_with(
        " The call plan stopped updating; sources remain queued. Retry explicitly."));

    // The retry rebuilds the plan from the same recent speech.
    rig.ai->retry(AnalysisController::Pass::update);
    rig.settle();
    // The retry clears the failure and sends a plan request over the same speech. A good answer
    // then updates the plan.
    QVERIFY(!rig.ai->planRefreshFailed());
    QVERIFY(!rig.ai->analysisBlocked());
    QCOMPARE(rig.transport.sent().size(), std::size_t(2));
    QCOMPARE(rig.ai->activeProfile(), std::optional(ReasoningProfile::plan));
    QVERIFY(carries(rig.transport.sent()[1], "Two line."));
    rig.transport.answer(HttpResult { 200, answerOf(planAnswer) });
    rig.settle();
    QCOMPARE(
        rig.ai->status(), std::string("Call plan updated \u00B7 grounded in finalized sources"));
}

void AnalysisLanesTest::coachingCountsWhileSomeLaneCanStillCoach()
{
    enum class Plan { none, empty, withMove };
    // One row per combination: mode, which lanes are blocked, what plan exists, and whether
    // coaching should count as on.
    struct Case {
        CoachingMode mode;
        bool mainBlocked;
        bool pickBlocked;
        Plan plan;
        bool coaching;
    };
    // Single mode stops coaching once its lane is blocked. In the two-model mode a blocked pick
    // lane stops it, but a blocked main lane leaves coaching on only while the plan still has a
    // move for picks.
    for (const Case& c : {
             Case { CoachingMode::single, false, false, Plan::none, true },
             Case { CoachingMode::single, true, false, Plan::withMove, false },
             Case { CoachingMode::fastAndThinker, false, false, Plan::none, true },
             Case { CoachingMode::fastAndThinker, false, true, Plan::withMove, false },
             Case { CoachingMode::fastAndThinker, true, false, Plan::withMove, true },
             Case { CoachingMode::fastAndThinker, true, false, Plan::empty, false },
             Case { CoachingMode::fastAndThinker, true, false, Plan::none, false },
         }) {
        OpportunityState state = callWithLines({ "One line." });
        if (c.plan != Plan::none) {
            state = withPlan(state);
            if (c.plan == Plan::empty)
                state.callPlan->moves.clear();
        }
        AnalysisRig rig(state);
        rig.load();
        QVERIFY(!rig.ai->coaching()); // never before authorization
        rig.ai->authorize(rig.services, { "s1" }, "CALL", c.mode);
        if (c.pickBlocked) {
            // Unconfirmed rates block the pick lane alone.
            rig.ai->setPolicy(UsagePolicy {});
            rig.ai->runPick(AnalysisController::PickOccasion::onItsOwn);
            QVERIFY(rig.ai->pickBlocked());
        }
        if (c.mainBlocked)
            rig.ai->setBlocked(true);
        QCOMPARE(rig.ai->analysisBlocked(), c.mainBlocked);
        QCOMPARE(rig.ai->coaching(), c.coaching);
    }
}

void AnalysisLanesTest::theFinalPassWorksOffTheBacklogThenRecaps()
{
    // Everything analysed, nothing in flight: one recap at once.
    {
        AnalysisRig rig;
        OpportunityState state = *rig.services.state();
        // Both sources are already analysed, so the final pass has no backlog and goes straight to
        // the recap.
        state.analyzedKeys = std::set<std::string> { "s1@1", "s2@1" };
        rig.services.setState(state);
        rig.load();
        rig.authorize();
        launch(rig.ai->finalize(20));
        rig.settle();
        QCOMPARE(rig.transport.sent().size(), std::size_t(1));
        QCOMPARE(rig.ai->status(), std::string("Preparing a source-backed recap\u2026"));
    }
    // Three windows one after another, then the recap.
    AnalysisRig rig(callWithLines(
        { test::textOfLength(10'000), test::textOfLength(9'000), test::textOfLength(8'000) }));
    rig.load();
    rig.authorize();
    bool done = false;
    launch([](AnalysisController& ai, bool& finished) -> QCoro::Task<> {
        auto finalizing = ai.finalize(20);
        co_await finalizing;
        finished = true;
    }(*rig.ai, done));
    // Each window goes out 0.2 s after the previous answer. The count shows windows never overlap.
    for (int window = 0; window < 3; ++window) {
        rig.advance(0.2);
        QCOMPARE(rig.transport.sent().size(), std::size_t(window + 1));
        QVERIFY(rig.transport.answer(HttpResult { 200, answerOf(emptyAnswer) }));
        rig.settle();
    }
    rig.advance(0.2);
    QCOMPARE(rig.transport.sent().size(), std::size_t(4));
    // The fourth request is the recap, sent on the full profile.
    QCOMPARE(rig.ai->activeProfile(), std::optional(ReasoningProfile::full));
    QVERIFY(!done);
    QVERIFY(rig.transport.answer(HttpResult { 200, answerOf(test::recapAnswer) }));
    rig.settle();
    rig.advance(0.2);
    // finalize returns only after the recap is answered and one more step of time has passed.
    QVERIFY(done);
    QCOMPARE(rig.ai->status(), std::string("Updated · grounded in finalized sources"));
    QVERIFY(!rig.ai->busy());
}

void AnalysisLanesTest::theFinalPassDeadlineIsOnTheContinuousClock()
{
    // The wall clock is shifted by zero or by an hour either way. The deadline must fire at the
    // same continuous time in every case.
    for (const double wallShift : { 0.0, 3600.0, -3600.0 }) {
        AnalysisRig rig(callWithLines(
            { test::textOfLength(10'000), test::textOfLength(9'000), test::textOfLength(8'000) }));
        rig.load();
        rig.authorize();
        bool done = false;
        launch([](AnalysisController& ai, bool& finished) -> QCoro::Task<> {
            auto finalizing = ai.finalize(20);
            co_await finalizing;
            finished = true;
        }(*rig.ai, done));
        rig.advance(0.2);
        QVERIFY(rig.transport.answer(HttpResult { 200, answerOf(emptyAnswer) }));
        rig.settle();
        rig.advance(0.2);
        QCOMPARE(rig.transport.sent().size(), std::size_t(2));
        // Shifted after the second window is out, while the pass is still waiting on it.
        rig.wall.advance(wallShift);
        // Not finished by 19 s after the shift. By 20 s, the deadline passed to finalize, the pass
        // ends.
        rig.advance(19.0, 0.1);
        QVERIFY(!done);
        rig.advance(1.0, 0.1);
        QVERIFY(done);
        // The deadline cancels the outstanding second request, sends nothing new, and disables the
        // controller.
        QCOMPARE(rig.transport.sent().size(), std::size_t(2));
        QCOMPARE(rig.ai->status(),
            std::string("Finalization deadline reached. Saved sources can be reanalyzed later."));
        QVERIFY(!rig.ai->enabled());
        QVERIFY(rig.transport.sent()[1].cancel.isCancelled());
    }
}

void AnalysisLanesTest::theProviderTestReportsItsDuration()
{
    AnalysisRig rig;
    rig.load();
    // While a live call is engaged, the provider test does not start.
    rig.services.liveCall().isEngaged = true;
    rig.ai->testProvider(rig.services);
    QVERIFY(!rig.ai->busy()); // never during a call
    rig.services.liveCall().isEngaged = false;

    rig.ai->testProvider(rig.services);
    rig.settle();
    QCOMPARE(rig.ai->status(), std::string("Testing Gemini with fictional text\u2026"));
    // Answers after 0.94 s. The status rounds this to one decimal, while lastRequestSeconds keeps
    // the exact value.
    rig.advance(0.94, 0.02);
    rig.transport.answer(HttpResult { 200, answerOf(test::recapAnswer) });
    rig.settle();
    QCOMPARE(rig.ai->status(),
        std::string("Gemini test passed \u00B7 response validated \u00B7 0.9 seconds"));
    QVERIFY(rig.ai->lastRequestSeconds());
    QVERIFY(std::abs(*rig.ai->lastRequestSeconds() - 0.94) < 1e-6);
    QVERIFY(!rig.ai->busy());
    // Provider-test charges are booked under a session named for the wall-clock day, not for a
    // call.
    const std::string session = "provider-test-" + dayKey(rig.wall.now());
    QCOMPARE(rig.ai->ledger().charges().size(), std::size_t(1));
    QCOMPARE(rig.ai->ledger().charges()[0].sessionID, session);
    QVERIFY(!rig.ai->ledger().charges()[0].estimated);

    // Without a key: the refusal text, nothing sent.
    rig.keys.store(AIProvider::gemini, "");
    rig.ai->testProvider(rig.services);
    rig.settle();
    QCOMPARE(rig.ai->status(), std::string("Save a Gemini key before testing."));
    QVERIFY(!rig.ai->busy());
    QCOMPARE(rig.transport.sent().size(), std::size_t(1));
}

} // namespace norvail

NORVAIL_QT_TEST(norvail::AnalysisLanesTest);
#include "analysis_lanes_test.moc"
