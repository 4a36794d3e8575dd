/*
 * Checks the LocalRules helpers that decide when cues raised by local rules during a live call
 * stay shown, give way, or let a newer follow-up replace the shown cue. A fixture builds a running
 * call with two lead lines, the newer S1 created 5 s before now, and a cue keyed to S1 revision 1.
 * The tests cover which call is active and which line is its newest usable evidence, and when the
 * cloud counts as having handled a line. They also cover when newer lines, elapsed time,
 * measurement words or cloud questions supersede local cues. Finally they check when a follow-up
 * may replace the shown cue and when a model question repeats a follow-up already delivered.
 */
#include "core/review/local_rule_cues.h"

#include "tests/support/sample_record.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace norvail {
namespace {

using test::ref;
using test::speechSource;

constexpr Date now = 7'000.0;
// Key of a hand-off follow-up tied to line S1 revision 1; the trailing S1@1 has the same
// id@revision form as the entries in analyzedKeys.
const std::string handoffKey = "local-rule-human-handoff-S1@1";
// The duration key names the call, not a line.
const std::string durationKey = "local-rule-duration-estimate-CALL";

// A running call "CALL" whose newest line is the lead's "S1", made at 7,000 − 5 s.
OpportunityState callState()
{
    // The fourth argument places S1's capture end at 40 and S0's at 30, so S1 is the newest line.
    Source line = speechSource("S1", "This has to go to a person.", "CALL", 40);
    line.createdAt = now - 5;
    return test::stateInCall({ speechSource("S0", "Earlier words.", "CALL", 30), line });
}

Cue localCue(
    std::string key, std::vector<SourceRef> refs = { ref("S1", 1, "This has to go to a person.") })
{
    // Expires at now + 60, so the cue is still live when judged at now.
    Cue made = test::cue("C1", Checkpoint::assistance, std::move(refs), std::move(key), now + 60);
    made.text = "How should that reach the person who takes over?";
    return made;
}

TEST(LocalRuleCues, ActiveCallAndItsNewestEvidence)
{
    OpportunityState state = callState();
    EXPECT_EQ(LocalRules::activeCallID(state), "CALL");
    EXPECT_EQ(LocalRules::latestCallEvidence(state, "CALL", false)->id, "S1");

    // Equal capture ends: the later source wins; a missing end ranks below every other.
    state.sources[0].captureEndUptime = 40;
    // With S0 also ending at 40, the tie goes to S1, which is later in the list.
    EXPECT_EQ(LocalRules::latestCallEvidence(state, "CALL", false)->id, "S1");
    // Without a capture end S1 ranks below S0; once S0 is marked unfinalized it is excluded, which
    // leaves S1 despite its missing end.
    state.sources[1].captureEndUptime.reset();
    EXPECT_EQ(LocalRules::latestCallEvidence(state, "CALL", false)->id, "S0");
    state.sources[0].finalized = false;
    EXPECT_EQ(LocalRules::latestCallEvidence(state, "CALL", false)->id, "S1");

    // What does not count: the consultant (unless asked), echo, other channels, calls and
    // opportunities, and revisions that were corrected.
    OpportunityState later = callState();
    // A consultant microphone line at 50 is newer than S1 but counts only when the last argument
    // asks for the consultant.
    later.sources.push_back(
        speechSource("M", "Mine.", "CALL", 50, Speaker::consultant, Channel::microphone));
    EXPECT_EQ(LocalRules::latestCallEvidence(later, "CALL", false)->id, "S1");
    EXPECT_EQ(LocalRules::latestCallEvidence(later, "CALL", true)->id, "M");
    later.sources.back().probableEcho = true;
    EXPECT_EQ(LocalRules::latestCallEvidence(later, "CALL", true)->id, "S1");
    later.sources.back() = speechSource("N", "Note.", "CALL", 50, Speaker::leadSide, Channel::note);
    EXPECT_EQ(LocalRules::latestCallEvidence(later, "CALL", true)->id, "S1");
    later.sources.back() = speechSource("X", "Elsewhere.", "OTHER", 50);
    EXPECT_EQ(LocalRules::latestCallEvidence(later, "CALL", true)->id, "S1");
    later.sources.back().sessionID = "CALL";
    later.sources.back().opportunityID = "OPP-2";
    EXPECT_EQ(LocalRules::latestCallEvidence(later, "CALL", true)->id, "S1");
    // Revision 2 of S1 retires revision 1, and its capture end of 20 is older than S0's 30, so S0
    // becomes the newest.
    later.sources.push_back(
        speechSource("S1", "Corrected.", "CALL", 20, Speaker::leadSide, Channel::meeting, 2));
    EXPECT_EQ(LocalRules::latestCallEvidence(later, "CALL", true)->id, "S0");
    EXPECT_FALSE(LocalRules::latestCallEvidence(later, "NONE", true).has_value());

    OpportunityState ended = callState();
    // Ending the only session leaves no active call, a fresh unended session is picked up, and no
    // sessions at all gives none.
    ended.sessions->back().endedAt = 100.0;
    EXPECT_FALSE(LocalRules::activeCallID(ended).has_value());
    ended.sessions->push_back(test::callSession("CALL-2"));
    EXPECT_EQ(LocalRules::activeCallID(ended), "CALL-2");
    ended.sessions->clear();
    EXPECT_FALSE(LocalRules::activeCallID(ended).has_value());
}

TEST(LocalRuleCues, CloudHandledAndMeasuredTime)
{
    OpportunityState state = callState();
    const Source& line = state.sources[1];
    // S1@1 is analyzed, yet the line counts as cloud-handled only in cloud mode; keys with a
    // suffix or another revision do not match.
    state.analyzedKeys = std::set<std::string> { "S1@1" };
    EXPECT_FALSE(LocalRules::cloudHandled(line, state));
    state.mode = ProcessingMode::cloud;
    EXPECT_TRUE(LocalRules::cloudHandled(line, state));
    state.analyzedKeys = std::set<std::string> { "S1@1#0", "S1@2" };
    EXPECT_FALSE(LocalRules::cloudHandled(line, state));

    // Measurement evidence needs a word such as spreadsheet in a usable line of that call. Echo
    // lines do not count, and Spanish words count only when the opportunity's language is Spanish.
    EXPECT_FALSE(LocalRules::hasTimeMeasurementEvidence(state, "CALL"));
    state.sources[0].text = "We tracked it in a spreadsheet.";
    EXPECT_TRUE(LocalRules::hasTimeMeasurementEvidence(state, "CALL"));
    EXPECT_FALSE(LocalRules::hasTimeMeasurementEvidence(state, "OTHER"));
    state.sources[0].probableEcho = true;
    EXPECT_FALSE(LocalRules::hasTimeMeasurementEvidence(state, "CALL"));
    state.sources[0].probableEcho.reset();
    state.sources[0].text = "Lo calculamos con registros.";
    EXPECT_FALSE(LocalRules::hasTimeMeasurementEvidence(state, "CALL")); // English opportunity
    state.language = Language::spanish;
    EXPECT_TRUE(LocalRules::hasTimeMeasurementEvidence(state, "CALL"));
    // Whole words only: "catalogs" holds no "logs" word.
    state.language = Language::english;
    state.sources[0].text = "Our catalogs and blogs.";
    EXPECT_FALSE(LocalRules::hasTimeMeasurementEvidence(state, "CALL"));
}

TEST(LocalRuleCues, SupersededLocalCues)
{
    const OpportunityState state = callState();
    // Both cues cite exactly the newest line of a running call, so neither is superseded.
    EXPECT_FALSE(LocalRules::isSuperseded(localCue(handoffKey), state, now));
    EXPECT_FALSE(LocalRules::isSuperseded(localCue("local-rule-owner-path-S1@1"), state, now));

    // Only displayed local-rule cues of an active call are judged.
    OpportunityState empty = callState();
    // With no lines left the hand-off cue loses its evidence. Cues whose key is not a local-rule
    // key, pinned, manual or opening cues, and cues of an ended call are left alone.
    empty.sources.clear();
    EXPECT_TRUE(LocalRules::isSuperseded(localCue(handoffKey), empty, now));
    EXPECT_FALSE(LocalRules::isSuperseded(localCue("model-pain-1"), empty, now));
    EXPECT_FALSE(LocalRules::isSuperseded(localCue("local-pain-missing"), empty, now));
    Cue pinned = localCue(handoffKey);
    pinned.lifecycle = CueLifecycle::pinned;
    EXPECT_FALSE(LocalRules::isSuperseded(pinned, empty, now));
    Cue manual = localCue(handoffKey);
    manual.manual = true;
    EXPECT_FALSE(LocalRules::isSuperseded(manual, empty, now));
    Cue opening = localCue(handoffKey);
    opening.origin = CueOrigin::opening;
    EXPECT_FALSE(LocalRules::isSuperseded(opening, empty, now));
    OpportunityState ended = empty;
    ended.sessions->back().endedAt = 1.0;
    EXPECT_FALSE(LocalRules::isSuperseded(localCue(handoffKey), ended, now));

    // A cue that cites nothing, cites S0 besides S1, or cites another revision of S1 no longer
    // matches the newest evidence.
    EXPECT_TRUE(LocalRules::isSuperseded(localCue(handoffKey, {}), state, now));
    EXPECT_TRUE(LocalRules::isSuperseded(
        localCue(handoffKey, { ref("S1", 1, "x"), ref("S0", 1, "y") }), state, now));
    EXPECT_TRUE(LocalRules::isSuperseded(localCue(handoffKey, { ref("S1", 2, "x") }), state, now));

    // A newer line of the call: whoever speaks for a follow-up, only the lead for other rules.
    OpportunityState answered = callState();
    // A consultant reply supersedes the hand-off follow-up but not the owner-path cue, which only
    // a newer lead line displaces.
    answered.sources.push_back(
        speechSource("C", "Okay.", "CALL", 41, Speaker::consultant, Channel::microphone));
    EXPECT_TRUE(LocalRules::isSuperseded(localCue(handoffKey), answered, now));
    EXPECT_FALSE(LocalRules::isSuperseded(localCue("local-rule-owner-path-S1@1"), answered, now));
    answered.sources.back().speaker = Speaker::leadSide;
    EXPECT_TRUE(LocalRules::isSuperseded(localCue("local-rule-owner-path-S1@1"), answered, now));
}

TEST(LocalRuleCues, SupersededDurationAndCloudFollowUps)
{
    OpportunityState state = callState(); // the evidence was made at now − 5
    const Cue estimate = localCue(durationKey);
    // The estimate holds until 12 s after its evidence, created at now − 5, and falls at 13 s. A
    // clock reading before the evidence also supersedes it.
    EXPECT_FALSE(LocalRules::isSuperseded(estimate, state, now));
    EXPECT_FALSE(LocalRules::isSuperseded(estimate, state, now - 5 + 12));
    EXPECT_TRUE(LocalRules::isSuperseded(estimate, state, now - 5 + 13));
    EXPECT_TRUE(LocalRules::isSuperseded(estimate, state, now - 6));
    // Without a time only the measurement test applies: once S0 mentions a stopwatch the estimate
    // is superseded, while the hand-off cue is unaffected.
    EXPECT_FALSE(LocalRules::isSuperseded(estimate, state, std::nullopt));
    state.sources[0].text = "We have a stopwatch for that.";
    EXPECT_TRUE(LocalRules::isSuperseded(estimate, state, std::nullopt));
    EXPECT_FALSE(LocalRules::isSuperseded(localCue(handoffKey), state, std::nullopt));

    // The cloud handled the follow-up's line; it stays only when the cloud's own question was
    // the same one and already retired.
    OpportunityState cloud = callState();
    cloud.mode = ProcessingMode::cloud;
    cloud.analyzedKeys = std::set<std::string> { "S1@1" };
    const Cue handoff = localCue(handoffKey);
    // The cloud analyzed S1@1, so the hand-off follow-up gives way, but the owner-path cue does
    // not.
    EXPECT_TRUE(LocalRules::isSuperseded(handoff, cloud, now));
    EXPECT_FALSE(LocalRules::isSuperseded(localCue("local-rule-owner-path-S1@1"), cloud, now));

    // Differs from the cue text only in case, outer spaces and the question mark, and still counts
    // as the same question.
    const ModelQuestion same { Checkpoint::assistance,
        "  how should that reach the PERSON who takes over ", handoff.refs, std::nullopt };
    InsightBundle bundle;
    bundle.opportunityID = "OPP-1";
    bundle.generation = "GEN-1";
    bundle.question = same;
    cloud.insights = bundle;
    EXPECT_TRUE(LocalRules::isSuperseded(handoff, cloud, now)); // not retired yet
    // Once that same question's key is retired, the cue stays.
    cloud.retiredCueKeys.insert(same.deduplicationKey());
    EXPECT_FALSE(LocalRules::isSuperseded(handoff, cloud, now));

    OpportunityState otherGeneration = cloud;
    // A question from another generation, or one with other text or other citations, does not save
    // the cue, even when its key is retired.
    otherGeneration.insights->generation = "GEN-0";
    EXPECT_TRUE(LocalRules::isSuperseded(handoff, otherGeneration, now));
    OpportunityState otherText = cloud;
    otherText.insights->question->text = "Who takes over?";
    otherText.retiredCueKeys.insert(otherText.insights->question->deduplicationKey());
    EXPECT_TRUE(LocalRules::isSuperseded(handoff, otherText, now));
    OpportunityState otherRefs = cloud;
    otherRefs.insights->question->refs = { ref("S1", 1, "This has to go") };
    otherRefs.retiredCueKeys.insert(otherRefs.insights->question->deduplicationKey());
    EXPECT_TRUE(LocalRules::isSuperseded(handoff, otherRefs, now));
}

TEST(LocalRuleCues, FollowUpsReplaceOnlyOlderModelCues)
{
    // The offered follow-up covers input up to 40.
    Cue offered = localCue(handoffKey);
    offered.inputEndUptime = 40;
    // Builds a shown cue with the given key and input end, live until now + 30 unless another
    // expiry is given.
    auto shown = [](std::string key, std::optional<double> inputEnd, Date expiresAt = now + 30) {
        Cue made = test::cue("SHOWN", Checkpoint::pain, {}, std::move(key), expiresAt);
        made.inputEndUptime = inputEnd;
        return made;
    };
    // Returns a copy of the cue after applying the change to it.
    auto with = [](Cue cue, auto change) {
        change(cue);
        return cue;
    };
    struct ReplaceCase {
        const char* name;
        Cue offered;
        std::optional<Cue> shown;
        bool expected;
    };
    // A model cue gives way only when its input end is strictly before 40, and a missing input end
    // on either side blocks the swap. Opening, manual and live local cues hold, while expired cues
    // (expiry equal to now), asked cues and pinned cues give way. The owner-path cue, which is not
    // a follow-up, and the duration follow-up over an older model cue are both permitted.
    const std::vector<ReplaceCase> cases = {
        { "nothing shown", offered, std::nullopt, true },
        { "older model cue", offered, shown("model-pain-1", 39.5), true },
        { "model cue of the same moment", offered, shown("model-pain-1", 40), false },
        { "newer model cue", offered, shown("model-pain-1", 41), false },
        { "model cue without input end", offered, shown("model-pain-1", std::nullopt), false },
        { "follow-up without input end", with(offered, [](Cue& c) { c.inputEndUptime.reset(); }),
            shown("model-pain-1", 10), false },
        { "opening cue", offered,
            with(shown("model-pain-1", 10), [](Cue& c) { c.origin = CueOrigin::opening; }), false },
        { "manual cue", offered, with(shown("model-pain-1", 10), [](Cue& c) { c.manual = true; }),
            false },
        { "local rule cue", offered, shown("local-rule-owner-path-S0@1", 10), false },
        { "local coach cue", offered, shown("local-pain-missing", 10), false },
        { "expired cue", offered, shown("local-pain-missing", 10, now), true },
        { "asked cue", offered,
            with(
                shown("local-pain-missing", 10), [](Cue& c) { c.lifecycle = CueLifecycle::asked; }),
            true },
        { "pinned cue", offered,
            with(shown("local-pain-missing", 10),
                [](Cue& c) { c.lifecycle = CueLifecycle::pinned; }),
            true },
        { "not a follow-up", localCue("local-rule-owner-path-S1@1"),
            shown("local-pain-missing", 10), true },
        { "duration follow-up", with(localCue(durationKey), [](Cue& c) { c.inputEndUptime = 40; }),
            shown("model-pain-1", 39), true },
    };
    for (const ReplaceCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LocalRules::permitsFollowUpReplacement(c.offered, c.shown, now), c.expected);
    }
}

TEST(LocalRuleCues, ModelQuestionsRepeatingADeliveredFollowUp)
{
    // The question cites only part of the line and lacks the question mark, yet its text still
    // matches the hand-off cue's.
    const ModelQuestion question { Checkpoint::assistance,
        "How should that reach the person who takes over", { ref("S1", 1, "go to a person") },
        std::nullopt };
    // Puts the given cue, if any, on a fresh call state as the shown cue.
    auto stateWith = [](std::optional<Cue> shown) {
        OpportunityState state = callState();
        state.cue = std::move(shown);
        return state;
    };
    // Builds a hand-off cue in the given lifecycle with the given citations, live until now + 30
    // unless another expiry is given.
    auto delivered
        = [](CueLifecycle lifecycle, std::vector<SourceRef> refs, Date expiresAt = now + 30) {
              Cue made = localCue(handoffKey, std::move(refs));
              made.lifecycle = lifecycle;
              made.expiresAt = expiresAt;
              return made;
          };
    const std::vector<SourceRef> line = { ref("S1", 1, "This has to go to a person.") };
    const std::vector<SourceRef> twoRefs
        = { ref("S1", 1, "This has to go"), ref("S1", 1, "to a person.") };
    ModelQuestion otherRevision = question;
    otherRevision.refs = { ref("S1", 2, "go to a person") };
    ModelQuestion uncited = question;
    uncited.refs.clear();
    ModelQuestion otherText = question;
    otherText.text = "Who takes over?";
    ModelQuestion sameRefs = question;
    sameRefs.refs = line;

    struct RepeatCase {
        const char* name;
        ModelQuestion question;
        std::optional<Cue> shown;
        bool expected;
    };
    // An answered, asked or dismissed hand-off counts as repeated when cue and question each cite
    // one ref with the same id and revision, whatever the quote, and their text matches. A
    // displayed or pinned cue also needs identical refs and must not be expired. Retracted cues
    // and cues with a non-follow-up key do not count.
    const std::vector<RepeatCase> cases = {
        { "no cue", question, std::nullopt, false },
        { "answered hand-off, same line", question, delivered(CueLifecycle::answered, line), true },
        { "asked hand-off", question, delivered(CueLifecycle::asked, line), true },
        { "dismissed hand-off", question, delivered(CueLifecycle::dismissed, line), true },
        { "answered, cue with two refs", question, delivered(CueLifecycle::answered, twoRefs),
            false },
        { "answered, other revision", otherRevision, delivered(CueLifecycle::answered, line),
            false },
        { "answered, uncited question", uncited, delivered(CueLifecycle::answered, line), false },
        { "answered, other text", otherText, delivered(CueLifecycle::answered, line), false },
        { "displayed, same refs", sameRefs, delivered(CueLifecycle::displayed, line), true },
        { "pinned, same refs", sameRefs, delivered(CueLifecycle::pinned, line), true },
        { "displayed, other quote", question, delivered(CueLifecycle::displayed, line), false },
        { "displayed, expired", sameRefs, delivered(CueLifecycle::displayed, line, now), false },
        { "retracted", sameRefs, delivered(CueLifecycle::retracted, line), false },
        { "not a follow-up", sameRefs,
            [&] {
                // Same cue as the answered hand-off, but keyed to the owner-path rule.
                Cue made = delivered(CueLifecycle::answered, line);
                made.deduplicationKey = "local-rule-owner-path-S1@1";
                return made;
            }(),
            false },
    };
    for (const RepeatCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(
            LocalRules::repeatsDeliveredFollowUp(c.question, stateWith(c.shown), now), c.expected);
    }
}

} // namespace
} // namespace norvail
