/*
 * Checks the two local follow-up rules, LocalRules::handoffCandidate and
 * LocalRules::durationEstimateCandidate, against opportunity states built from shared test
 * samples. Each test starts from a running call that holds one lead line, changes one thing, and
 * compares the returned optional Cue with what is expected: which sentence is quoted, which fields
 * are filled, and when no cue is given. The helpers build a fresh identifier source for each call,
 * so identifiers and keys in the expectations do not depend on earlier calls in the same test.
 * Table-driven cases use SCOPED_TRACE so that a failure names its case.
 */
#include "core/coaching/follow_up_cues.h"

#include "tests/support/fake_clock.h"
#include "tests/support/sample_coaching.h"
#include "tests/support/sample_record.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

using namespace norvail;

namespace {

using test::coachingNow;

// The lead's line "S1" of the running call "CALL", made two seconds ago, ending at 40 s.
Source leadLine(std::string text, Date createdAt = coachingNow - 2)
{
    // The 40 passed here is the line's capture end; the cue tests below expect it back as
    // inputEndUptime 40.0.
    Source source = test::speechSource("S1", std::move(text), "CALL", 40);
    // Overriding createdAt lets the freshness checks measure age from coachingNow - 2: the
    // duration rule is expected to accept the line at 12 s old and refuse it at 13 s.
    source.createdAt = createdAt;
    return source;
}

// Wraps one lead line in a state with a running call and sets the language, since both rules are
// expected to ignore wording in the other language (see the English-in-a-Spanish-opportunity
// rows).
OpportunityState callWith(std::string text, Language language = Language::english)
{
    OpportunityState state = test::stateInCall({ leadLine(std::move(text)) });
    state.language = language;
    return state;
}

// A new SequentialIdentifierSource for each call makes the cue id the same on every call, which
// HandoffCueFields relies on.
std::optional<Cue> handoff(const OpportunityState& state, Date at = coachingNow)
{
    test::SequentialIdentifierSource ids;
    return LocalRules::handoffCandidate(state, at, ids);
}

// Same pattern as handoff, for the duration-estimate rule.
std::optional<Cue> duration(const OpportunityState& state, Date at = coachingNow)
{
    test::SequentialIdentifierSource ids;
    return LocalRules::durationEstimateCandidate(state, at, ids);
}

// One row of the handoff table: the lead's line, the opportunity's language, and the exact clause
// the cue's single reference is expected to quote.
struct ClauseCase {
    std::string_view name;
    std::string_view text;
    Language language;
    std::optional<std::string_view> clause; // nothing: no cue
};

using test::en;
using test::es;

} // namespace

TEST(FollowUpCues, HandoffQuotesAPlainHandoffClause)
{
    // Accepted rows end the quote at the sentence end, at the end of the text, or at the comma
    // before a compliance clause; refused rows cover a leading pronoun, a condition, a hedge, a
    // negation, a word between modal and verb, text going on after a comma, a question, and text
    // in the other language.
    constexpr ClauseCase cases[] = {
        { "plain statement", "This has to be sent to a person.", en,
            "This has to be sent to a person." },
        { "second sentence",
            "First we scan it. The claim must be routed to someone on our team. Done.", en,
            "The claim must be routed to someone on our team." },
        { "exclamation", "Refunds have to go to a human reviewer!", en,
            "Refunds have to go to a human reviewer!" },
        { "end of text", "Escalations need to be escalated to a staff member", en,
            "Escalations need to be escalated to a staff member" },
        { "compliance clause ends it",
            "This has to be sent to a person, and the process must comply with the audit rules.",
            en, "This has to be sent to a person" },
        { "compliant with words between",
            "Each case must be handed off to a person, and it must be fully HIPAA-compliant.", en,
            "Each case must be handed off to a person" },
        { "Spanish", "El reclamo tiene que pasar a una persona.", es,
            "El reclamo tiene que pasar a una persona." },
        { "Spanish compliance clause",
            "El caso debe derivarse a alguien del equipo, y el sistema debe registrar todo.", es,
            "El caso debe derivarse a alguien del equipo" },
        { "pronoun first", "They should be sent to a person.", en, std::nullopt },
        { "condition", "If it fails, it has to go to a person.", en, std::nullopt },
        { "hedge", "The claim maybe has to go to a person.", en, std::nullopt },
        { "contraction", "It still doesn't have to go to a person but this has to go to a person.",
            en, std::nullopt },
        { "word between modal and verb", "It must never go to a person.", en, std::nullopt },
        { "statement goes on after a comma", "It has to go to a person, which is slow.", en,
            std::nullopt },
        { "Spanish condition", "Si falla, tiene que pasar a una persona.", es, std::nullopt },
        { "Spanish pronoun-free negation", "El caso nunca debe pasar a una persona.", es,
            std::nullopt },
        { "English in a Spanish opportunity", "This has to be sent to a person.", es,
            std::nullopt },
        { "a question", "This has to be sent to a person?", en, std::nullopt },
        { "a Spanish question", "¿El caso tiene que pasar a una persona.", es, std::nullopt },
    };
    for (const ClauseCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<Cue> cue = handoff(callWith(std::string(c.text), c.language));
        if (!c.clause) {
            EXPECT_FALSE(cue.has_value());
            continue;
        }
        // ASSERT_TRUE returns from the whole test function on failure, so later rows are skipped
        // rather than dereferencing an empty optional.
        ASSERT_TRUE(cue.has_value());
        // The reference is expected to name source S1 with the number 1 and only the matched
        // clause, not the whole line.
        EXPECT_EQ(
            cue->refs, (std::vector<SourceRef> { test::ref("S1", 1, std::string(*c.clause)) }));
    }
}

TEST(FollowUpCues, HandoffCueFields)
{
    OpportunityState state = callWith("This has to be sent to a person.");
    // A non-default revision shows the cue copies workingRevision from the state.
    state.workingRevision = 3;
    const std::optional<Cue> english = handoff(state);
    ASSERT_TRUE(english.has_value());
    // The id comes from the fresh identifier source made inside handoff, so it is the same on
    // every run.
    EXPECT_EQ(english->id, "00000000-0000-4000-8000-000000000001");
    EXPECT_EQ(english->checkpoint, Checkpoint::assistance);
    // The key joins the rule name with S1@1, the same line key that analyzedKeys and the quick
    // pick use in the cloud test below.
    EXPECT_EQ(english->deduplicationKey, "local-rule-human-handoff-S1@1");
    EXPECT_EQ(english->generation, "GEN-1");
    EXPECT_EQ(english->workingRevision, 3);
    // The cue is expected to expire 90 s after the time passed in, here coachingNow.
    EXPECT_EQ(english->expiresAt, coachingNow + 90);
    EXPECT_EQ(english->lifecycle, CueLifecycle::displayed);
    // 40.0 is the capture end set by leadLine; 40.5 is the finalized time expected for that sample
    // line.
    EXPECT_EQ(english->inputEndUptime, 40.0);
    EXPECT_EQ(english->inputFinalizedUptime, 40.5);
    EXPECT_FALSE(english->candidateReadyUptime.has_value());
    EXPECT_FALSE(english->manual.has_value());
    EXPECT_FALSE(english->origin.has_value());
}

TEST(FollowUpCues, HandoffRestsOnTheLeadsNewestLine)
{
    // Baseline: the unmodified call must give a cue, so each negative check below fails only
    // because of its one change.
    const OpportunityState ready = callWith("This has to be sent to a person.");
    ASSERT_TRUE(handoff(ready).has_value());

    OpportunityState consultant = ready;
    // Only lead lines count: the same line spoken by the consultant or by an unknown speaker gives
    // no cue.
    consultant.sources[0].speaker = Speaker::consultant;
    EXPECT_FALSE(handoff(consultant).has_value());
    OpportunityState unknownSpeaker = ready;
    unknownSpeaker.sources[0].speaker.reset();
    EXPECT_FALSE(handoff(unknownSpeaker).has_value());

    // The consultant speaking afterwards makes their line the newest evidence.
    OpportunityState answered = ready;
    answered.sources.push_back(test::speechSource(
        "S2", "Understood.", "CALL", 41, Speaker::consultant, Channel::microphone));
    EXPECT_FALSE(handoff(answered).has_value());

    // The opening sentence with its trailing space is 33 characters, so this line is 603 long and
    // the next one 600: the length limit lies between them.
    OpportunityState tooLong
        = callWith("This has to be sent to a person. " + std::string(570, 'x'));
    EXPECT_FALSE(handoff(tooLong).has_value());
    OpportunityState longest
        = callWith("This has to be sent to a person. " + std::string(567, 'x'));
    EXPECT_TRUE(handoff(longest).has_value());

    // Ending the last session at 5.0 leaves no running call, so the rule is expected to stay
    // silent.
    OpportunityState noCall = ready;
    noCall.sessions->back().endedAt = 5.0;
    EXPECT_FALSE(handoff(noCall).has_value());
    // The unary plus turns each captureless lambda into a plain function pointer, so the braced
    // list has one element type; each change is applied to its own copy of ready.
    for (const auto change : { +[](OpportunityState& s) { s.phase = ProcessingPhase::paused; },
             +[](OpportunityState& s) { s.deleted = true; },
             +[](OpportunityState& s) { s.activity = Activity::overlap; },
             +[](OpportunityState& s) { s.quietCoaching = true; } }) {
        OpportunityState changed = ready;
        change(changed);
        EXPECT_FALSE(handoff(changed).has_value());
    }
}

TEST(FollowUpCues, CloudHandledLinesGetNoFollowUp)
{
    OpportunityState state = callWith("This has to be sent to a person.");
    // The line is already marked as analyzed, but outside cloud mode that mark is expected to be
    // ignored.
    state.analyzedKeys = std::set<std::string> { "S1@1" };
    ASSERT_TRUE(handoff(state).has_value()); // not in cloud mode
    state.mode = ProcessingMode::cloud;
    // In cloud mode an already analyzed line is expected to get no local follow-up; clearing the
    // set brings the cue back.
    EXPECT_FALSE(handoff(state).has_value());
    state.analyzedKeys->clear();
    EXPECT_TRUE(handoff(state).has_value());

    // The current quick pick answered this very line.
    test::addQuickPick(state, "S1@1", "Where does it stall?");
    // The quick pick is tied to S1@1, the handoff line, so the rule is expected to defer to it.
    EXPECT_FALSE(handoff(state).has_value());
    state.quickPick->newestSourceKey = "S0@1"; // no longer current, and about another line
    EXPECT_TRUE(handoff(state).has_value());

    // The duration rule is expected to follow the same cloud-mode rule for an analyzed line.
    OpportunityState estimate = callWith("It usually takes about 40 minutes.");
    estimate.mode = ProcessingMode::cloud;
    estimate.analyzedKeys = std::set<std::string> { "S1@1" };
    EXPECT_FALSE(duration(estimate).has_value());
}

TEST(FollowUpCues, HandoffKeysAndTheShownCue)
{
    const OpportunityState ready = callWith("This has to be sent to a person.");
    const std::string key = "local-rule-human-handoff-S1@1";

    OpportunityState retired = ready;
    // A key already in retiredCueKeys blocks the cue.
    retired.retiredCueKeys.insert(key);
    EXPECT_FALSE(handoff(retired).has_value());

    OpportunityState retracted = ready;
    // A shown cue with the same key blocks a repeat when retracted and, below, when it expires at
    // exactly coachingNow.
    retracted.cue = test::cue("C1", Checkpoint::assistance, {}, key, coachingNow + 50);
    retracted.cue->lifecycle = CueLifecycle::retracted;
    EXPECT_FALSE(handoff(retracted).has_value());
    OpportunityState expired = ready;
    expired.cue = test::cue("C1", Checkpoint::assistance, {}, key, coachingNow);
    EXPECT_FALSE(handoff(expired).has_value());

    // A model question from older speech gives way; one from the same moment does not.
    OpportunityState model = ready;
    model.cue = test::cue("C1", Checkpoint::pain, {}, "model-pain-1", coachingNow + 50);
    // The model cue's input ends at 39 s, before the handoff line's 40 s, so it counts as older
    // and gives way; at 40 s it stays.
    model.cue->inputEndUptime = 39.0;
    EXPECT_TRUE(handoff(model).has_value());
    model.cue->inputEndUptime = 40.0;
    EXPECT_FALSE(handoff(model).has_value());
    // Another local cue is never displaced while it is up; once it expired it is.
    OpportunityState local = ready;
    local.cue = test::cue("C1", Checkpoint::pain, {}, "local-pain-missing", coachingNow + 50);
    EXPECT_FALSE(handoff(local).has_value());
    // An expiry equal to the current time already counts as expired for a cue with another key.
    local.cue->expiresAt = coachingNow;
    EXPECT_TRUE(handoff(local).has_value());
}

TEST(FollowUpCues, DurationEstimateAsksHowTheTimeWasEstimated)
{
    struct EstimateCase {
        std::string_view name;
        std::string_view text;
        Language language;
        bool expected;
    };
    // Accepted rows open with the estimate (leading spaces allowed) and carry a rough word such as
    // about, roughly, approximately or unos; refused rows lack a rough word, put words before the
    // estimate, add a hedge, an alternative with or/o, a tag contraction, a question mark, or use
    // the other language.
    constexpr EstimateCase cases[] = {
        { "usually takes about", "It usually takes about 40 minutes.", en, true },
        { "we spend roughly", "  We spend roughly two hours on each batch.\n", en, true },
        { "decimal", "That takes approximately 1.5 hours", en, true },
        { "Spanish", "Nos lleva unos 40 minutos.", es, true },
        { "Spanish words", "Tardamos unas dos horas cada viernes.", es, true },
        { "no rough word", "It takes 40 minutes.", en, false },
        { "not at the start", "Honestly it takes about 40 minutes.", en, false },
        { "maybe", "It usually takes about 40 minutes, maybe more.", en, false },
        { "or", "It takes about 40 minutes or an hour.", en, false },
        { "contraction", "It takes about an hour, doesn't it.", en, false },
        { "depends", "It takes about an hour, it depends.", en, false },
        { "Spanish hedge", "Nos lleva unos 40 minutos, quizás más.", es, false },
        { "Spanish or", "Tardamos unas dos o tres horas.", es, false },
        { "question mark", "It takes about 40 minutes?", en, false },
        { "Spanish question mark", "Nos lleva unos 40 minutos ¿no", es, false },
        { "English in a Spanish opportunity", "It usually takes about 40 minutes.", es, false },
    };
    for (const EstimateCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(duration(callWith(std::string(c.text), c.language)).has_value(), c.expected);
    }

    // Surrounding spaces are expected to be trimmed from the quoted reference.
    OpportunityState state = callWith("  It usually takes about 40 minutes.  ");
    const std::optional<Cue> cue = duration(state);
    ASSERT_TRUE(cue.has_value());
    EXPECT_EQ(cue->checkpoint, Checkpoint::importance);
    // Unlike the handoff key, this key names the session "CALL" rather than the line, so the
    // estimate cue is limited to one per call.
    EXPECT_EQ(cue->deduplicationKey, "local-rule-duration-estimate-CALL");
    EXPECT_EQ(cue->refs,
        (std::vector<SourceRef> { test::ref("S1", 1, "It usually takes about 40 minutes.") }));
    EXPECT_EQ(cue->inputEndUptime, 40.0);
    EXPECT_EQ(cue->inputFinalizedUptime, 40.5);
    EXPECT_EQ(cue->expiresAt, coachingNow + 90);
}

TEST(FollowUpCues, QuestionAndWhyInTheOpportunitysLanguage)
{
    struct Case {
        std::string_view name;
        // Both helpers fit this pointer type because default arguments are not part of a
        // function's type, which is why the call below passes coachingNow itself.
        std::optional<Cue> (*rule)(const OpportunityState&, Date);
        std::string_view line;
        Language language;
        std::string_view text;
        std::string_view why;
    };
    // Text and reason are expected in the opportunity's language; the Spanish handoff row also
    // shows the phrasing "debe ir a" being accepted.
    const Case cases[] = {
        { "handoff", &handoff, "This has to be sent to a person.", en,
            "How should that reach the person who takes over?",
            "Clarify how the work would reach a person." },
        { "handoff, Spanish", &handoff, "El caso debe ir a una persona.", es,
            "¿Cómo debería llegarle esto a la persona que se haría cargo?",
            "Aclara cómo se haría el traspaso a una persona." },
        { "duration estimate", &duration, "It usually takes about 40 minutes.", en,
            "How are you estimating that amount of time?",
            "Clarify what the workflow time estimate is based on." },
        { "duration estimate, Spanish", &duration, "Nos toma alrededor de 3 horas.", es,
            "¿Cómo llegan a esa estimación de tiempo?",
            "Aclara en qué se basa la estimación del tiempo que lleva el trabajo." },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<Cue> cue
            = c.rule(callWith(std::string(c.line), c.language), coachingNow);
        ASSERT_TRUE(cue.has_value());
        EXPECT_EQ(cue->text, c.text);
        EXPECT_EQ(cue->why, c.why);
    }
}

TEST(FollowUpCues, DurationEstimateOnlyFreshOncePerCallAndUnmeasured)
{
    const OpportunityState ready = callWith("It usually takes about 40 minutes.");
    ASSERT_TRUE(duration(ready).has_value());
    // Within 12 s of the line's creation, not before it.
    EXPECT_TRUE(duration(ready, coachingNow - 2 + 12).has_value());
    EXPECT_FALSE(duration(ready, coachingNow - 2 + 13).has_value());
    // One second before the line was created, coachingNow - 3, is refused as well.
    EXPECT_FALSE(duration(ready, coachingNow - 3).has_value());

    OpportunityState noEnd = ready;
    // A line without a capture end is expected to give no estimate cue.
    noEnd.sources[0].captureEndUptime.reset();
    EXPECT_FALSE(duration(noEnd).has_value());
    OpportunityState consultant = ready;
    consultant.sources[0].speaker = Speaker::consultant;
    EXPECT_FALSE(duration(consultant).has_value());

    // Any line of the call saying how the time was measured, whoever said it.
    struct MeasuredCase {
        std::string_view text;
        Language language;
    };
    // Matching is expected to ignore case, as "LOGS" shows.
    constexpr MeasuredCase measured[] = {
        { "We checked the LOGS last week.", en },
        { "That is based on the tickets.", en },
        { "We timed it once.", en },
        { "Lo medimos el mes pasado.", es },
        { "Según el cronómetro.", es },
    };
    for (const MeasuredCase& m : measured) {
        SCOPED_TRACE(m.text);
        OpportunityState state = ready;
        state.language = m.language;
        // The lead's line is switched to the row's language, since a line in the other language
        // would give no cue of its own.
        state.sources[0].text = m.language == en ? "It usually takes about 40 minutes."
                                                 : "Nos lleva unos 40 minutos.";
        ASSERT_TRUE(duration(state).has_value());
        // Inserted first with capture end 30, the measuring line is older than the lead's
        // estimate, so only what it says can block the cue.
        state.sources.insert(state.sources.begin(),
            test::speechSource(
                "S0", std::string(m.text), "CALL", 30, Speaker::consultant, Channel::microphone));
        EXPECT_FALSE(duration(state).has_value());
    }
    OpportunityState otherCall = ready;
    // A measuring line from session OTHER, or a note outside any call, is expected not to block.
    otherCall.sources.insert(
        otherCall.sources.begin(), test::speechSource("S0", "We checked the logs.", "OTHER", 30));
    EXPECT_TRUE(duration(otherCall).has_value());
    OpportunityState note = ready;
    note.sources.insert(note.sources.begin(), test::noteSource("N0", "We checked the logs."));
    EXPECT_TRUE(duration(note).has_value());

    // One duration cue per call.
    for (const CueLifecycle lifecycle :
        { CueLifecycle::displayed, CueLifecycle::answered, CueLifecycle::retracted }) {
        OpportunityState shown = ready;
        // The cue expired at coachingNow - 100, yet its call-keyed key still blocks in each
        // lifecycle listed.
        shown.cue = test::cue("C1", Checkpoint::importance, {}, "local-rule-duration-estimate-CALL",
            coachingNow - 100);
        shown.cue->lifecycle = lifecycle;
        EXPECT_FALSE(duration(shown).has_value());
    }
    OpportunityState retired = ready;
    retired.retiredCueKeys.insert("local-rule-duration-estimate-CALL");
    EXPECT_FALSE(duration(retired).has_value());
    // Starting from the retired state shows the retired key covers CALL only: moving the line to
    // CALL-2 gives a cue keyed by the new session.
    OpportunityState nextCall = retired;
    nextCall.sessions->push_back(test::callSession("CALL-2"));
    nextCall.sources[0].sessionID = "CALL-2";
    EXPECT_EQ(duration(nextCall)->deduplicationKey, "local-rule-duration-estimate-CALL-2");
}
