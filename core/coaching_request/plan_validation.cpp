/*
 * Decodes a model's plan answer into `PlanWire` and turns it into a `CallPlan` after checking it
 * against one request. The `JSONCoder` specializations read each wire part field by field.
 * `validatePlan` then runs `checkShape` on counts, lengths and move ids, and shape failures throw
 * `GeminiError` `invalidResponse`. `PlanCheck` handles citations and the grounding of numbers, and
 * those failures throw `EngineError` `invalidSource`. Parts that rest only on the consultant's own
 * words are dropped or downgraded rather than failing the plan. Every check that can throw runs
 * before an identifier or a time is taken.
 */
#include "core/coaching_request/plan_validation.h"

#include "core/coaching_request/citation_check.h"
#include "core/grounding/model_text_checks.h"
#include "core/provider/gemini_error.h"
#include "core/record/consultant_profile.h"
#include "core/record/engine_error.h"
#include "core/record/source_json.h"
#include "core/review/current_record.h"
#include "core/review/quick_pick_currency.h"
#include "core/review/speech_sources.h"
#include "core/text/text.h"

#include <algorithm>
#include <utility>

namespace norvail {

// Each nested coder reads its fields by name with `field`. `JSONCoder<PlanWire>::decode` depends
// on these specializations for its list and object members.
template <> struct JSONCoder<PlanWire::Fact> {
    static PlanWire::Fact decode(const Json& value)
    {
        return { .text = field<std::string>(value, "text"),
            .refs = field<std::vector<SourceRef>>(value, "refs") };
    }
};

template <> struct JSONCoder<PlanWire::Problem> {
    static PlanWire::Problem decode(const Json& value)
    {
        return { .suspected = field<std::vector<std::string>>(value, "suspected"),
            .confirmed = field<std::vector<std::string>>(value, "confirmed"),
            .refs = field<std::vector<SourceRef>>(value, "refs") };
    }
};

template <> struct JSONCoder<PlanWire::Move> {
    static PlanWire::Move decode(const Json& value)
    {
        return { .id = field<std::string>(value, "id"),
            .checkpoint = field<Checkpoint>(value, "checkpoint"),
            .text = field<std::string>(value, "text"),
            .why = field<std::string>(value, "why"),
            .useWhen = field<std::string>(value, "useWhen"),
            .refs = field<std::vector<SourceRef>>(value, "refs") };
    }
};

template <> struct JSONCoder<PlanWire::Interest> {
    static PlanWire::Interest decode(const Json& value)
    {
        return { .level = field<InterestLevel>(value, "level"),
            .signals = field<std::vector<std::string>>(value, "signals"),
            .refs = field<std::vector<SourceRef>>(value, "refs") };
    }
};

template <> struct JSONCoder<PlanWire::Fit> {
    static PlanWire::Fit decode(const Json& value)
    {
        return { .verdict = field<FitVerdict>(value, "verdict"),
            .matches = field<std::vector<std::string>>(value, "matches"),
            .gaps = field<std::vector<std::string>>(value, "gaps"),
            .refs = field<std::vector<SourceRef>>(value, "refs") };
    }
};

// Only "interest" and "fit" are read with `optionalField`. Every other property is read with
// `field`, as are all properties of the nested types.
PlanWire JSONCoder<PlanWire>::decode(const Json& value)
{
    return {
        .leadProfile = field<std::vector<PlanWire::Fact>>(value, "leadProfile"),
        .problem = field<PlanWire::Problem>(value, "problem"),
        .gaps = field<std::vector<std::string>>(value, "gaps"),
        .moves = field<std::vector<PlanWire::Move>>(value, "moves"),
        .doNotAsk = field<std::vector<std::string>>(value, "doNotAsk"),
        .stage = field<PlanStage>(value, "stage"),
        .interest = optionalField<PlanWire::Interest>(value, "interest"),
        .fit = optionalField<PlanWire::Fit>(value, "fit"),
    };
}

namespace {

// These limits count graphemes through `fits`, not bytes. `maxWhyCharacters` is not among them and
// is used as it is declared elsewhere.
constexpr std::size_t maxFactCharacters = 300;
constexpr std::size_t maxGapCharacters = 200;
constexpr std::size_t maxDoNotAskCharacters = 300;
constexpr std::size_t maxMoveIDCharacters = 32;
constexpr std::size_t maxMoveTextCharacters = 300;
constexpr std::size_t maxUseWhenCharacters = 200;
constexpr std::size_t maxSignalCharacters = 200;
constexpr std::size_t maxFitItemCharacters = 240;

// The checks of one plan answer against one request.
class PlanCheck {
public:
    // Keeps a reference to `input`, so a `PlanCheck` must not outlive the request it checks. Its
    // `CitationCheck` is built from the same state and allowed ids.
    explicit PlanCheck(const ReasoningInput& input)
        : m_input(input)
        , m_citations(input.state, input.allowedIDs)
    {
    }

    // Citations that are required or given must all hold.
    [[nodiscard]] bool valid(const std::vector<SourceRef>& refs, bool required) const
    {
        // Returns false for more than `CitationCheck::maxRefs` refs, or for empty refs when
        // citations are required. Empty refs that are not required pass without any grounding
        // check.
        if (refs.size() > CitationCheck::maxRefs || (required && refs.empty()))
            return false;
        return refs.empty() || m_citations.grounded(refs);
    }

    void validate(const std::vector<SourceRef>& refs, bool required) const
    {
        if (!valid(refs, required))
            throw EngineError(EngineError::Kind::invalidSource);
    }

    // The texts are joined with spaces and handed to `numbersGrounded` together with `refs`. A
    // refusal fails the whole plan.
    static void ground(const std::vector<std::string>& texts, const std::vector<SourceRef>& refs)
    {
        if (!numbersGrounded(joinedWithSpaces(texts), refs))
            throw EngineError(EngineError::Kind::invalidSource);
    }

    [[nodiscard]] bool consultantLine(const SourceRef& ref) const
    {
        return m_citations.isConsultantLine(ref);
    }

    // This is also true for empty refs, so an uncited item counts as lead words here.
    [[nodiscard]] bool leadWords(const std::vector<SourceRef>& refs) const
    {
        return std::ranges::none_of(
            refs, [this](const SourceRef& ref) { return consultantLine(ref); });
    }

    // The numbers said anywhere in the transcript this request may show.
    [[nodiscard]] std::set<std::string> transcriptNumbers() const
    {
        // Only finalized, allowed sources that are not probable echoes from `latestSources` count,
        // so a number heard only in an echo cannot ground anything.
        std::vector<std::string> texts;
        for (const Source& source : latestSources(m_input.state)) {
            if (source.finalized && !source.isProbableEcho()
                && m_input.allowedIDs.contains(source.id))
                texts.push_back(source.text);
        }
        return numericValues(joinedWithSpaces(texts));
    }

private:
    const ReasoningInput& m_input;
    CitationCheck m_citations;
};

} // namespace

// Blank text never fits, whatever its length.
static bool fits(std::string_view text, std::size_t maxCharacters)
{
    return !isBlank(text) && graphemeCount(text) <= maxCharacters;
}

static bool allFit(const std::vector<std::string>& texts, std::size_t maxCharacters)
{
    return std::ranges::all_of(
        texts, [&](const std::string& text) { return fits(text, maxCharacters); });
}

// Accepts 1 to 32 bytes of ASCII letters, digits, hyphens and underscores. For example, "m1" and
// "m_2" pass, while "m 1" and "" are refused.
static bool isMoveID(std::string_view id)
{
    return !id.empty() && id.size() <= maxMoveIDCharacters && std::ranges::all_of(id, [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
            || c == '-' || c == '_';
    });
}

// Every violation here is blamed on the response and throws `invalidResponse`. A plan must have
// between 1 and `maxMoves` moves, even though the schema allows none.
static void checkShape(const PlanWire& wire)
{
    const auto refuse = [] { throw GeminiError(GeminiError::Kind::invalidResponse); };
    if (wire.moves.empty() || wire.moves.size() > CallPlan::maxMoves
        || wire.leadProfile.size() > CallPlan::maxFacts || wire.gaps.size() > CallPlan::maxGaps
        || wire.doNotAsk.size() > CallPlan::maxDoNotAsk
        || wire.problem.suspected.size() > CallPlan::maxProblems
        || wire.problem.confirmed.size() > CallPlan::maxProblems)
        refuse();
    // The set holds views into `wire`'s own strings, which stay alive for the whole call. A second
    // move with the id "m1" is refused.
    std::set<std::string_view> ids;
    for (const PlanWire::Move& move : wire.moves) {
        if (!ids.insert(move.id).second)
            refuse();
    }
    if (!std::ranges::all_of(wire.leadProfile,
            [](const PlanWire::Fact& fact) { return fits(fact.text, maxFactCharacters); }))
        refuse();
    if (!allFit(wire.problem.suspected, maxFactCharacters)
        || !allFit(wire.problem.confirmed, maxFactCharacters))
        refuse();
    if (!allFit(wire.gaps, maxGapCharacters) || !allFit(wire.doNotAsk, maxDoNotAskCharacters))
        refuse();
    for (const PlanWire::Move& move : wire.moves) {
        // The id reaches the quick pick's schema and the cue keys; the why and useWhen may be
        // blank, the text may not.
        if (!isMoveID(move.id) || !fits(move.text, maxMoveTextCharacters)
            || graphemeCount(move.why) > maxWhyCharacters
            || graphemeCount(move.useWhen) > maxUseWhenCharacters)
            refuse();
    }
}

// The problem without the consultant's own words: a confirmed problem needs a lead citation
// left, and every kept text must still find its numbers in what is left.
static CallPlan::Problem leadProblem(const PlanWire::Problem& problem, const PlanCheck& check)
{
    // With no consultant ref, which includes empty refs, the problem is kept exactly as given.
    if (check.leadWords(problem.refs))
        return {
            .suspected = problem.suspected, .confirmed = problem.confirmed, .refs = problem.refs
        };
    // Otherwise the consultant's refs are removed, and only the numbers found in the remaining
    // quotes may appear in the kept texts. For example, with refs to a consultant line and to a
    // lead line saying "12 hours", the text "12 hours lost weekly" stays, while "30 staff" goes.
    std::vector<SourceRef> refs;
    for (const SourceRef& ref : problem.refs) {
        if (!check.consultantLine(ref))
            refs.push_back(ref);
    }
    const std::set<std::string> known = numericValues(joinedQuotes(refs));
    const auto keepGrounded = [&](const std::vector<std::string>& texts) {
        std::vector<std::string> kept;
        for (const std::string& text : texts) {
            if (numbersWithin(numericValues(text), known))
                kept.push_back(text);
        }
        return kept;
    };
    CallPlan::Problem out;
    // A confirmed problem needs at least one lead citation left. Suspected problems may survive
    // with no refs at all, as long as they state no number.
    out.confirmed = refs.empty() ? std::vector<std::string> {} : keepGrounded(problem.confirmed);
    out.suspected = keepGrounded(problem.suspected);
    out.refs = std::move(refs);
    return out;
}

static std::optional<CallPlan::Interest> checkedInterest(
    const std::optional<PlanWire::Interest>& interest, const PlanCheck& check)
{
    // A missing interest stays missing. A failing interest becomes `unclear` with no signals or
    // refs, and does not fail the plan.
    if (!interest)
        return std::nullopt;
    // Only an `unclear` level with no signals may come without citations.
    const bool citationsOptional
        = interest->signals.empty() && interest->level == InterestLevel::unclear;
    const bool holds = interest->signals.size() <= CallPlan::maxSignals
        && allFit(interest->signals, maxSignalCharacters)
        && check.valid(interest->refs, !citationsOptional) && check.leadWords(interest->refs)
        && numbersGrounded(joinedWithSpaces(interest->signals), interest->refs);
    if (!holds)
        return CallPlan::Interest { .level = InterestLevel::unclear, .signals = {}, .refs = {} };
    return CallPlan::Interest {
        .level = interest->level, .signals = interest->signals, .refs = interest->refs
    };
}

static std::optional<CallPlan::Fit> checkedFit(
    const std::optional<PlanWire::Fit>& fit, const ReasoningInput& input, const PlanCheck& check)
{
    // With an empty sanitized profile, the fit is `unknown` even when the model sent nothing for
    // it, so the absent case below is reached only when a profile exists.
    const std::string profile = ConsultantProfile::sanitized(input.consultantProfile.value_or(""));
    // Without a profile there is nothing to judge a fit against, whatever the model sent.
    if (profile.empty())
        return CallPlan::Fit::unknown();
    if (!fit)
        return std::nullopt;
    const bool citationsOptional
        = fit->verdict == FitVerdict::unknown && fit->matches.empty() && fit->gaps.empty();
    bool holds = fit->matches.size() <= CallPlan::maxFitItems
        && fit->gaps.size() <= CallPlan::maxFitItems && allFit(fit->matches, maxFitItemCharacters)
        && allFit(fit->gaps, maxFitItemCharacters) && check.valid(fit->refs, !citationsOptional)
        && check.leadWords(fit->refs);
    if (holds) {
        // Matches and gaps may state numbers found either in the cited lead quotes or in the
        // profile. For example, "10 years of invoice tooling" holds when "10" appears in the
        // profile.
        std::vector<std::string> texts = fit->matches;
        texts.insert(texts.end(), fit->gaps.begin(), fit->gaps.end());
        std::set<std::string> known = numericValues(joinedQuotes(fit->refs));
        known.merge(numericValues(profile));
        holds = numbersWithin(numericValues(joinedWithSpaces(texts)), known);
    }
    if (!holds)
        return CallPlan::Fit::unknown();
    return CallPlan::Fit {
        .verdict = fit->verdict, .matches = fit->matches, .gaps = fit->gaps, .refs = fit->refs
    };
}

CallPlan CoachRequest::validatePlan(const PlanWire& wire, const ReasoningInput& input,
    const WallClock& clock, IdentifierSource& ids)
{
    // Shape comes first, so a malformed answer is refused as `invalidResponse` before any citation
    // lookup.
    checkShape(wire);
    const PlanCheck check(input);

    // Facts are grounded with required refs before the consultant filter. A fact citing only the
    // consultant still has to pass, and is then dropped below.
    for (const PlanWire::Fact& fact : wire.leadProfile) {
        check.validate(fact.refs, /*required=*/true);
        PlanCheck::ground({ fact.text }, fact.refs);
    }
    // Problem refs are required only when a confirmed problem is given, and grounding covers both
    // the suspected and the confirmed texts together.
    check.validate(wire.problem.refs, /*required=*/!wire.problem.confirmed.empty());
    std::vector<std::string> problemTexts = wire.problem.suspected;
    problemTexts.insert(
        problemTexts.end(), wire.problem.confirmed.begin(), wire.problem.confirmed.end());
    PlanCheck::ground(problemTexts, wire.problem.refs);

    // The consultant's own words are no evidence about the lead: such facts go, without failing
    // the plan.
    std::vector<CallPlan::Fact> facts;
    for (const PlanWire::Fact& fact : wire.leadProfile) {
        if (check.leadWords(fact.refs))
            facts.push_back(CallPlan::Fact { .text = fact.text, .refs = fact.refs });
    }
    CallPlan::Problem problem = leadProblem(wire.problem, check);

    // Move refs are optional, to allow moves about unknowns. The text, why and useWhen are
    // grounded together against the move's own refs.
    for (const PlanWire::Move& move : wire.moves) {
        check.validate(move.refs, /*required=*/false);
        PlanCheck::ground({ move.text, move.why, move.useWhen }, move.refs);
    }

    // Gaps and doNotAsk carry no refs, so any number they state must appear somewhere in the
    // allowed transcript. For example, the gap "who reviews the 40 invoices" needs "40" in an
    // allowed, finalized source.
    std::vector<std::string> uncited = wire.gaps;
    uncited.insert(uncited.end(), wire.doNotAsk.begin(), wire.doNotAsk.end());
    const std::set<std::string> stated = numericValues(joinedWithSpaces(uncited));
    if (!stated.empty() && !numbersWithin(stated, check.transcriptNumbers()))
        throw EngineError(EngineError::Kind::invalidSource);

    CallPlan plan;
    // The identifier and the time are taken only after every throwing check above, so a refused
    // answer uses no id.
    plan.id = ids.next();
    plan.generation = input.state.generation;
    plan.createdAt = clock.now();
    plan.leadProfile = std::move(facts);
    plan.problem = std::move(problem);
    plan.gaps = wire.gaps;
    for (const PlanWire::Move& move : wire.moves) {
        plan.moves.push_back(PlanMove { .id = move.id,
            .checkpoint = move.checkpoint,
            .text = move.text,
            .why = move.why,
            .useWhen = move.useWhen,
            .refs = move.refs });
    }
    plan.doNotAsk = wire.doNotAsk;
    plan.stage = wire.stage;
    // Records the speech the plan answers to, taken from the same window and allowed ids as the
    // request.
    plan.builtFromSpeechKey = input.window.newestSpeechKey(input.state, input.allowedIDs);
    // Interest and fit are checked last and only downgrade, so they never turn a valid plan into
    // an error.
    plan.interest = checkedInterest(wire.interest, check);
    plan.fit = checkedFit(wire.fit, input, check);
    return plan;
}

} // namespace norvail
