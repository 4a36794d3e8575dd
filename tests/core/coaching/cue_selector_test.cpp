#include "core/coaching/cue_selector.h"

#include "tests/support/fake_clock.h"
#include "tests/support/sample_coaching.h"
#include "tests/support/sample_record.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

using namespace norvail;

namespace {

using test::coachingNow;

struct Request {
    bool caughtUp = true;
    bool cloudActive = false;
    bool force = false;
    std::optional<Checkpoint> focus = std::nullopt;
};

constexpr Request request(
    bool caughtUp, bool cloudActive, bool force, std::optional<Checkpoint> focus = std::nullopt)
{
    return Request { caughtUp, cloudActive, force, focus };
}

std::optional<CueOffer> select(
    const OpportunityState& state, Request asked = {}, Date at = coachingNow)
{
    test::SequentialIdentifierSource ids;
    return CueSelector::next(
        state, asked.caughtUp, asked.cloudActive, asked.focus, asked.force, at, ids);
}

std::string keyOf(const std::optional<CueOffer>& offer)
{
    return offer ? offer->cue.deduplicationKey : "none";
}

// A running call whose newest line is the lead's "S1"; the draft record holds one pain claim,
// so the local coach has something to aim at: the missing workflow.
OpportunityState callState(std::string line = "We reconcile invoices by hand.")
{
    Source source = test::speechSource("S1", std::move(line), "CALL", 40);
    source.createdAt = coachingNow - 2;
    OpportunityState state = test::stateInCall({ source });
    test::setCoverage(state, Checkpoint::pain, Coverage::partial);
    return state;
}

Cue shownCue(std::string key, Date expiresAt = coachingNow + 30)
{
    return test::cue("SHOWN", Checkpoint::workflow, {}, std::move(key), expiresAt);
}

// An analysis question quoting the call's line, in a bundle of the state's generation.
ModelQuestion insightQuestion(
    OpportunityState& state, std::optional<std::string> why = std::nullopt)
{
    const ModelQuestion question { Checkpoint::ownership, "Who approves the refunds today?",
        { test::ref("S1", 1, "invoices by hand") }, std::move(why) };
    InsightBundle bundle;
    bundle.opportunityID = state.id;
    bundle.generation = state.generation;
    bundle.workingRevision = state.workingRevision;
    bundle.question = question;
    bundle.inputEndUptime = 40.0;
    bundle.candidateReadyUptime = 43.0;
    bundle.inputFinalizedUptime = 40.5;
    state.insights = bundle;
    return question;
}

constexpr Request cloud = request(/*caughtUp=*/true, /*cloudActive=*/true, /*force=*/false);
constexpr Request cloudBehind = request(/*caughtUp=*/false, /*cloudActive=*/true, /*force=*/false);
constexpr Request cloudForced = request(/*caughtUp=*/true, /*cloudActive=*/true, /*force=*/true);
constexpr Request behind = request(/*caughtUp=*/false, /*cloudActive=*/false, /*force=*/false);
constexpr Request forced = request(/*caughtUp=*/true, /*cloudActive=*/false, /*force=*/true);
constexpr Request forcedBehind = request(/*caughtUp=*/false, /*cloudActive=*/false, /*force=*/true);

} // namespace

TEST(CueSelector, QuickPickQuestionWhileCloudCoachingIsLive)
{
    OpportunityState state = callState();
    test::addQuickPick(state, "S1@1", "Where does it usually stall?");
    const std::string key = state.quickPick->deduplicationKey.value();

    const std::optional<CueOffer> offer = select(state, cloud);
    ASSERT_TRUE(offer.has_value());
    EXPECT_TRUE(offer->fromModel);
    EXPECT_EQ(offer->cue.deduplicationKey, key);
    EXPECT_EQ(offer->cue.checkpoint, Checkpoint::pain);
    EXPECT_EQ(offer->cue.text, "Where does it usually stall?");
    EXPECT_EQ(offer->cue.why,
        "Proposed follow-up grounded in current sources. Inspect the evidence before relying on "
        "it.");
    EXPECT_TRUE(offer->cue.refs.empty());
    EXPECT_EQ(offer->cue.inputEndUptime, 41.5);
    EXPECT_EQ(offer->cue.candidateReadyUptime, 42.0);
    EXPECT_EQ(offer->cue.inputFinalizedUptime, 41.75);
    EXPECT_EQ(offer->cue.expiresAt, coachingNow + 90);
    EXPECT_EQ(offer->cue.generation, "GEN-1");
    // The same state and time give the same offer.
    EXPECT_EQ(select(state, cloud), offer);

    // The pick's own key wins over its question's.
    OpportunityState reworded = state;
    reworded.quickPick->question->text = "So where does it stall?";
    EXPECT_EQ(keyOf(select(reworded, cloud)), key);
    OpportunityState keyless = state;
    keyless.quickPick->deduplicationKey.reset();
    // Without its key the pick is no longer current; nothing from the cloud branch then.
    EXPECT_EQ(keyOf(select(keyless, cloud)), "none");

    OpportunityState reasoned = callState("We reconcile invoices by hand.");
    test::addQuickPick(
        reasoned, "S1@1", "Where does it usually stall?", "The lead hinted at delays.");
    EXPECT_EQ(select(reasoned, cloud)->cue.why, "The lead hinted at delays.");
    OpportunityState spanish = state;
    spanish.language = Language::spanish;
    EXPECT_EQ(select(spanish, cloud)->cue.why,
        "Pregunta propuesta a partir de las fuentes actuales; abre la evidencia para verificarla.");

    // Not while someone speaks or in quiet coaching, unless forced; never without live cloud.
    OpportunityState speaking = state;
    speaking.activity = Activity::remoteSpeech;
    EXPECT_EQ(keyOf(select(speaking, cloud)), "none");
    EXPECT_EQ(keyOf(select(speaking, cloudForced)), key);
    OpportunityState quiet = state;
    quiet.quietCoaching = true;
    EXPECT_EQ(keyOf(select(quiet, cloud)), "none");
    EXPECT_NE(keyOf(select(state, {})), key);

    // The question on screen is not offered again unless forced.
    OpportunityState showing = state;
    showing.cue = shownCue(key);
    EXPECT_EQ(keyOf(select(showing, cloud)), "none");
    EXPECT_EQ(keyOf(select(showing, cloudForced)), key);
    showing.cue->expiresAt = coachingNow;
    EXPECT_EQ(keyOf(select(showing, cloud)), key);

    // A pick that only keeps the shown question offers nothing by itself.
    OpportunityState keeping = state;
    keeping.quickPick->moveID.reset();
    keeping.quickPick->question.reset();
    keeping.quickPick->deduplicationKey.reset();
    keeping.quickPick->keepCueKey = "model-pain-1";
    EXPECT_EQ(keyOf(select(keeping, cloud)), "none");
}

TEST(CueSelector, AnalysisQuestionWithoutACallPlan)
{
    OpportunityState state = callState();
    const ModelQuestion question = insightQuestion(state);
    const std::optional<CueOffer> offer = select(state);
    ASSERT_TRUE(offer.has_value());
    EXPECT_TRUE(offer->fromModel);
    EXPECT_EQ(offer->cue.deduplicationKey, question.deduplicationKey());
    EXPECT_EQ(offer->cue.text, question.text);
    EXPECT_EQ(offer->cue.refs, question.refs);
    EXPECT_EQ(offer->cue.checkpoint, Checkpoint::ownership);
    EXPECT_EQ(offer->cue.why,
        "Proposed follow-up grounded in current sources. Inspect the evidence before relying on "
        "it.");
    EXPECT_EQ(offer->cue.inputEndUptime, 40.0);
    EXPECT_EQ(offer->cue.candidateReadyUptime, 43.0);
    EXPECT_EQ(offer->cue.inputFinalizedUptime, 40.5);

    // A reason the model gave is kept even when empty.
    OpportunityState emptyWhy = callState();
    insightQuestion(emptyWhy, "");
    EXPECT_EQ(select(emptyWhy)->cue.why, "");

    // Not before the analysis caught up (then the local coach speaks), not on screen twice.
    EXPECT_EQ(keyOf(select(state, behind)), "local-workflow-missing");
    OpportunityState showing = state;
    showing.cue = shownCue(question.deduplicationKey());
    EXPECT_EQ(keyOf(select(showing)), "none");
    EXPECT_EQ(keyOf(select(showing, forced)), question.deduplicationKey());
    // Retired: the selection goes on to the local coach.
    OpportunityState retired = state;
    retired.retiredCueKeys.insert(question.deduplicationKey());
    EXPECT_EQ(keyOf(select(retired)), "local-workflow-missing");
    // A current call plan takes the analysis question's place.
    OpportunityState planned = state;
    test::addQuickPick(planned, "S1@1", "Where does it usually stall?");
    EXPECT_EQ(keyOf(select(planned)), "local-workflow-missing");

    // Forced: the question when caught up, otherwise the local coach.
    OpportunityState speaking = state;
    speaking.activity = Activity::overlap;
    EXPECT_EQ(keyOf(select(speaking, forced)), question.deduplicationKey());
    EXPECT_EQ(keyOf(select(speaking, forcedBehind)), "local-workflow-missing");
    EXPECT_EQ(keyOf(select(speaking)), "none");
}

TEST(CueSelector, CloudCoachingLeavesOnlyFollowUpsAndUrgentRules)
{
    // Behind the analysis: a follow-up or nothing; the fallback questions never appear.
    EXPECT_EQ(keyOf(select(callState(), cloudBehind)), "none");
    const std::optional<CueOffer> handoff
        = select(callState("This has to be sent to a person."), cloudBehind);
    ASSERT_TRUE(handoff.has_value());
    EXPECT_FALSE(handoff->fromModel);
    EXPECT_EQ(handoff->cue.deduplicationKey, "local-rule-human-handoff-S1@1");
    EXPECT_EQ(keyOf(select(callState("It usually takes about 40 minutes."), cloudBehind)),
        "local-rule-duration-estimate-CALL");

    // Caught up: only a rule about a sensitive decision without review.
    EXPECT_EQ(keyOf(select(callState(), cloud)), "none");
    EXPECT_EQ(keyOf(select(callState("No one owns the refunds."), cloud)), "none");
    OpportunityState sensitive = callState("Patient refunds go out without review.");
    EXPECT_EQ(keyOf(select(sensitive, cloud)), "local-rule-human-review-S1@1");
    sensitive.cue = shownCue("local-rule-human-review-S1@1");
    EXPECT_EQ(keyOf(select(sensitive, cloud)), "none");

    // Forced, the local coach answers even with the cloud live.
    EXPECT_EQ(keyOf(select(callState(), cloudForced)), "local-workflow-missing");
}

TEST(CueSelector, OpeningCueGivesWayOnlyToARule)
{
    OpportunityState state = callState();
    state.cue = shownCue("opening-1");
    state.cue->origin = CueOrigin::opening;
    EXPECT_EQ(keyOf(select(state)), "none");
    state.sources[1].text = "No one owns the refunds.";
    EXPECT_EQ(keyOf(select(state)), "local-rule-owner-path-S1@1");
    state.deleted = true;
    EXPECT_EQ(keyOf(select(state)), "none");

    // Once it expired, the local coach may speak again.
    OpportunityState expired = callState();
    expired.cue = shownCue("opening-1", coachingNow);
    expired.cue->origin = CueOrigin::opening;
    EXPECT_EQ(keyOf(select(expired)), "local-workflow-missing");
}

TEST(CueSelector, PinnedCuesAndTheQuestionOnScreen)
{
    OpportunityState pinned = callState();
    pinned.cue = shownCue("model-pain-1");
    pinned.cue->lifecycle = CueLifecycle::pinned;
    EXPECT_EQ(keyOf(select(pinned)), "none");
    EXPECT_EQ(keyOf(select(pinned, cloud)), "none");
    EXPECT_EQ(keyOf(select(pinned, forced)), "local-workflow-missing");

    // The local coach's question on screen is not offered again until it expired.
    OpportunityState showing = callState();
    showing.cue = shownCue("local-workflow-missing");
    EXPECT_EQ(keyOf(select(showing)), "none");
    const std::optional<CueOffer> again = select(showing, forced);
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->cue.deduplicationKey, "local-workflow-missing");
    EXPECT_NE(again->cue.id, "SHOWN");
    showing.cue->expiresAt = coachingNow;
    EXPECT_EQ(keyOf(select(showing)), "local-workflow-missing");
}

TEST(CueSelector, ForcedRequestsIgnoreSpeechAndQuietCoaching)
{
    OpportunityState state = callState();
    state.activity = Activity::localSpeech;
    state.quietCoaching = true;
    EXPECT_EQ(keyOf(select(state)), "none");
    const std::optional<CueOffer> offer = select(state,
        request(/*caughtUp=*/true, /*cloudActive=*/false, /*force=*/true, Checkpoint::commitment));
    ASSERT_TRUE(offer.has_value());
    EXPECT_FALSE(offer->fromModel);
    EXPECT_EQ(offer->cue.deduplicationKey, "local-commitment-missing");
    // Explicit: a question of the lead waiting for its answer does not hold it back.
    OpportunityState asked = callState("How do you do it today?");
    EXPECT_EQ(keyOf(select(asked)), "none");
    EXPECT_EQ(keyOf(select(asked, forced)), "local-workflow-missing");
}

TEST(CueSelector, NothingOutsideAnActiveCall)
{
    for (const ProcessingPhase phase :
        { ProcessingPhase::stopped, ProcessingPhase::paused, ProcessingPhase::finalizing }) {
        OpportunityState state = callState("No one owns the refunds.");
        insightQuestion(state);
        state.phase = phase;
        SCOPED_TRACE(std::to_underlying(phase));
        EXPECT_EQ(keyOf(select(state)), "none");
        EXPECT_EQ(keyOf(select(state, forced)), "none");
        EXPECT_EQ(keyOf(select(state, cloud)), "none");
        EXPECT_EQ(keyOf(select(state, cloudBehind)), "none");
    }
}
