/*
 * Checks LocalCoach::candidate, which picks one coaching cue from an opportunity state: a rule or
 * follow-up cue first, otherwise a fallback question for one checkpoint chosen by coverage, focus
 * and pending proposals. Tests build an active, quiet state, change coverage, retired keys,
 * proposals or call lines, and compare the chosen cue's deduplication key, text and reason. The
 * fallbacks table holds the expected question for each checkpoint and coverage in English and
 * Spanish, and keyOf turns an empty result into "none" so choices compare as plain strings.
 */
#include "core/coaching/local_coach.h"

#include "core/json/json_coding.h"

#include "tests/support/fake_clock.h"
#include "tests/support/sample_coaching.h"
#include "tests/support/sample_record.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <string_view>

using namespace norvail;

namespace {

using test::coachingNow;
// Checkpoint order the tests rely on: with no dispute, focus or proposal deciding, the coach is
// expected to take the first checkpoint in this order that is not sufficient.
constexpr std::array<Checkpoint, 6> checkpoints = { Checkpoint::workflow, Checkpoint::pain,
    Checkpoint::ownership, Checkpoint::assistance, Checkpoint::importance, Checkpoint::commitment };

// Active and quiet, outside any call, with nothing recorded.
OpportunityState readyState(Language language = Language::english)
{
    OpportunityState state = test::stateWithSources({});
    state.phase = ProcessingPhase::active;
    state.language = language;
    return state;
}

// A fresh identifier source for each call keeps the expected cue id the same across calls;
// explicitRequest defaults to false, the case where the consultant has not asked.
std::optional<Cue> coach(const OpportunityState& state,
    std::optional<Checkpoint> focus = std::nullopt, bool explicitRequest = false)
{
    test::SequentialIdentifierSource ids;
    return LocalCoach::candidate(state, focus, explicitRequest, coachingNow, ids);
}

std::string keyOf(const std::optional<Cue>& cue)
{
    return cue ? cue->deduplicationKey : "none";
}

// One expected question: for a checkpoint at a given coverage, its English and Spanish text.
struct FallbackCase {
    Checkpoint checkpoint;
    Coverage coverage;
    std::string_view english;
    std::string_view spanish;
};

// Disputed coverage is expected to give the same question whatever the checkpoint, as the pain and
// commitment rows show.
constexpr FallbackCase fallbacks[] = {
    { Checkpoint::workflow, Coverage::missing,
        "Could you walk me through how that work happens today?",
        "¿Me cuentas cómo hacen ese trabajo hoy, paso a paso?" },
    { Checkpoint::workflow, Coverage::partial,
        "Where does the handoff happen between the people doing that work?",
        "¿Dónde ocurre el traspaso entre las personas que hacen ese trabajo?" },
    { Checkpoint::pain, Coverage::missing,
        "Where does it usually get stuck, and what happens next?",
        "¿En qué parte suele atascarse y qué pasa después?" },
    { Checkpoint::pain, Coverage::partial, "Could you give me a recent example of that friction?",
        "¿Me das un ejemplo reciente de esa dificultad?" },
    { Checkpoint::ownership, Coverage::missing,
        "Who could help us validate that part of the workflow?",
        "¿Quién podría ayudarnos a validar esa parte del proceso?" },
    { Checkpoint::ownership, Coverage::partial, "Who else could help us verify the outcome?",
        "¿Quién más podría ayudarnos a verificar el resultado?" },
    { Checkpoint::assistance, Coverage::missing,
        "Which part would be useful to assist, and who would review the result?",
        "¿Qué parte sería útil asistir y quién revisaría el resultado?" },
    { Checkpoint::assistance, Coverage::partial,
        "What would a person need to review before using the result?",
        "¿Qué necesitaría revisar una persona antes de usar el resultado?" },
    { Checkpoint::importance, Coverage::missing,
        "If that improved, what would change for your team?",
        "Si eso mejorara, ¿qué cambiaría para tu equipo?" },
    { Checkpoint::importance, Coverage::partial,
        "How would you notice an improvement in that work?",
        "¿Cómo notarían una mejora en ese trabajo?" },
    { Checkpoint::commitment, Coverage::missing,
        "What concrete next step could we agree on to validate this?",
        "¿Qué paso concreto podríamos acordar para validar esto?" },
    { Checkpoint::commitment, Coverage::partial,
        "Could we confirm who would do what, and for what purpose?",
        "¿Podemos confirmar quién haría qué y con qué propósito?" },
    { Checkpoint::pain, Coverage::disputed, "Could we clarify the two accounts before moving on?",
        "¿Podemos aclarar las dos versiones antes de seguir?" },
    { Checkpoint::commitment, Coverage::disputed,
        "Could we clarify the two accounts before moving on?",
        "¿Podemos aclarar las dos versiones antes de seguir?" },
};

} // namespace

TEST(LocalCoach, FallbackQuestionByCheckpointCoverageAndLanguage)
{
    for (const FallbackCase& c : fallbacks) {
        for (const Language language : { Language::english, Language::spanish }) {
            OpportunityState state = readyState(language);
            // Every checkpoint before the one asked about is covered.
            for (const Checkpoint earlier : checkpoints) {
                if (earlier == c.checkpoint)
                    break;
                test::setCoverage(state, earlier, Coverage::sufficient);
            }
            test::setCoverage(state, c.checkpoint, c.coverage);
            // The expected key has the form local-<checkpoint>-<coverage> from the raw enum
            // values, for example local-pain-partial.
            const std::string key = "local-" + std::string(rawValue(c.checkpoint)) + "-"
                + std::string(rawValue(c.coverage));
            SCOPED_TRACE(key + (language == Language::spanish ? " es" : " en"));
            const std::optional<Cue> cue = coach(state);
            ASSERT_TRUE(cue.has_value());
            EXPECT_EQ(cue->deduplicationKey, key);
            EXPECT_EQ(cue->checkpoint, c.checkpoint);
            EXPECT_EQ(cue->text, language == Language::spanish ? c.spanish : c.english);
            // Fallback questions quote no source lines.
            EXPECT_TRUE(cue->refs.empty());
        }
    }
}

TEST(LocalCoach, ReasonNamesTheCheckpointTitleInEnglish)
{
    struct WhyCase {
        Checkpoint checkpoint;
        Language language;
        std::string_view why;
    };
    // The title before the reason stays in English even when the rest is Spanish, as "Pain:" and
    // "Business importance:" show.
    constexpr WhyCase cases[] = {
        { Checkpoint::workflow, Language::english,
            "Workflow still needs supporting evidence. Clarify the work before recommending a "
            "solution." },
        { Checkpoint::pain, Language::spanish,
            "Pain: todavía falta evidencia suficiente. Aclara el trabajo antes de recomendar una "
            "solución." },
        { Checkpoint::assistance, Language::english,
            "Plausible assistance still needs supporting evidence. Clarify the work before "
            "recommending a solution." },
        { Checkpoint::importance, Language::spanish,
            "Business importance: todavía falta evidencia suficiente. Aclara el trabajo antes de "
            "recomendar una "
            "solución." },
    };
    for (const WhyCase& c : cases) {
        SCOPED_TRACE(std::string(rawValue(c.checkpoint)));
        // Passing the checkpoint as focus makes it the subject of the cue on an otherwise empty
        // state.
        const std::optional<Cue> cue = coach(readyState(c.language), c.checkpoint);
        ASSERT_TRUE(cue.has_value());
        EXPECT_EQ(cue->why, c.why);
    }

    OpportunityState state = readyState();
    state.workingRevision = 4;
    const std::optional<Cue> cue = coach(state);
    ASSERT_TRUE(cue.has_value());
    EXPECT_EQ(cue->id, "00000000-0000-4000-8000-000000000001");
    EXPECT_EQ(cue->generation, "GEN-1");
    EXPECT_EQ(cue->workingRevision, 4);
    EXPECT_EQ(cue->expiresAt, coachingNow + 90);
    EXPECT_EQ(cue->lifecycle, CueLifecycle::displayed);
    // With no source lines the cue has no input end time.
    EXPECT_FALSE(cue->inputEndUptime.has_value());
}

TEST(LocalCoach, OrderDisputedThenFocusOrNewestPartialProposalThenTheRest)
{
    OpportunityState state = readyState();
    EXPECT_EQ(keyOf(coach(state)), "local-workflow-missing");
    // Retiring a key moves the choice to the next checkpoint in order; retiring all six missing
    // keys leaves no cue.
    state.retiredCueKeys.insert("local-workflow-missing");
    EXPECT_EQ(keyOf(coach(state)), "local-pain-missing");
    for (const Checkpoint checkpoint : checkpoints)
        state.retiredCueKeys.insert("local-" + std::string(rawValue(checkpoint)) + "-missing");
    EXPECT_EQ(keyOf(coach(state)), "none");

    // The focus comes before the checkpoint order, a disputed checkpoint before the focus.
    OpportunityState focused = readyState();
    test::setCoverage(focused, Checkpoint::importance, Coverage::partial);
    // A partial focus wins; a focus with no coverage set gives that checkpoint's missing question.
    EXPECT_EQ(keyOf(coach(focused, Checkpoint::importance)), "local-importance-partial");
    EXPECT_EQ(keyOf(coach(focused, Checkpoint::commitment)), "local-commitment-missing");
    test::setCoverage(focused, Checkpoint::commitment, Coverage::disputed);
    test::setCoverage(focused, Checkpoint::ownership, Coverage::disputed);
    // Both disputed checkpoints beat the focus, and between them ownership comes first by
    // checkpoint order; retiring it leaves commitment.
    EXPECT_EQ(keyOf(coach(focused, Checkpoint::importance)), "local-ownership-disputed");
    focused.retiredCueKeys.insert("local-ownership-disputed");
    EXPECT_EQ(keyOf(coach(focused, Checkpoint::importance)), "local-commitment-disputed");
    // A sufficient focus is passed over.
    OpportunityState covered = readyState();
    test::setCoverage(covered, Checkpoint::pain, Coverage::sufficient);
    EXPECT_EQ(keyOf(coach(covered, Checkpoint::pain)), "local-workflow-missing");

    // Without a focus: the newest current proposal whose checkpoint is partial.
    OpportunityState proposed = readyState();
    // The expected keys say partial though no coverage was set, so a pending proposal alone is
    // expected to make its checkpoint partial; P2, added last, is the newest.
    test::addPendingProposal(proposed, "P1", Checkpoint::ownership);
    test::addPendingProposal(proposed, "P2", Checkpoint::importance);
    EXPECT_EQ(keyOf(coach(proposed)), "local-importance-partial");
    test::setCoverage(proposed, Checkpoint::importance, Coverage::sufficient);
    // Once importance is sufficient the older proposal's ownership is chosen; a focus still comes
    // before any proposal.
    EXPECT_EQ(keyOf(coach(proposed)), "local-ownership-partial");
    EXPECT_EQ(keyOf(coach(proposed, Checkpoint::commitment)), "local-commitment-missing");
}

TEST(LocalCoach, RulesAndFollowUpsComeFirst)
{
    OpportunityState rule = readyState();
    rule.sources.push_back(test::noteSource("N1", "There is no owner."));
    // The owner-path rule is keyed by the note's line key N1@1 and is chosen whether or not the
    // consultant asked.
    EXPECT_EQ(keyOf(coach(rule)), "local-rule-owner-path-N1@1");
    EXPECT_EQ(
        keyOf(coach(rule, std::nullopt, /*explicitRequest=*/true)), "local-rule-owner-path-N1@1");

    Source handoff = test::speechSource("S1", "This has to go to a person.", "CALL", 40);
    OpportunityState call = test::stateInCall({ handoff });
    test::addPendingProposal(call, "P1", Checkpoint::workflow);
    // The handoff follow-up beats the pending workflow proposal unless the consultant asks, in
    // which case the coverage question is given instead.
    EXPECT_EQ(keyOf(coach(call)), "local-rule-human-handoff-S1@1");
    EXPECT_EQ(keyOf(coach(call, std::nullopt, /*explicitRequest=*/true)), "local-workflow-partial");
}

TEST(LocalCoach, HoldsBackDuringACallUnlessAsked)
{
    // Before the first line of the call nothing holds the question back, not even an empty record.
    OpportunityState call = test::stateInCall({});
    EXPECT_EQ(keyOf(coach(call)), "local-workflow-missing");

    call.sources.push_back(test::speechSource("S1", "We handle invoices by hand.", "CALL", 40));
    EXPECT_EQ(keyOf(coach(call)), "none"); // no draft claims yet
    test::addPendingProposal(call, "P1", Checkpoint::pain);
    EXPECT_EQ(keyOf(coach(call)), "local-pain-partial");

    struct HoldCase {
        const char* name;
        std::string text;
        ProcessingMode mode;
        bool heldBack;
    };
    // A question line (ending with "?" or opening with "¿", spaces allowed) or cloud mode holds
    // back the unasked cue; an explicit request always gets the proposal's question.
    const HoldCase cases[] = {
        { "a statement", "We handle invoices by hand.", ProcessingMode::manual, false },
        { "a question", "How do you handle it today? ", ProcessingMode::manual, true },
        { "a Spanish question", " ¿Y ustedes qué hacen", ProcessingMode::manual, true },
        { "cloud mode", "We handle invoices by hand.", ProcessingMode::cloud, true },
    };
    for (const HoldCase& c : cases) {
        SCOPED_TRACE(c.name);
        OpportunityState state = call;
        state.sources.back().text = c.text;
        state.mode = c.mode;
        EXPECT_EQ(keyOf(coach(state)), c.heldBack ? "none" : "local-pain-partial");
        EXPECT_EQ(
            keyOf(coach(state, std::nullopt, /*explicitRequest=*/true)), "local-pain-partial");
    }

    // The newest line of the call is the last one stored, whoever spoke, echo excepted.
    OpportunityState mine = call;
    mine.sources.back().text = "Is that right?";
    // S2's capture end 30 is earlier than S1's 40, yet stored last it counts as newest, so the
    // question no longer holds back; once marked as probable echo it is skipped and the question
    // is newest again.
    mine.sources.push_back(test::speechSource(
        "S2", "Yes, by hand.", "CALL", 30, Speaker::consultant, Channel::microphone));
    EXPECT_EQ(keyOf(coach(mine)), "local-pain-partial");
    mine.sources.back().probableEcho = true;
    EXPECT_EQ(keyOf(coach(mine)), "none");
}

TEST(LocalCoach, NeedsAnActiveQuietOpportunity)
{
    const OpportunityState ready = readyState();
    ASSERT_TRUE(coach(ready).has_value());
    // Stopped, paused and finalizing phases, deletion, quiet coaching and local speech each rule
    // out any cue, even an explicit request with a focus.
    for (const auto change : { +[](OpportunityState& s) { s.phase = ProcessingPhase::stopped; },
             +[](OpportunityState& s) { s.phase = ProcessingPhase::paused; },
             +[](OpportunityState& s) { s.phase = ProcessingPhase::finalizing; },
             +[](OpportunityState& s) { s.deleted = true; },
             +[](OpportunityState& s) { s.quietCoaching = true; },
             +[](OpportunityState& s) { s.activity = Activity::localSpeech; } }) {
        OpportunityState changed = ready;
        change(changed);
        EXPECT_FALSE(coach(changed).has_value());
        EXPECT_FALSE(coach(changed, Checkpoint::pain, /*explicitRequest=*/true).has_value());
    }
}
