/*
 * Turns a coaching model's JSON answer into an AnalysisResult. decodeWire parses the answer into
 * Wire without judging it. checkProfile then fits it to the request's profile, and a CitationCheck
 * grounds every citation. proposals and recommendations build record items from observations and
 * recipes. For live answers, repeatOf decides whether the question is dropped, kept or retires the
 * visible cue. Checks throw rather than repair, so one bad item rejects the whole answer; only
 * duplicate, already decided and repeated items are skipped. The finished result is tried with
 * dryRunAnalysis before it is returned.
 */
#include "core/coaching_request/coaching_answer.h"

#include "core/coaching_request/citation_check.h"
#include "core/coaching_request/coaching_contract.h"
#include "core/coaching_request/engine_trial.h"
#include "core/coaching_request/plan_validation.h"
#include "core/engine/opening_cue.h"
#include "core/provider/gemini_error.h"
#include "core/record/engine_error.h"
#include "core/record/insights_json.h"
#include "core/record/quoted_proposal.h"
#include "core/record/source_json.h"
#include "core/review/call_plan_currency.h"
#include "core/review/insights_currency.h"
#include "core/review/speech_sources.h"
#include "core/text/text.h"

#include <fmt/format.h>

#include <algorithm>
#include <tuple>
#include <utility>

namespace norvail {

namespace {

// The answer as the model writes it, before any check.
struct Wire {
    // One observation cites exactly one quote of one source revision, which becomes the proposal's
    // single citation; an absent operation is later read as add.
    struct Observation {
        Checkpoint checkpoint = Checkpoint::workflow;
        std::string sourceID;
        std::int64_t sourceRevision = 0;
        std::string quote;
        std::optional<ProposalOperation> operation;
        std::optional<std::string> targetClaimID;
    };
    // One recommendation as written; every text field except the alternatives must be non-empty
    // and at most 1,600 graphemes.
    struct Recipe {
        std::string title;
        std::string approach;
        std::string humanReview;
        std::string valueHypothesis;
        std::string validation;
        std::vector<std::string> alternatives;
        std::vector<SourceRef> refs;
    };

    std::vector<Observation> observations;
    std::optional<ModelQuestion> question;
    std::optional<std::vector<Recipe>> recommendations;
    std::optional<AnalysisResult::Answer> answeredQuestion;
    std::optional<bool> keepCurrentQuestion;
    std::optional<PlanWire> plan;
};

// Repeated observations say the same thing once.
using ObservationKey
    = std::tuple<Checkpoint, SourceRef, ProposalOperation, std::optional<std::string>>;

// Up to 10 observations in any answer, but only 6 in live and plan answers; up to 3
// recommendations, each with up to 3 alternatives.
constexpr std::size_t maxObservations = 10;
constexpr std::size_t maxLiveObservations = 6;
constexpr std::size_t maxRecommendations = 3;
constexpr std::size_t maxAlternatives = 3;
constexpr std::size_t maxRecommendationFieldCharacters = 1'600;
constexpr std::size_t maxQuestionCharacters = 300;

} // namespace

// operation and targetClaimID may be absent; every other key is read as required.
template <> struct JSONCoder<Wire::Observation> {
    static Wire::Observation decode(const Json& value)
    {
        return { .checkpoint = field<Checkpoint>(value, "checkpoint"),
            .sourceID = field<std::string>(value, "sourceID"),
            .sourceRevision = field<std::int64_t>(value, "sourceRevision"),
            .quote = field<std::string>(value, "quote"),
            .operation = optionalField<ProposalOperation>(value, "operation"),
            .targetClaimID = optionalField<std::string>(value, "targetClaimID") };
    }
};

template <> struct JSONCoder<Wire::Recipe> {
    static Wire::Recipe decode(const Json& value)
    {
        return { .title = field<std::string>(value, "title"),
            .approach = field<std::string>(value, "approach"),
            .humanReview = field<std::string>(value, "humanReview"),
            .valueHypothesis = field<std::string>(value, "valueHypothesis"),
            .validation = field<std::string>(value, "validation"),
            .alternatives = field<std::vector<std::string>>(value, "alternatives"),
            .refs = field<std::vector<SourceRef>>(value, "refs") };
    }
};

template <> struct JSONCoder<AnalysisResult::Answer> {
    static AnalysisResult::Answer decode(const Json& value)
    {
        return { .cueID = field<std::string>(value, "cueID"),
            .refs = field<std::vector<SourceRef>>(value, "refs") };
    }
};

// Any JSONError from parsing or reading a field is reported as invalidResponse, so a malformed
// answer gives the caller a single error kind.
static Wire decodeWire(std::string_view text)
{
    try {
        const Json answer = parseJSON(text);
        return Wire {
            .observations = field<std::vector<Wire::Observation>>(answer, "observations"),
            .question = optionalField<ModelQuestion>(answer, "question"),
            .recommendations = optionalField<std::vector<Wire::Recipe>>(answer, "recommendations"),
            .answeredQuestion = optionalField<AnalysisResult::Answer>(answer, "answeredQuestion"),
            .keepCurrentQuestion = optionalField<bool>(answer, "keepCurrentQuestion"),
            .plan = optionalField<PlanWire>(answer, "plan"),
        };
    } catch (const JSONError&) {
        throw GeminiError(GeminiError::Kind::invalidResponse);
    }
}

// Shape failures are GeminiError invalidResponse; citation and number failures use refuseSource's
// EngineError instead.
[[noreturn]] static void refuseShape()
{
    throw GeminiError(GeminiError::Kind::invalidResponse);
}

[[noreturn]] static void refuseSource()
{
    throw EngineError(EngineError::Kind::invalidSource);
}

// The question of the current insights, or nothing when there are no current insights or they hold
// no question.
static std::optional<ModelQuestion> currentQuestion(const OpportunityState& state)
{
    if (std::optional<InsightBundle> insights = currentInsights(state))
        return std::move(insights->question);
    return std::nullopt;
}

// Whether the answer is one of this request's kind; `deep` and `plan` answers keep the current
// question instead of their own.
static void checkProfile(Wire& wire, const OpportunityState& state, ReasoningProfile profile)
{
    // An empty array counts as no recommendations. Live and plan therefore accept
    // "recommendations": [], while full and deep only need the key present, even if it is empty.
    const bool noRecommendations = !wire.recommendations || wire.recommendations->empty();
    switch (profile) {
    case ReasoningProfile::full:
        if (!wire.recommendations)
            refuseShape();
        return;
    case ReasoningProfile::live:
        if (!noRecommendations || wire.observations.size() > maxLiveObservations)
            refuseShape();
        return;
    case ReasoningProfile::deep:
        if (!wire.recommendations)
            refuseShape();
        // The model's own question is replaced here, before checkQuestion, so the current question
        // is what gets checked later.
        wire.question = currentQuestion(state);
        return;
    case ReasoningProfile::plan:
        if (!noRecommendations || wire.observations.size() > maxLiveObservations || !wire.plan)
            refuseShape();
        wire.question = currentQuestion(state);
        return;
    // These profiles are refused here as the wrong shape for this decoder.
    case ReasoningProfile::pick:
    case ReasoningProfile::draft:
    case ReasoningProfile::prepare:
        refuseShape();
    }
    // Every case either returns or throws.
    std::unreachable();
}

// A stable id built from the cited source, revision, checkpoint, operation and quote. For example,
// source s1 at revision 2 gives "s1@2:<checkpoint>:<operation>:<quote>", so the same observation
// in a later answer matches accepted, rejected and stored ids.
static std::string proposalID(const Wire::Observation& observation, ProposalOperation operation)
{
    return fmt::format("{}@{}:{}:{}:{}", observation.sourceID, observation.sourceRevision,
        rawValue(observation.checkpoint), rawValue(operation), observation.quote);
}

// The record already holds this proposal as the model would write it, or the consultant
// revised it: either way a new one would only undo their review.
static bool alreadyProposed(const OpportunityState& state, const std::string& id,
    const Wire::Observation& observation, ProposalOperation operation, const SourceRef& ref)
{
    // Only a stored proposal with the same id counts. It blocks the new one when its content is
    // identical, or when its revision is 2 or more, even if the content differs.
    return std::ranges::any_of(state.proposals, [&](const Proposal& stored) {
        if (stored.id != id)
            return false;
        const bool same = stored.claim.checkpoint == observation.checkpoint
            && stored.claim.text == observation.quote
            && stored.claim.refs == std::vector<SourceRef> { ref } && stored.operation == operation
            && stored.targetClaimID == observation.targetClaimID;
        return same || stored.revision >= 2;
    });
}

static std::vector<Proposal> proposals(const Wire& wire, const OpportunityState& state,
    const CitationCheck& citations, IdentifierSource& ids)
{
    std::vector<Proposal> out;
    std::set<ObservationKey> seen;
    // Each observation is grounded before the duplicate and decided checks, so an ungrounded
    // duplicate still rejects the whole answer.
    for (const Wire::Observation& observation : wire.observations) {
        SourceRef ref { .id = observation.sourceID,
            .revision = observation.sourceRevision,
            .quote = observation.quote };
        if (!citations.grounded({ ref }))
            refuseSource();
        const ProposalOperation operation = observation.operation.value_or(ProposalOperation::add);
        std::string id = proposalID(observation, operation);
        // The seen key includes the checkpoint and target. The same quote filed under two
        // checkpoints yields two proposals; the same pair twice yields one.
        const bool repeated
            = !seen.emplace(observation.checkpoint, ref, operation, observation.targetClaimID)
                   .second;
        if (repeated || state.acceptedProposalIDs.contains(id)
            || state.rejectedProposalIDs.contains(id)
            || alreadyProposed(state, id, observation, operation, ref))
            continue;
        // The stable id identifies the proposal across answers, while ids.next() supplies a fresh
        // id for the new claim.
        out.push_back(quotedProposal(state, std::move(id), ids.next(), observation.checkpoint,
            std::move(ref), operation, observation.targetClaimID));
    }
    return out;
}

static bool fieldFits(const std::string& text)
{
    // True only for non-empty text of at most 1,600 graphemes.
    return !text.empty() && graphemeCount(text) <= maxRecommendationFieldCharacters;
}

static std::vector<Recommendation> recommendations(
    const std::vector<Wire::Recipe>& recipes, const CitationCheck& citations, IdentifierSource& ids)
{
    std::vector<Recommendation> out;
    for (const Wire::Recipe& recipe : recipes) {
        // The refs are checked first, so an ungrounded recipe is an invalidSource error even when
        // its fields are also malformed.
        if (!citations.grounded(recipe.refs))
            refuseSource();
        if (!fieldFits(recipe.title) || !fieldFits(recipe.approach)
            || !fieldFits(recipe.humanReview) || !fieldFits(recipe.valueHypothesis)
            || !fieldFits(recipe.validation) || recipe.alternatives.size() > maxAlternatives)
            refuseShape();
        // A proposed test size belongs in the validation step; every other number must come
        // from what the lead said.
        std::vector<std::string> claimed
            = { recipe.title, recipe.approach, recipe.humanReview, recipe.valueHypothesis };
        claimed.insert(claimed.end(), recipe.alternatives.begin(), recipe.alternatives.end());
        // Alternatives count as claims too. For example, "20 agents" in any alternative needs 20
        // among the number tokens of the recipe's quotes.
        if (!numbersGrounded(joinedWithSpaces(claimed), recipe.refs))
            refuseSource();
        out.push_back(Recommendation { .id = ids.next(),
            .title = recipe.title,
            .approach = recipe.approach,
            .humanReview = recipe.humanReview,
            .valueHypothesis = recipe.valueHypothesis,
            .validation = recipe.validation,
            .alternatives = recipe.alternatives,
            .refs = recipe.refs });
    }
    return out;
}

static void checkQuestion(const ModelQuestion& question, const CitationCheck& citations)
{
    // A missing why is checked as empty text, so it always passes the length check.
    const std::string why = question.why.value_or("");
    if (question.text.empty() || graphemeCount(question.text) > maxQuestionCharacters
        || graphemeCount(why) > maxWhyCharacters)
        refuseShape();
    // A question may cite nothing. It must then contain no number, since numbersGrounded has no
    // quotes to match against.
    if (!question.refs.empty() && !citations.grounded(question.refs))
        refuseSource();
    if (!numbersGrounded(question.text + " " + why, question.refs))
        refuseSource();
}

// Compares refs as sets, ignoring their order and any repeats.
static std::set<SourceRef> asSet(const std::vector<SourceRef>& refs)
{
    return { refs.begin(), refs.end() };
}

namespace {

// dropQuestion removes the model's question from the result; keep asks to keep the visible cue.
struct Repeat {
    bool dropQuestion = false;
    bool keep = false;
};

} // namespace

// A live question the consultant already has on screen becomes a request to keep it; one they
// were shown recently is dropped.
static Repeat repeatOf(const ModelQuestion& question, const std::optional<Cue>& visibleCue,
    const std::vector<std::string>& recentlyShown)
{
    // Both texts go through comparableText, so questions that differ only in what that function
    // removes count as the same.
    const std::string comparable = ModelQuestion::comparableText(question.text);
    if (visibleCue && ModelQuestion::comparableText(visibleCue->text) == comparable) {
        if (asSet(question.refs) == asSet(visibleCue->refs))
            return { .dropQuestion = true, .keep = true };
        // Same text as the visible cue but citing different sources: the question stands as new
        // and is not compared with the recently shown list.
        return {};
    }
    // Only the newest maxRecentlyShown entries are compared. For example, with 12 entries and a
    // limit of 8, indexes 4 to 11 are checked.
    const std::size_t first = recentlyShown.size() > CoachRequest::maxRecentlyShown
        ? recentlyShown.size() - CoachRequest::maxRecentlyShown
        : 0;
    for (std::size_t i = first; i < recentlyShown.size(); ++i) {
        if (ModelQuestion::comparableText(recentlyShown[i]) == comparable)
            return { .dropQuestion = true, .keep = false };
    }
    return {};
}

AnalysisResult CoachRequest::decodeJSON(std::string_view text, const ReasoningInput& input,
    const WallClock& clock, IdentifierSource& ids)
{
    // The size check comes before parsing, so an answer of exactly 262,144 bytes is refused too.
    if (text.size() >= maxAnswerBytes)
        refuseShape();
    Wire wire = decodeWire(text);
    const OpportunityState& state = input.state;
    const ReasoningProfile profile = input.profile;
    checkProfile(wire, state, profile);

    const CitationCheck citations(state, input.allowedIDs);
    // An answered question must name the cue the model was shown and cite at least one grounded
    // ref; with no visible cue, any answeredQuestion is refused.
    const std::optional<Cue> shownCue = cueVisibleToModel(state, input.allowedIDs);
    if (wire.answeredQuestion) {
        const AnalysisResult::Answer& answered = *wire.answeredQuestion;
        if (!shownCue || shownCue->id != answered.cueID || answered.refs.empty()
            || !citations.grounded(answered.refs))
            refuseSource();
    }
    // The overall cap of 10 observations applies to every profile, including deep, whose
    // observations are then ignored.
    if (wire.observations.size() > maxObservations
        || (wire.recommendations && wire.recommendations->size() > maxRecommendations))
        refuseShape();

    AnalysisResult result;
    // Deep answers yield no proposals.
    if (profile != ReasoningProfile::deep)
        result.proposals = proposals(wire, state, citations, ids);

    std::vector<Recommendation> advice;
    if (profile == ReasoningProfile::full || profile == ReasoningProfile::deep) {
        // checkProfile has already guaranteed that recommendations exist for full and deep, so the
        // dereference cannot be empty here.
        advice = recommendations(*wire.recommendations, citations, ids);
    } else if (std::optional<InsightBundle> insights = currentInsights(state)) {
        // Live and plan answers never replace the recommendations of a full analysis.
        advice = std::move(insights->recommendations);
    }

    std::optional<ModelQuestion> question = std::move(wire.question);
    // A question is fully checked even if repeatOf drops it just after, so an ungrounded repeat
    // still rejects the answer.
    if (question)
        checkQuestion(*question, citations);

    bool keep = false;
    if (profile == ReasoningProfile::live && question) {
        const Repeat repeat = repeatOf(*question, shownCue, input.recentlyShown);
        keep = repeat.keep;
        if (repeat.dropQuestion)
            question.reset();
    }
    // The model's own keepCurrentQuestion flag can also request a keep when repeatOf did not.
    keep = keep || wire.keepCurrentQuestion.value_or(false);
    // When a live answer carries a new question, the visible cue is neither kept nor retired here.
    if (profile == ReasoningProfile::live && !question && shownCue) {
        // A cue is kept once; asking again retires it, so a question cannot linger on screen.
        if (keep && shownCue->keptCount.value_or(0) < 1)
            result.keepCueKey = shownCue->deduplicationKey;
        else
            result.retireCueKey = shownCue->deduplicationKey;
    }

    if (profile == ReasoningProfile::plan) {
        // validatePlan throws its own errors for a bad plan; a valid plan is then offered only if
        // some move is still usable in the state.
        CallPlan plan = validatePlan(*wire.plan, input, clock, ids);
        const bool offersMove = std::ranges::any_of(
            plan.moves, [&](const PlanMove& move) { return isUsable(state, move); });
        if (offersMove) {
            result.plan = std::move(plan);
        } else {
            // Nothing in it can be asked any more; it still informs the call notes.
            result.notesPlan = std::move(plan);
            result.planWithheld = true;
        }
    }

    // The insights are tied to this state's id, generation and working revision, and dated by
    // clock.
    result.insights = InsightBundle::make(state.id, state.generation, state.workingRevision,
        std::move(question), std::move(advice), clock);
    // The window's keys and the state's revisions are copied onto the result alongside the
    // insights.
    result.keys = input.window.keys;
    result.generation = state.generation;
    result.acceptedRevision = state.acceptedRevision;
    result.workingRevision = state.workingRevision;
    result.answered = std::move(wire.answeredQuestion);

    // Trying the result last means every drop and replacement above is reflected in it; a refusal
    // from the engine propagates to the caller.
    dryRunAnalysis(state, result, clock);
    return result;
}

} // namespace norvail
