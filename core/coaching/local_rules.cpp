/*
 * Finds phrases in the newest evidence lines that call for one of seven fixed rule questions, and
 * turns the first match into a cited cue. candidate gates on an active, quiet opportunity outside
 * quiet coaching and lower-cases each evidence line, newest first. firstApplyingRule then returns
 * the first rule in table order whose phrases occur and whose coverage condition holds; coverage
 * is computed lazily and shared across lines. The matched phrases are quoted from the original
 * text. The key combines the rule id with the line's id and revision, so a retired key silences
 * that rule only for that revision of that line.
 */
#include "core/coaching/local_rules.h"

#include "core/coaching/local_cue.h"
#include "core/record/quote_limit.h"
#include "core/review/coverage.h"
#include "core/review/current_record.h"
#include "core/text/text.h"
#include "core/text/text_pattern.h"

#include <algorithm>
#include <array>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace norvail::LocalRules {

namespace {

// Phrase lists, lower case; a list matches when the lower-cased line contains a phrase.
constexpr std::string_view sensitiveTerms[] = { "patient", "treatment", "medical", "credit",
    "legal", "paciente", "tratamiento", "médic", "crédito" };
constexpr std::string_view noReviewPhrases[] = { "without human review", "without review",
    "automatically approve", "sin revisión", "aprobar automáticamente" };
// Any of these cancels the human-review rule, even alongside a no-review phrase: "do not
// automatically approve" contains "automatically approve" but also "do not automatically".
constexpr std::string_view reviewKeptPhrases[]
    = { "not automatically", "do not automatically", "no queremos aprobar", "not without review" };
constexpr std::string_view missingOwnerPhrases[]
    = { "no owner", "no one owns", "don't know who owns", "no sabemos quién", "sin responsable" };
constexpr std::string_view blockedValidationPhrases[]
    = { "won't involve", "cannot involve the owner", "can't introduce", "no podemos involucrar",
          "no vamos a involucrar" };
// productTerm skips a name that the line plainly rejects.
constexpr std::string_view productTerms[]
    = { "chatgpt", "chatbot", "copilot", "ai agent", "agente de ia", "asistente de ia" };
// Matching is by containment, so a stem such as "solo constru" matches any ending that follows it.
constexpr std::string_view buildFirstPhrases[] = { "just build", "skip discovery", "start building",
    "already picked", "solo constru", "sin descubrir", "empezar a construir" };
constexpr std::string_view vagueAIPhrases[]
    = { "we need ai", "we want ai", "use ai somehow", "queremos ia", "necesitamos ia" };
constexpr std::string_view stalledNextStepPhrases[] = { "send me some information",
    "send me information", "we'll get back to you", "send a proposal first", "mándame información",
    "envíame información", "luego te avisamos" };

// firstApplyingRule switches on this value to pick each rule's phrase test.
enum class RuleID {
    humanReview,
    ownerPath,
    validationAccess,
    problemBeforeProduct,
    vagueAI,
    productWithoutWorkflow,
    concreteNextStep
};

struct Rule {
    RuleID rule;
    // Part of the cue key, between ruleKeyPrefix and the source revision key.
    std::string_view id;
    Checkpoint checkpoint;
    // The rule speaks only while this checkpoint is not yet sufficient.
    bool needsUncovered;
    // Both texts are picked by the state's language through LocalizedQuestion::in.
    LocalizedQuestion question;
    LocalizedQuestion why;
};

// In the order the rules are tried.
constexpr Rule rules[] = {
    { RuleID::humanReview, "human-review", Checkpoint::assistance, true,
        { "Who would review the output before any decision is made?",
            "¿Quién revisaría el resultado antes de tomar una decisión?" },
        { "The source raises a sensitive decision. Clarify the human review boundary.",
            "La fuente plantea una decisión sensible; aclara el límite de revisión humana." } },
    { RuleID::ownerPath, "owner-path", Checkpoint::ownership, false,
        { "Who could help us validate ownership of that workflow?",
            "¿Quién podría ayudarnos a validar la responsabilidad de ese proceso?" },
        { "Clarify a path to the owner without inferring motives.",
            "Aclara un camino hacia el responsable sin inferir motivos." } },
    { RuleID::validationAccess, "validation-access", Checkpoint::commitment, false,
        { "Is there another way to validate the workflow with its owner?",
            "¿Hay otra forma de validar el proceso con la persona responsable?" },
        { "Validation access is not yet agreed. A concrete alternative may clarify the next step.",
            "El acceso aún no está acordado. Una alternativa concreta puede aclarar el siguiente "
            "paso." } },
    { RuleID::problemBeforeProduct, "problem-before-product", Checkpoint::pain, true,
        { "What specific difficulty would that solution need to solve?",
            "¿Qué dificultad concreta tendría que resolver esa solución?" },
        { "A solution has been named. Clarify the problem that would justify building it.",
            "Ya se nombró una solución; falta aclarar el problema que justificaría "
            "construirla." } },
    { RuleID::vagueAI, "vague-ai", Checkpoint::workflow, true,
        { "Which specific piece of work would you like help with?",
            "¿En qué trabajo concreto les gustaría recibir ayuda?" },
        { "An interest in AI does not yet identify a concrete workflow.",
            "El interés en IA aún no identifica un proceso concreto." } },
    { RuleID::productWithoutWorkflow, "product-without-workflow", Checkpoint::workflow, true,
        { "What would that assistant do within your current workflow?",
            "¿Qué haría ese asistente dentro de su proceso actual?" },
        { "The product label leaves the actual work, users and handoffs unclear.",
            "El nombre del producto no define el trabajo, los usuarios ni los traspasos." } },
    { RuleID::concreteNextStep, "concrete-next-step", Checkpoint::commitment, true,
        { "What would that information need to clarify for us to agree on a useful next step?",
            "¿Qué tendría que aclarar esa información para acordar un siguiente paso útil?" },
        { "A concrete next step is still unclear. Clarify it without attributing motives.",
            "Aún no hay un siguiente paso concreto. Acláralo sin atribuir motivos a la otra "
            "persona." } },
};

// Quotes reach this many characters before a matched phrase and run at most
// `maxQuoteCharacters` in all.
constexpr std::size_t quoteLead = 160;

// The rule that applies to one line and the phrases it quotes, in order.
struct Finding {
    // Always set by firstApplyingRule before a Finding is returned.
    const Rule* rule = nullptr;
    // Phrases as written in the lower-case lists; quoteAround locates them in the original line
    // without regard to case.
    std::vector<std::string_view> quoted;
};

// Coverage over the draft record, computed at most once per checkpoint and only when a rule
// whose phrases occur asks for it.
class LazyCoverage {
public:
    // Holds a reference, so the record must outlive this object; candidate creates both in one
    // scope.
    explicit LazyCoverage(const CurrentRecord& record)
        : m_record(record)
    {
    }

    // The first ask computes the checkpoint's draft coverage and caches it, so later rules and
    // later lines reuse it.
    [[nodiscard]] bool sufficient(Checkpoint checkpoint)
    {
        auto& slot = m_coverage[static_cast<std::size_t>(std::to_underlying(checkpoint))];
        if (!slot)
            slot = coverage(m_record, checkpoint, CountedClaims::draft);
        return *slot == Coverage::sufficient;
    }

private:
    const CurrentRecord& m_record;
    // One slot per checkpoint, indexed by underlying value, empty until first asked.
    std::array<std::optional<Coverage>, 6> m_coverage;
};

} // namespace

// The first phrase in list order that occurs, so the list's order decides which phrase is quoted.
static std::optional<std::string_view> firstOccurring(
    std::string_view lower, std::span<const std::string_view> phrases)
{
    for (const std::string_view phrase : phrases) {
        if (containsText(lower, phrase))
            return phrase;
    }
    return std::nullopt;
}

// The article gap between a verb and a product: "use a chatbot", "usar el copilot".
static constexpr std::string_view articleGap = R"(\s+(?:(?:an?|the|un(?:a)?|el|la)\s+)?)";

namespace {
// Per product, one pattern for turning it down and one for asking for it again.
struct RejectionPatterns {
    TextPattern rejection;
    TextPattern reaffirmation;
};
} // namespace

static RejectionPatterns rejectionPatterns(std::string_view product)
{
    // \Q…\E makes the product name literal, so "ai agent" matches with its space and any pattern
    // characters in a name lose their meaning.
    const std::string escaped = "\\Q" + std::string(product) + "\\E";
    const std::string gap(articleGap);
    const std::string refusal
        = R"(\b(?:(?:don['’]t|do not|won['’]t|will not)\s+(?:want(?: to use)?|use|try)|no\s+(?:queremos|usaremos|vamos a usar)|rejected|rechazamos))";
    // Two forms: a refusal, an optional article, then the product ("won't use a copilot"); or
    // "tried"/"probamos" and the product, followed within 160 characters of the same sentence by
    // "hated it" or a Spanish equivalent.
    const std::string rejection = "(?:" + refusal + gap + escaped + R"(\b)" + "|"
        + R"(\b(?:tried|probamos))" + gap + escaped + R"(\b)"
        + R"([^.!?\n]{0,160}\b(?:hated it|lo odiaron|lo descartamos)\b)" + ")";
    // The lookahead needs the sentence to end in "." or "!" or at the text's end, so "we still
    // want a chatbot?" does not count as asking again.
    const std::string reaffirmation
        = R"((?:\bwe\s+(?:(?:now|still)\s+)?(?:want|need)|(?:\b(?:ahora|todavía|pero)\s+|[.!?]\s*)(?:queremos|necesitamos)))"
        + gap + escaped + R"(\b)" + R"((?=[^.!?]*(?:[.!]|$)))";
    // Applied to lower-cased text, so letter case needs no folding.
    return { TextPattern(rejection, TextPattern::Case::sensitive),
        TextPattern(reaffirmation, TextPattern::Case::sensitive) };
}

// The lead plainly turned the product down ("we don't want a chatbot", "we tried a chatbot and
// hated it") and did not ask for it again in a later statement that is not a question.
static bool plainlyRejectsProduct(std::size_t productIndex, std::string_view lower)
{
    // Built once, on first use, in productTerms order, so productIndex selects the matching entry.
    static const std::vector<RejectionPatterns> patterns = [] {
        std::vector<RejectionPatterns> result;
        for (const std::string_view product : productTerms)
            result.push_back(rejectionPatterns(product));
        return result;
    }();
    const RejectionPatterns& product = patterns[productIndex];
    // Only the last rejection matters. "we don't want a chatbot. we still want a chatbot." is no
    // rejection; with the sentences reversed it is one.
    const std::optional<TextPattern::Match> rejected = product.rejection.findLast(lower);
    if (!rejected)
        return false;
    return !product.reaffirmation.occursIn(lower.substr(rejected->end));
}

// The first product term the line names without plainly rejecting it.
static std::optional<std::string_view> productTerm(std::string_view lower)
{
    // For example, "we don't want a chatbot, maybe copilot" passes over chatbot as rejected and
    // yields copilot.
    for (std::size_t i = 0; i < std::size(productTerms); ++i) {
        if (containsText(lower, productTerms[i]) && !plainlyRejectsProduct(i, lower))
            return productTerms[i];
    }
    return std::nullopt;
}

// The first rule, in table order, whose phrases occur and whose coverage condition holds.
static std::optional<Finding> firstApplyingRule(std::string_view lower, LazyCoverage& coverage)
{
    // A rule that does not need its checkpoint uncovered passes without computing coverage.
    auto passes = [&](const Rule& rule) {
        return !rule.needsUncovered || !coverage.sufficient(rule.checkpoint);
    };
    // The product search runs at most once per line and is shared by problem-before-product and
    // product-without-workflow.
    std::optional<std::string_view> product;
    bool productSearched = false;
    auto namedProduct = [&] {
        if (!productSearched)
            product = productTerm(lower);
        productSearched = true;
        return product;
    };
    for (const Rule& rule : rules) {
        // When a rule's phrases match but its checkpoint is already sufficient, the loop goes on
        // to the next rule.
        Finding finding { &rule, {} };
        switch (rule.rule) {
        case RuleID::humanReview: {
            const auto sensitive = firstOccurring(lower, sensitiveTerms);
            const auto noReview = firstOccurring(lower, noReviewPhrases);
            // For example, "approve credit without review" quotes "credit" and then "without
            // review", unless a review-kept phrase also occurs.
            if (sensitive && noReview && !firstOccurring(lower, reviewKeptPhrases))
                finding.quoted = { *sensitive, *noReview };
            break;
        }
        case RuleID::ownerPath:
            if (const auto phrase = firstOccurring(lower, missingOwnerPhrases))
                finding.quoted = { *phrase };
            break;
        case RuleID::validationAccess:
            if (const auto phrase = firstOccurring(lower, blockedValidationPhrases))
                finding.quoted = { *phrase };
            break;
        case RuleID::problemBeforeProduct:
            if (const auto buildFirst = firstOccurring(lower, buildFirstPhrases)) {
                // Needs both a build-first phrase and an unrejected product; the product is quoted
                // first.
                if (const auto named = namedProduct())
                    finding.quoted = { *named, *buildFirst };
            }
            break;
        case RuleID::vagueAI:
            if (const auto phrase = firstOccurring(lower, vagueAIPhrases))
                finding.quoted = { *phrase };
            break;
        case RuleID::productWithoutWorkflow:
            if (const auto named = namedProduct())
                finding.quoted = { *named };
            break;
        case RuleID::concreteNextStep:
            if (const auto phrase = firstOccurring(lower, stalledNextStepPhrases))
                finding.quoted = { *phrase };
            break;
        }
        // Coverage is asked for only after the phrases match, so a line with no phrase computes
        // none.
        if (!finding.quoted.empty() && passes(rule))
            return finding;
    }
    return std::nullopt;
}

// The text around the first case-insensitive occurrence of `phrase` in the line as
// transcribed: from 160 characters before it (or the start) for at most 600 characters.
static std::optional<std::string> quoteAround(std::string_view text, std::string_view phrase)
{
    // The phrase is lower case but the text is as transcribed, so the search ignores case.
    const std::optional<TextPattern::Match> match
        = TextPattern::literal(phrase, TextPattern::Case::insensitive).find(text);
    if (!match)
        return std::nullopt;
    const std::vector<std::size_t> bounds = graphemeBoundaries(text);
    // The character the match starts in; boundaries include 0, so there is always one.
    const auto at
        = std::upper_bound(bounds.begin(), bounds.end(), match->begin) - bounds.begin() - 1;
    const std::size_t matchIndex = static_cast<std::size_t>(at);
    // Example: a match at character 200 of a 900-character line gives first = 40 and last =
    // min(900, 40 + maxQuoteCharacters).
    const std::size_t first = matchIndex > quoteLead ? matchIndex - quoteLead : 0;
    // Taking size - 1 as the character count lets bounds[last] reach the final entry as the
    // quote's end offset.
    const std::size_t characters = bounds.size() - 1;
    const std::size_t last = std::min(characters, first + maxQuoteCharacters);
    return std::string(text.substr(bounds[first], bounds[last] - bounds[first]));
}

static std::vector<SourceRef> citations(
    const Source& line, const std::vector<std::string_view>& phrases)
{
    std::vector<SourceRef> refs;
    for (const std::string_view phrase : phrases) {
        // A phrase that cannot be found in the original text gives no citation.
        std::optional<std::string> quote = quoteAround(line.text, phrase);
        if (!quote)
            continue;
        // Two nearby phrases can yield the same window; the repeat is dropped, so a two-phrase
        // finding may cite a single quote.
        const bool seen = std::any_of(
            refs.begin(), refs.end(), [&](const SourceRef& ref) { return ref.quote == *quote; });
        if (!seen)
            refs.push_back({ line.id, line.revision, std::move(*quote) });
    }
    return refs;
}

// Newest first: the call's newest line that is not the consultant's, or without a call the
// last four finalized sources that are not flagged echo (notes and imports included).
static std::vector<Source> evidenceLines(const CurrentRecord& record)
{
    const OpportunityState& state = record.state();
    // With an open call, only its newest line not from the consultant counts; notes and older call
    // lines are ignored.
    if (const std::optional<std::string> callID = activeCallID(state)) {
        std::optional<Source> evidence
            = latestCallEvidence(record, *callID, /*includingConsultant=*/false);
        // An open call with no such line yields no evidence at all, so no rule fires, rather than
        // falling back to notes.
        if (!evidence)
            return {};
        return { std::move(*evidence) };
    }
    const LatestSourceIndex& latest = record.latest();
    std::vector<Source> lines;
    // Stops at four lines and takes only the current revision of each source, the one the latest
    // index points to.
    for (auto it = state.sources.rbegin(); it != state.sources.rend() && lines.size() < 4; ++it) {
        if (it->finalized && !it->isProbableEcho() && latest.find(it->id) == &*it)
            lines.push_back(*it);
    }
    return lines;
}

std::optional<Cue> candidate(
    const CurrentRecord& record, Date now, bool modelLeads, IdentifierSource& ids)
{
    const OpportunityState& state = record.state();
    if (state.phase != ProcessingPhase::active || state.activity != Activity::quiet
        || state.quietCoaching)
        return std::nullopt;
    // One cache for all lines, so each checkpoint's coverage is computed at most once per call.
    LazyCoverage coverage(record);
    for (const Source& line : evidenceLines(record)) {
        const std::string lower = lowercased(line.text);
        // Only the first applying rule of a line is considered; if its key is retired, the line
        // gives nothing even when a later rule would match, and older lines are tried.
        const std::optional<Finding> finding = firstApplyingRule(lower, coverage);
        if (!finding)
            continue;
        const Rule& rule = *finding->rule;
        // While a model leads, only a sensitive decision without review is urgent enough.
        if (modelLeads && rule.rule != RuleID::humanReview)
            continue;
        // Because the key names the source revision, an edited line can raise the same rule again
        // under a new key.
        std::string key = std::string(ruleKeyPrefix) + std::string(rule.id) + "-"
            + sourceRevisionKey(line.id, line.revision);
        if (state.retiredCueKeys.contains(key))
            continue;
        return makeOfferedCue(state, now, ids, rule.checkpoint,
            std::string(rule.question.in(state.language)), std::string(rule.why.in(state.language)),
            citations(line, finding->quoted), std::move(key));
    }
    return std::nullopt;
}

std::optional<Cue> candidate(
    const OpportunityState& state, Date now, bool modelLeads, IdentifierSource& ids)
{
    // Wraps the state in a temporary CurrentRecord for this one call.
    return candidate(CurrentRecord(state), now, modelLeads, ids);
}

} // namespace norvail::LocalRules
