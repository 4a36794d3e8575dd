/*
 * Tests LocalRules::candidate, which picks at most one coaching cue from fixed phrases in the
 * newest lead lines. Each test builds an opportunity state, usually one active note "L1" from
 * stateWithLine. It then calls candidate through candidateOf with the fixed coaching time and a
 * fresh sequential identifier source. The checks cover the rule that fires, the cue's
 * deduplication key, question text, checkpoint, reason and quoted citations. Other tests cover how
 * sufficient coverage skips rules, which sources are read in and outside a call, the model-leads
 * mode, retired keys and the phase and activity gates. The last test passes accented lines through
 * the engine harness before reading them.
 */
#include "core/coaching/local_rules.h"

#include "tests/support/engine_harness.h"
#include "tests/support/fake_clock.h"
#include "tests/support/sample_call.h"
#include "tests/support/sample_coaching.h"
#include "tests/support/sample_record.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

using namespace norvail;

namespace {

// An active, quiet opportunity outside any call whose only source is one note.
OpportunityState stateWithLine(std::string text, Language language = Language::english)
{
    // The note's id and revision 1 end every expected key, as in "local-rule-vague-ai-L1@1".
    OpportunityState state = test::stateWithSources({ test::noteSource("L1", std::move(text)) });
    // Without the active phase no rule runs; NeedsAnActiveQuietOpportunity shows a paused state
    // gives nothing.
    state.phase = ProcessingPhase::active;
    state.language = language;
    return state;
}

// Each call gets a new identifier source, so the first cue id is always
// "00000000-0000-4000-8000-000000000001". With modelLeads set, only the human-review rule can
// fire.
std::optional<Cue> candidateOf(const OpportunityState& state, bool modelLeads = false)
{
    test::SequentialIdentifierSource ids;
    return LocalRules::candidate(state, test::coachingNow, modelLeads, ids);
}

// Collects the quote of each citation in cue order, so tests can compare the quote windows
// directly.
std::vector<std::string> quotes(const Cue& cue)
{
    std::vector<std::string> result;
    for (const SourceRef& ref : cue.refs)
        result.push_back(ref.quote);
    return result;
}

// One phrase case. An empty rule means no cue is expected, and then question is not read.
struct RuleCase {
    std::string_view name;
    std::string_view text;
    Language language;
    std::optional<std::string_view> rule; // nothing: no candidate
    std::string_view question = {};
};

using test::en;
using test::es;

} // namespace

TEST(LocalRules, PhrasesPickTheFirstApplyingRuleInBothLanguages)
{
    // Each case is a single note in the given opportunity language. Rule order is taken from the
    // "earlier rule wins" case and the sequence of rules below: human-review, owner-path,
    // validation-access, problem-before-product, vague-ai, product-without-workflow,
    // concrete-next-step.
    constexpr RuleCase cases[] = {
        { "sensitive decision without review",
            "The tool should automatically approve patient refunds.", en, "human-review",
            "Who would review the output before any decision is made?" },
        { "review kept", "We do not automatically approve patient refunds.", en, std::nullopt },
        { "review kept, Spanish", "No queremos aprobar automáticamente el crédito.", es,
            std::nullopt },
        { "sensitive decision, Spanish", "El crédito se daría sin revisión de nadie.", es,
            "human-review", "¿Quién revisaría el resultado antes de tomar una decisión?" },
        { "no-review phrase alone", "It would run without review.", en, std::nullopt },
        { "missing owner", "Honestly no one owns the intake today.", en, "owner-path",
            "Who could help us validate ownership of that workflow?" },
        { "missing owner, Spanish", "No sabemos quién aprueba las facturas.", es, "owner-path",
            "¿Quién podría ayudarnos a validar la responsabilidad de ese proceso?" },
        { "blocked validation", "We won't involve the controller in this.", en, "validation-access",
            "Is there another way to validate the workflow with its owner?" },
        { "blocked validation, Spanish", "No vamos a involucrar al controlador.", es,
            "validation-access",
            "¿Hay otra forma de validar el proceso con la persona responsable?" },
        { "product before problem", "We already picked a chatbot, so let's just build it.", en,
            "problem-before-product",
            "What specific difficulty would that solution need to solve?" },
        { "product before problem, Spanish", "Queremos empezar a construir el agente de IA.", es,
            "problem-before-product",
            "¿Qué dificultad concreta tendría que resolver esa solución?" },
        { "vague AI", "We want AI for the finance team.", en, "vague-ai",
            "Which specific piece of work would you like help with?" },
        { "vague AI, Spanish", "Necesitamos IA en el área de finanzas.", es, "vague-ai",
            "¿En qué trabajo concreto les gustaría recibir ayuda?" },
        { "product named", "We would like a copilot for the sales desk.", en,
            "product-without-workflow",
            "What would that assistant do within your current workflow?" },
        { "product named, Spanish", "Nos gustaría un asistente de IA para ventas.", es,
            "product-without-workflow", "¿Qué haría ese asistente dentro de su proceso actual?" },
        { "stalled next step", "Just send me some information and we'll see.", en,
            "concrete-next-step",
            "What would that information need to clarify for us to agree on a useful next step?" },
        { "stalled next step, Spanish", "Mándame información y luego te avisamos.", es,
            "concrete-next-step",
            "¿Qué tendría que aclarar esa información para acordar un siguiente paso útil?" },
        { "earlier rule wins", "No one owns it and we want AI.", en, "owner-path",
            "Who could help us validate ownership of that workflow?" },
        // The question follows the opportunity's language, not the phrase's.
        { "Spanish phrase, English opportunity", "Queremos IA para todo.", en, "vague-ai",
            "Which specific piece of work would you like help with?" },
        { "English phrase, Spanish opportunity", "We want AI everywhere.", es, "vague-ai",
            "¿En qué trabajo concreto les gustaría recibir ayuda?" },
        // A product the lead turns down is not named, unless a later statement wants it again.
        { "product rejected", "We don't want to use a chatbot.", en, std::nullopt },
        { "product rejected, curly apostrophe", "We won’t try a copilot here.", en, std::nullopt },
        { "product tried and hated", "We tried a chatbot last year and hated it.", en,
            std::nullopt },
        { "product wanted again", "We don't want to use a chatbot. We still want a chatbot.", en,
            "product-without-workflow",
            "What would that assistant do within your current workflow?" },
        { "wanted again only as a question",
            "We don't want to use a chatbot. Do we still want a chatbot?", en, std::nullopt },
        { "product rejected, Spanish", "No queremos un chatbot.", es, std::nullopt },
        { "product wanted again, Spanish", "No queremos un chatbot. Pero queremos un chatbot.", es,
            "product-without-workflow", "¿Qué haría ese asistente dentro de su proceso actual?" },
        { "another product still named", "We don't want a chatbot, we want a copilot.", en,
            "product-without-workflow",
            "What would that assistant do within your current workflow?" },
        { "rejected product does not start a build rule",
            "We don't want a chatbot, just build the report.", en, std::nullopt },
        { "nothing to follow up", "The invoices arrive by email every morning.", en, std::nullopt },
    };
    for (const RuleCase& c : cases) {
        // Tags any failure with the case name, because all cases share one test.
        SCOPED_TRACE(c.name);
        const std::optional<Cue> cue = candidateOf(stateWithLine(std::string(c.text), c.language));
        // An empty rule means the line must give no cue at all; continue skips the key and text
        // checks.
        if (!c.rule) {
            EXPECT_FALSE(cue.has_value());
            continue;
        }
        ASSERT_TRUE(cue.has_value());
        // The key is "local-rule-", the rule name, "-", the source id, "@" and the revision. For
        // owner-path on L1 at revision 1 that is "local-rule-owner-path-L1@1".
        EXPECT_EQ(cue->deduplicationKey, "local-rule-" + std::string(*c.rule) + "-L1@1");
        EXPECT_EQ(cue->text, c.question);
    }
}

TEST(LocalRules, CueCarriesCheckpointReasonCitationsAndBinding)
{
    OpportunityState state
        = stateWithLine("The tool should automatically approve patient refunds.");
    // The cue copies the state's working revision, checked below as 7.
    state.workingRevision = 7;
    const std::optional<Cue> cue = candidateOf(state);
    ASSERT_TRUE(cue.has_value());
    // The first id from the fresh sequential source.
    EXPECT_EQ(cue->id, "00000000-0000-4000-8000-000000000001");
    EXPECT_EQ(cue->checkpoint, Checkpoint::assistance);
    EXPECT_EQ(
        cue->why, "The source raises a sensitive decision. Clarify the human review boundary.");
    // Both phrases ("patient", "automatically approve") quote the whole short line, and
    // identical quotes appear once.
    EXPECT_EQ(cue->refs,
        (std::vector<SourceRef> {
            test::ref("L1", 1, "The tool should automatically approve patient refunds.") }));
    // The generation comes from the test state built by stateWithSources.
    EXPECT_EQ(cue->generation, "GEN-1");
    EXPECT_EQ(cue->workingRevision, 7);
    // The cue expires 90 after the coaching time passed to candidate.
    EXPECT_EQ(cue->expiresAt, test::coachingNow + 90);
    // A local cue is displayed at once and carries no manual, kept-count, input-end or origin
    // values.
    EXPECT_EQ(cue->lifecycle, CueLifecycle::displayed);
    EXPECT_FALSE(cue->manual.has_value());
    EXPECT_FALSE(cue->keptCount.has_value());
    EXPECT_FALSE(cue->inputEndUptime.has_value());
    EXPECT_FALSE(cue->origin.has_value());

    // A short line that triggers exactly one rule, with the checkpoint and reason expected in the
    // opportunity's language.
    struct ReasonCase {
        std::string_view text;
        Language language;
        Checkpoint checkpoint;
        std::string_view why;
    };
    // Lowercase inputs such as "use ai somehow" and "queremos ia" still match, so phrase matching
    // does not depend on letter case.
    constexpr ReasonCase reasons[] = {
        { "no owner here", en, Checkpoint::ownership,
            "Clarify a path to the owner without inferring motives." },
        { "sin responsable", es, Checkpoint::ownership,
            "Aclara un camino hacia el responsable sin inferir motivos." },
        { "we can't introduce you", en, Checkpoint::commitment,
            "Validation access is not yet agreed. A concrete alternative may clarify the next "
            "step." },
        { "no podemos involucrar a nadie", es, Checkpoint::commitment,
            "El acceso aún no está acordado. Una alternativa concreta puede aclarar el siguiente "
            "paso." },
        { "skip discovery and build the chatbot", en, Checkpoint::pain,
            "A solution has been named. Clarify the problem that would justify building it." },
        { "sin descubrir nada, el chatbot", es, Checkpoint::pain,
            "Ya se nombró una solución; falta aclarar el problema que justificaría construirla." },
        { "use ai somehow", en, Checkpoint::workflow,
            "An interest in AI does not yet identify a concrete workflow." },
        { "queremos ia", es, Checkpoint::workflow,
            "El interés en IA aún no identifica un proceso concreto." },
        { "a chatgpt thing", en, Checkpoint::workflow,
            "The product label leaves the actual work, users and handoffs unclear." },
        { "un chatgpt", es, Checkpoint::workflow,
            "El nombre del producto no define el trabajo, los usuarios ni los traspasos." },
        { "send a proposal first", en, Checkpoint::commitment,
            "A concrete next step is still unclear. Clarify it without attributing motives." },
        { "envíame información", es, Checkpoint::commitment,
            "Aún no hay un siguiente paso concreto. Acláralo sin atribuir motivos a la otra "
            "persona." },
        { "El paciente sin revisión", es, Checkpoint::assistance,
            "La fuente plantea una decisión sensible; aclara el límite de revisión humana." },
    };
    for (const ReasonCase& c : reasons) {
        SCOPED_TRACE(c.text);
        const std::optional<Cue> made = candidateOf(stateWithLine(std::string(c.text), c.language));
        // ASSERT returns from the whole test, so a case without a cue also stops the cases after
        // it.
        ASSERT_TRUE(made.has_value());
        EXPECT_EQ(made->checkpoint, c.checkpoint);
        EXPECT_EQ(made->why, c.why);
    }
}

TEST(LocalRules, CoveredCheckpointsPassTheLineToLaterRules)
{
    // The line matches both vague-ai and concrete-next-step; vague-ai comes first.
    OpportunityState state = stateWithLine("We want AI, so send me information.");
    EXPECT_EQ(candidateOf(state)->deduplicationKey, "local-rule-vague-ai-L1@1");

    // Sufficient workflow coverage skips vague-ai, whose checkpoint is workflow, so the same line
    // falls to concrete-next-step.
    test::setCoverage(state, Checkpoint::workflow, Coverage::sufficient);
    EXPECT_EQ(candidateOf(state)->deduplicationKey, "local-rule-concrete-next-step-L1@1");

    // With commitment also sufficient, no rule is left for this line.
    test::setCoverage(state, Checkpoint::commitment, Coverage::sufficient);
    EXPECT_FALSE(candidateOf(state).has_value());

    // A partial or disputed checkpoint is not sufficient; rules without a condition ignore it.
    OpportunityState partial = stateWithLine("We want AI.");
    // Partial coverage does not skip a rule; only sufficient coverage does.
    test::setCoverage(partial, Checkpoint::workflow, Coverage::partial);
    EXPECT_TRUE(candidateOf(partial).has_value());
    OpportunityState owner = stateWithLine("There is no owner.");
    // Owner-path still fires with ownership sufficient, because it has no coverage condition.
    test::setCoverage(owner, Checkpoint::ownership, Coverage::sufficient);
    EXPECT_EQ(candidateOf(owner)->deduplicationKey, "local-rule-owner-path-L1@1");

    struct CoveredCase {
        std::string_view text;
        Checkpoint checkpoint;
    };
    // Each line is paired with the checkpoint marked sufficient below.
    constexpr CoveredCase covered[] = {
        { "It should automatically approve credit.", Checkpoint::assistance },
        { "Let's just build a copilot.", Checkpoint::workflow }, // then problem-before-product
        { "A copilot please.", Checkpoint::workflow },
    };
    OpportunityState sensitive = stateWithLine(std::string(covered[0].text));
    test::setCoverage(sensitive, covered[0].checkpoint, Coverage::sufficient);
    // Sufficient assistance coverage silences human-review for this line.
    EXPECT_FALSE(candidateOf(sensitive).has_value());
    OpportunityState build = stateWithLine(std::string(covered[1].text));
    test::setCoverage(build, covered[1].checkpoint, Coverage::sufficient);
    // With workflow sufficient, the build line still gives problem-before-product.
    EXPECT_EQ(candidateOf(build)->deduplicationKey, "local-rule-problem-before-product-L1@1");
    test::setCoverage(build, Checkpoint::pain, Coverage::sufficient);
    // Marking pain sufficient as well leaves nothing.
    EXPECT_FALSE(candidateOf(build).has_value());
    OpportunityState product = stateWithLine(std::string(covered[2].text));
    test::setCoverage(product, covered[2].checkpoint, Coverage::sufficient);
    // A product named alone falls under product-without-workflow, which sufficient workflow
    // coverage silences.
    EXPECT_FALSE(candidateOf(product).has_value());
}

TEST(LocalRules, QuotesReachBackAndRunForward)
{
    // A phrase near the start is quoted from the start, for at most 600 characters.
    const std::string tail(700, 'b');
    // The match is within 160 characters of the start, so the quote begins at the start. It then
    // runs to 600 characters: 18 for "There is no owner " plus 582 b's.
    const std::optional<Cue> early = candidateOf(stateWithLine("There is no owner " + tail));
    ASSERT_TRUE(early.has_value());
    EXPECT_EQ(quotes(*early),
        (std::vector<std::string> { "There is no owner " + std::string(582, 'b') }));

    // Deep in the line: from 160 characters before the match. Characters, not bytes: each é is
    // one character of two bytes.
    std::string accents;
    for (int i = 0; i < 300; ++i)
        accents += "é";
    // Upper-case "NO OWNER" still matches. The match begins after 300 accents and a space, at
    // character 301.
    const std::optional<Cue> deep = candidateOf(stateWithLine(accents + " NO OWNER " + tail));
    ASSERT_TRUE(deep.has_value());
    std::string expected;
    for (int i = 0; i < 159; ++i)
        expected += "é";
    // The window starts at character 141, 160 before the match, and holds 600 characters: 159
    // accents, the 10 characters of " NO OWNER " and 431 b's.
    expected += " NO OWNER " + std::string(600 - 159 - 10, 'b');
    EXPECT_EQ(quotes(*deep), (std::vector<std::string> { expected }));

    // Two phrases far apart give two quotes, in the order the rule names them.
    const std::string gap(800, 'x');
    const std::optional<Cue> two
        = candidateOf(stateWithLine("A patient file " + gap + " without review."));
    ASSERT_TRUE(two.has_value());
    ASSERT_EQ(two->refs.size(), 2U);
    // "patient" is near the start, so the first quote begins at the line start.
    EXPECT_TRUE(two->refs[0].quote.starts_with("A patient file x"));
    // "without" starts at character 816. The quote starts 160 earlier with 159 x's and ends at the
    // line's end.
    EXPECT_EQ(two->refs[1].quote, std::string(160 - 1, 'x') + " without review.");
}

TEST(LocalRules, ReadsTheNewestLinesOnly)
{
    // Outside a call: the last four finalized, non-echo sources, newest first.
    OpportunityState state = test::stateWithSources({
        test::noteSource("OLD", "There is no owner."),
        test::noteSource("A", "We want AI."),
        test::noteSource("B", "Nothing to see."),
        test::noteSource("C", "The weather is fine."),
        test::noteSource("D", "Also fine."),
    });
    state.phase = ProcessingPhase::active;
    // The window is the last four notes, A to D. OLD's owner phrase is outside it, so A's vague-ai
    // phrase gives the cue.
    EXPECT_EQ(candidateOf(state)->deduplicationKey, "local-rule-vague-ai-A@1");
    state.sources.push_back(test::noteSource("E", "Fine again."));
    // A sixth note pushes A out of the four-line window.
    EXPECT_FALSE(candidateOf(state).has_value()); // "A" is now fifth
    // An unfinalized source does not take a place in the window, so A is read again.
    state.sources.back().finalized = false;
    EXPECT_EQ(candidateOf(state)->deduplicationKey, "local-rule-vague-ai-A@1");
    state.sources.back() = test::noteSource("E", "There is no owner.");
    // A probable echo is skipped too, so E's owner phrase is not read.
    state.sources.back().probableEcho = true;
    EXPECT_EQ(candidateOf(state)->deduplicationKey, "local-rule-vague-ai-A@1");
    state.sources.back().probableEcho.reset();
    state.sources.back().channel = Channel::imported;
    // With the echo flag cleared and the channel set to imported, E counts again and its owner
    // phrase gives the cue.
    EXPECT_EQ(candidateOf(state)->deduplicationKey, "local-rule-owner-path-E@1");
    // A corrected revision replaces the line in place.
    state.sources.push_back(test::noteSource("A", "Fine now.", 2));
    state.sources.push_back(test::noteSource("E", "Fine now.", 2));
    // Revision 2 of A and E takes the place of revision 1, and neither new text matches.
    EXPECT_FALSE(candidateOf(state).has_value());

    // In a call: only the call's newest line that is not the consultant's.
    OpportunityState call = test::stateInCall({
        test::speechSource("S1", "We want AI.", "CALL", 10),
        test::speechSource("S2", "The weather is fine.", "CALL", 12),
        test::speechSource(
            "S3", "There is no owner.", "CALL", 14, Speaker::consultant, Channel::microphone),
        test::speechSource("S4", "There is no owner.", "OTHER-CALL", 20),
        test::noteSource("N1", "There is no owner."),
    });
    // The newest lead line of this call is S2 at uptime 12, which matches nothing. S3 belongs to
    // the consultant, S4 to another call and N1 is a note.
    EXPECT_FALSE(candidateOf(call).has_value());
    // Moving S2's end before S1's makes S1, at uptime 10, the newest lead line.
    call.sources[1].captureEndUptime = 9; // S1 is now the newest lead line
    EXPECT_EQ(candidateOf(call)->deduplicationKey, "local-rule-vague-ai-S1@1");
    // With no speaker, S3 counts, and at uptime 14 it is the newest line.
    call.sources[2].speaker.reset(); // a line without a speaker counts
    EXPECT_EQ(candidateOf(call)->deduplicationKey, "local-rule-owner-path-S3@1");
}

TEST(LocalRules, OnlyHumanReviewSpeaksWhileAModelLeads)
{
    OpportunityState state = test::stateWithSources({
        test::noteSource("A", "Treatment plans go out without human review."),
        test::noteSource("B", "No one owns the refunds."),
    });
    state.phase = ProcessingPhase::active;
    // Normally the newer line B decides, with its owner-path rule.
    EXPECT_EQ(candidateOf(state)->deduplicationKey, "local-rule-owner-path-B@1");
    EXPECT_EQ(
        candidateOf(state, /*modelLeads=*/true)->deduplicationKey, "local-rule-human-review-A@1");

    OpportunityState call
        = test::stateInCall({ test::speechSource("S1", "No one owns the refunds.", "CALL", 10) });
    // Under model lead an owner phrase alone gives nothing.
    EXPECT_FALSE(candidateOf(call, /*modelLeads=*/true).has_value());
    // Rewriting the same source's text lets human-review fire under model lead.
    call.sources[0].text = "Patient refunds go out without review.";
    EXPECT_EQ(
        candidateOf(call, /*modelLeads=*/true)->deduplicationKey, "local-rule-human-review-S1@1");
}

TEST(LocalRules, RetiredKeysSilenceTheLineUntilItIsCorrected)
{
    OpportunityState state = test::stateInCall(
        { test::speechSource("S1", "No one owns it and we want AI.", "CALL", 10) });
    // Retiring the key of the line's first applying rule.
    state.retiredCueKeys.insert("local-rule-owner-path-S1@1");
    // The line's first rule decides it; the later vague-AI rule does not step in.
    EXPECT_FALSE(candidateOf(state).has_value());
    // A revision 2 of S1 gets a new key, so it is no longer retired.
    state.sources.push_back(test::speechSource("S1", "No one owns it, we said.", "CALL", 10,
        Speaker::leadSide, Channel::meeting, /*revision=*/2));
    EXPECT_EQ(candidateOf(state)->deduplicationKey, "local-rule-owner-path-S1@2");
}

TEST(LocalRules, NeedsAnActiveQuietOpportunity)
{
    // The baseline gives a cue. Each copy below changes one gate and must give nothing.
    const OpportunityState ready = stateWithLine("There is no owner.");
    ASSERT_TRUE(candidateOf(ready).has_value());
    OpportunityState paused = ready;
    paused.phase = ProcessingPhase::paused;
    EXPECT_FALSE(candidateOf(paused).has_value());
    OpportunityState speaking = ready;
    // Remote speech in progress blocks a cue.
    speaking.activity = Activity::remoteSpeech;
    EXPECT_FALSE(candidateOf(speaking).has_value());
    OpportunityState quiet = ready;
    // Quiet coaching blocks local cues as well.
    quiet.quietCoaching = true;
    EXPECT_FALSE(candidateOf(quiet).has_value());
}

// A line typed or transcribed with combining accents is stored in its composed form, so the
// rules read it the same way before the record is ever saved and read back.
TEST(LocalRules, ALineWithCombiningAccentsGivesTheSameCueAsItsComposedForm)
{
    // Precomposed accented letters.
    const std::string composed = "El cr\u00e9dito se dar\u00eda sin revisi\u00f3n de nadie.";
    // The same words with base letters followed by combining acute accents.
    const std::string combining = "El cre\u0301dito se dari\u0301a sin revisio\u0301n de nadie.";
    // The two inputs differ in bytes, so an equal result can only come from composing the text on
    // capture.
    ASSERT_NE(composed, combining);

    std::vector<std::optional<Cue>> cues;
    for (const std::string& text : { composed, combining }) {
        OpportunityState start = test::activeCallState();
        start.language = Language::spanish;
        test::EngineHarness harness(start);
        // Each run sends the line to a fresh harness as a captured call line, so the engine stores
        // the text before the rules read it.
        Source line = test::callLine("L1", text, Channel::meeting, 10.0);
        harness.send(commands::CaptureSource { line, test::sampleGeneration });
        cues.push_back(candidateOf(harness.state()));
    }
    ASSERT_TRUE(cues[0].has_value());
    ASSERT_TRUE(cues[1].has_value());
    // Both forms must give the same question, citations and key.
    EXPECT_EQ(cues[1]->text, cues[0]->text);
    EXPECT_EQ(cues[1]->deduplicationKey, "local-rule-human-review-L1@1");
    EXPECT_EQ(cues[1]->refs, cues[0]->refs);
}
