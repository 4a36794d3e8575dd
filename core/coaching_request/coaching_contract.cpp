/*
 * Builds the request sent to the coaching model for a ReasoningInput: instructions, a JSON context
 * and a response schema. contract first removes probable echoes and requires every window source
 * to be allowed, of this opportunity and finalized. Prepare and draft are then handed to their own
 * contracts; other profiles must pass checkCall and the per-source size limit. A common payload of
 * recently asked questions, language, task and the visible question is built, and pick stops
 * there. The others add sources, cited working claims and coverage over allowed sources only, the
 * consultant profile for full and plan, and for live and plan a compact transcript and recently
 * shown texts.
 */
#include "core/coaching_request/coaching_contract.h"

#include "core/coaching_request/coaching_payload.h"
#include "core/coaching_request/coaching_schema.h"
#include "core/coaching_request/draft_contract.h"
#include "core/coaching_request/pick_request.h"
#include "core/coaching_request/plan_request.h"
#include "core/coaching_request/prepare_contract.h"
#include "core/engine/opening_cue.h"
#include "core/provider/coaching_instructions.h"
#include "core/provider/gemini_error.h"
#include "core/record/claim_json.h"
#include "core/record/consultant_profile.h"
#include "core/record/engine_error.h"
#include "core/record/source_json.h"
#include "core/review/call_plan_currency.h"
#include "core/review/coverage.h"
#include "core/review/current_record.h"
#include "core/text/text.h"

#include <algorithm>
#include <utility>

namespace norvail {

// At most 16 working claims and 8 recently asked questions go to the model.
static constexpr std::size_t maxWorkingClaims = 16;
static constexpr std::size_t maxRecentlyAsked = 8;

// Keeps the last count elements in order. For example, 20 claims with a count of 16 drop the first
// 4.
template <typename T> static std::vector<T> lastElements(std::vector<T> values, std::size_t count)
{
    if (values.size() > count)
        values.erase(values.begin(), values.end() - static_cast<std::ptrdiff_t>(count));
    return values;
}

static bool allAllowed(const std::vector<SourceRef>& refs, const std::set<std::string>& allowedIDs)
{
    return std::ranges::all_of(
        refs, [&](const SourceRef& ref) { return allowedIDs.contains(ref.id); });
}

static void checkScope(const ReasoningInput& input)
{
    const OpportunityState& state = input.state;
    // An empty window or an empty allowed set is out of scope, as is any source that is not
    // allowed, belongs to another opportunity or is not finalized.
    const bool inScope = !input.window.sources.empty() && !input.allowedIDs.empty()
        && std::ranges::all_of(input.window.sources, [&](const Source& source) {
               return input.allowedIDs.contains(source.id) && source.opportunityID == state.id
                   && source.finalized;
           });
    if (!inScope)
        throw EngineError(EngineError::Kind::invalidSource);
}

static void checkCall(const ReasoningInput& input)
{
    const OpportunityState& state = input.state;
    // The thinker and the fast pick serve a running call only; a closing call may still send
    // its last live analysis.
    const bool needsActive
        = input.profile == ReasoningProfile::plan || input.profile == ReasoningProfile::pick;
    // For example, plan or pick during finalizing is refused, while live or full during finalizing
    // is allowed.
    const bool phaseAllowed = state.phase == ProcessingPhase::active
        || (!needsActive && state.phase == ProcessingPhase::finalizing);
    // Demo, deleted and non-cloud opportunities are refused as notAuthorized, before any payload
    // is built.
    if (state.isDemo || state.deleted || state.mode != ProcessingMode::cloud || !phaseAllowed)
        throw GeminiError(GeminiError::Kind::notAuthorized);
}

// Claims a model may build on: cited, and only by sources this request may show.
static Json workingClaims(const OpportunityState& state, const std::set<std::string>& allowedIDs)
{
    std::vector<Claim> kept;
    // Uncited claims are left out, as are claims citing any source the request may not show; the
    // last 16 that remain are kept.
    for (Claim& claim : draftClaims(state)) {
        if (!claim.refs.empty() && allAllowed(claim.refs, allowedIDs))
            kept.push_back(std::move(claim));
    }
    return encodeJSON(lastElements(std::move(kept), maxWorkingClaims));
}

static Json recentlyAsked(const OpportunityState& state, const std::set<std::string>& allowedIDs)
{
    std::vector<std::string> texts;
    if (state.questionHistory) {
        for (const Cue& cue : *state.questionHistory) {
            // Local rule cues quote nothing of the transcript; model cues only go along when every
            // source they cite may be shown.
            const bool local = cue.deduplicationKey.starts_with("local-");
            // A model cue with no refs is left out, because it cannot be shown to cite only
            // allowed sources.
            if (local || (!cue.refs.empty() && allAllowed(cue.refs, allowedIDs)))
                texts.push_back(cue.text);
        }
    }
    return lastElements(std::move(texts), maxRecentlyAsked);
}

// The state as this request may see it: only the revisions of allowed sources.
static OpportunityState scopedState(
    const OpportunityState& state, const std::set<std::string>& allowedIDs)
{
    // Only the sources are filtered; every other part of the copied state stays as it is.
    OpportunityState scoped = state;
    erase_if(scoped.sources, [&](const Source& source) { return !allowedIDs.contains(source.id); });
    return scoped;
}

static Json coverageSummary(const OpportunityState& scoped)
{
    Json summary = Json::object();
    // One entry per checkpoint, naming its coverage counted over draft claims.
    for (const Checkpoint checkpoint : allCases<Checkpoint>())
        summary[std::string(rawValue(checkpoint))]
            = std::string(rawValue(coverage(scoped, checkpoint, CountedClaims::draft)));
    return summary;
}

// Earlier finalized, non-echo conversation of this opportunity just before the window, in
// stored order.
static Json recentTranscript(const OpportunityState& scoped, const AnalysisWindow& window)
{
    return CoachRequest::recentTranscript(
        latestSources(scoped), window.sources, [&scoped](const Source& entry) {
            // Only finalized, non-echo entries of this opportunity are offered as earlier
            // transcript.
            return entry.finalized && !entry.isProbableEcho() && entry.opportunityID == scoped.id;
        });
}

static Json compactSources(const std::vector<Source>& sources)
{
    Json out = Json::array();
    for (const Source& source : sources)
        out.push_back(CoachRequest::compactSource(source));
    return out;
}

CoachContract CoachRequest::contract(const ReasoningInput& original)
{
    // Echoes are removed before checkScope, so a window made only of echoes is refused as empty.
    ReasoningInput input = original;
    // An echo repeats the meeting audio on the consultant's microphone: sending it would show
    // the model the consultant's own voice as the lead's.
    std::erase_if(
        input.window.sources, [](const Source& source) { return source.isProbableEcho(); });
    checkScope(input);

    // Prepare and draft skip checkCall and the source length check below.
    if (input.profile == ReasoningProfile::prepare)
        return prepareContract(input);
    if (input.profile == ReasoningProfile::draft)
        return draftContract(input);

    checkCall(input);
    const OpportunityState& state = input.state;
    // One over-long window source refuses the whole request with contextTooLarge.
    if (std::ranges::any_of(input.window.sources,
            [](const Source& source) { return graphemeCount(source.text) > maxSourceCharacters; }))
        throw GeminiError(GeminiError::Kind::contextTooLarge);

    const ReasoningProfile profile = input.profile;

    Json payload = {
        { "recentlyAsked", recentlyAsked(state, input.allowedIDs) },
        { "language", state.language == Language::spanish ? "es" : "en" },
        { "task", input.recap ? "post-call recommendations" : "live discovery coaching" },
    };
    // currentQuestion is added only when a cue is visible to the model for these allowed ids.
    if (const std::optional<Cue> cue = cueVisibleToModel(state, input.allowedIDs))
        payload["currentQuestion"] = { { "id", cue->id }, { "text", cue->text } };
    // The quick pick takes only the shown questions from the common payload; the rest would be
    // built for nothing on the fast lane.
    if (profile == ReasoningProfile::pick)
        return pickContract(input, payload);

    // Full encodings of the sources; live and plan replace them below with compact ones.
    Json sources = Json::array();
    for (const Source& source : input.window.sources)
        sources.push_back(encodeJSON(source));
    payload["sources"] = std::move(sources);
    payload["workingClaims"] = workingClaims(state, input.allowedIDs);
    // When every source is allowed, the state is used directly instead of being copied; the empty
    // scoped state is then never read.
    const bool everySourceAllowed = std::ranges::all_of(
        state.sources, [&](const Source& source) { return input.allowedIDs.contains(source.id); });
    const OpportunityState scoped
        = everySourceAllowed ? OpportunityState {} : scopedState(state, input.allowedIDs);
    const OpportunityState& visible = everySourceAllowed ? state : scoped;
    payload["coverage"] = coverageSummary(visible);

    if (profile == ReasoningProfile::full || profile == ReasoningProfile::plan) {
        if (input.consultantProfile) {
            // A profile that is empty after sanitizing is left out of the payload.
            std::string cleaned = ConsultantProfile::sanitized(*input.consultantProfile);
            if (!cleaned.empty())
                payload["consultantProfile"] = std::move(cleaned);
        }
    }

    Json schema = responseSchema(profile);
    std::string instructions;
    if (profile == ReasoningProfile::live || profile == ReasoningProfile::plan) {
        payload["recentTranscript"] = recentTranscript(visible, input.window);
        payload["sources"] = compactSources(input.window.sources);
        payload["recentlyShown"]
            = lastElements(input.recentlyShown, CoachRequest::maxRecentlyShown);
        if (profile == ReasoningProfile::live) {
            instructions = liveInstructions();
        } else {
            // A current call plan is sent in preference to the previous notes; the notes go only
            // when there is no current plan.
            if (const std::optional<CallPlan> plan = currentCallPlan(state))
                payload["previousPlan"] = planContext(*plan);
            else if (std::optional<Json> notes = previousNotesContext(input))
                payload["previousNotes"] = std::move(*notes);
            instructions = planInstructions();
        }
    } else {
        instructions = fullInstructions();
    }
    return CoachContract { .instructions = std::move(instructions),
        .context = writeJSON(payload),
        .schema = std::move(schema) };
}

} // namespace norvail
