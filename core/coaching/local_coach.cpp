/*
 * Chooses the next question the coach offers on its own. candidate passes the opportunity's gate,
 * then gives way to a local rule's cue. Unless the request is explicit, it next gives way to the
 * hand-off and duration follow-ups, and to a hold-back while the open call waits. Otherwise it
 * computes draft coverage once for all six checkpoints and builds a try order: disputed
 * checkpoints, then the focus or the newest partial proposal's checkpoint, then every checkpoint.
 * It returns the fixed question of the first entry that is not sufficient and whose key is not
 * retired.
 */
#include "core/coaching/local_coach.h"

#include "core/coaching/follow_up_cues.h"
#include "core/coaching/local_cue.h"
#include "core/coaching/local_rules.h"
#include "core/json/json_coding.h"
#include "core/review/coverage.h"
#include "core/review/current_record.h"
#include "core/text/text.h"

#include <algorithm>
#include <array>
#include <string>
#include <utility>
#include <vector>

namespace norvail::LocalCoach {

namespace {

// Two questions per checkpoint: one for a checkpoint with no coverage, one for a checkpoint that
// is partly covered.
struct FallbackQuestions {
    LocalizedQuestion missing;
    LocalizedQuestion partial;
};

// By checkpoint, in checkpoint order.
constexpr std::array<FallbackQuestions, 6> fallbackQuestions = { {
    { { "Could you walk me through how that work happens today?",
          "¿Me cuentas cómo hacen ese trabajo hoy, paso a paso?" },
        { "Where does the handoff happen between the people doing that work?",
            "¿Dónde ocurre el traspaso entre las personas que hacen ese trabajo?" } },
    { { "Where does it usually get stuck, and what happens next?",
          "¿En qué parte suele atascarse y qué pasa después?" },
        { "Could you give me a recent example of that friction?",
            "¿Me das un ejemplo reciente de esa dificultad?" } },
    { { "Who could help us validate that part of the workflow?",
          "¿Quién podría ayudarnos a validar esa parte del proceso?" },
        { "Who else could help us verify the outcome?",
            "¿Quién más podría ayudarnos a verificar el resultado?" } },
    { { "Which part would be useful to assist, and who would review the result?",
          "¿Qué parte sería útil asistir y quién revisaría el resultado?" },
        { "What would a person need to review before using the result?",
            "¿Qué necesitaría revisar una persona antes de usar el resultado?" } },
    { { "If that improved, what would change for your team?",
          "Si eso mejorara, ¿qué cambiaría para tu equipo?" },
        { "How would you notice an improvement in that work?",
            "¿Cómo notarían una mejora en ese trabajo?" } },
    { { "What concrete next step could we agree on to validate this?",
          "¿Qué paso concreto podríamos acordar para validar esto?" },
        { "Could we confirm who would do what, and for what purpose?",
            "¿Podemos confirmar quién haría qué y con qué propósito?" } },
} };

// Used for every disputed checkpoint in place of that checkpoint's own pair.
constexpr LocalizedQuestion disputedQuestion {
    "Could we clarify the two accounts before moving on?",
    "¿Podemos aclarar las dos versiones antes de seguir?"
};

// Indexing fallbackQuestions and the coverage arrays by underlying value requires every
// checkpoint's value to lie in 0 to 5.
constexpr std::array<Checkpoint, 6> checkpointOrder = { Checkpoint::workflow, Checkpoint::pain,
    Checkpoint::ownership, Checkpoint::assistance, Checkpoint::importance, Checkpoint::commitment };

} // namespace

// Missing and partial coverage pick the checkpoint's own question, disputed picks the shared one,
// and sufficient gives an empty view, which candidate never asks for.
static std::string_view fallbackText(Checkpoint checkpoint, Coverage coverage, Language language)
{
    const FallbackQuestions& questions
        = fallbackQuestions[static_cast<std::size_t>(std::to_underlying(checkpoint))];
    switch (coverage) {
    case Coverage::missing:
        return questions.missing.in(language);
    case Coverage::partial:
        return questions.partial.in(language);
    case Coverage::disputed:
        return disputedQuestion.in(language);
    case Coverage::sufficient:
        break;
    }
    return {};
}

// The title stays English in both languages; the Spanish sentence follows it without a space.
static std::string fallbackWhy(Checkpoint checkpoint, Language language)
{
    // For a title T, Spanish reads "T: todavía falta…" and English reads "T still needs…".
    if (language == Language::spanish)
        return std::string(title(checkpoint))
            + ": todavía falta evidencia suficiente. Aclara el trabajo antes de recomendar una "
              "solución.";
    return std::string(title(checkpoint))
        + " still needs supporting evidence. Clarify the work before recommending a solution.";
}

// Once the open call has a line, the fallback waits: after a question (it waits for its
// answer), in cloud mode (the cloud asks), and while the draft record holds no claim yet.
static bool holdsBackDuringCall(const OpportunityState& state, const CurrentRecord& record)
{
    // With no session, or with the last session ended, there is no open call to wait on.
    if (!state.sessions || state.sessions->empty() || state.sessions->back().endedAt)
        return false;
    const std::string& callID = state.sessions->back().id;
    const Source* newest = nullptr;
    // Walks sources newest first for the call's newest finalized non-echo line whose id the latest
    // index maps to this very element, so superseded revisions are passed over.
    for (auto it = state.sources.rbegin(); it != state.sources.rend(); ++it) {
        if (it->finalized && !it->isProbableEcho() && it->sessionID == callID
            && record.latest().find(it->id) == &*it) {
            newest = &*it;
            break;
        }
    }
    // An open call that has no such line yet does not hold the fallback back.
    if (newest == nullptr)
        return false;
    // Trimming keeps trailing spaces from hiding a final "?"; a Spanish question is also caught by
    // its opening "¿".
    const std::string text = trimmed(newest->text);
    return text.ends_with("?") || text.starts_with("¿") || state.mode == ProcessingMode::cloud
        || record.draftClaims().empty();
}

std::optional<Cue> candidate(const CurrentRecord& record, std::optional<Checkpoint> focus,
    bool explicitRequest, Date now, IdentifierSource& ids)
{
    const OpportunityState& state = record.state();
    if (state.phase != ProcessingPhase::active || state.deleted || state.quietCoaching
        || state.activity != Activity::quiet)
        return std::nullopt;
    // modelLeads is false here, so every rule may fire, not only the human-review one.
    if (std::optional<Cue> rule = LocalRules::candidate(record, now, /*modelLeads=*/false, ids))
        return rule;
    // An explicit request skips the follow-ups and the hold-back, so a fixed question comes even
    // mid-call.
    if (!explicitRequest) {
        if (std::optional<Cue> handoff = LocalRules::handoffCandidate(record, now, ids))
            return handoff;
        if (std::optional<Cue> duration = LocalRules::durationEstimateCandidate(record, now, ids))
            return duration;
        if (holdsBackDuringCall(state, record))
            return std::nullopt;
    }

    // Each checkpoint's draft coverage is computed once and reused by the ordering and the loop
    // below.
    std::array<Coverage, 6> coverages {};
    for (const Checkpoint checkpoint : checkpointOrder)
        coverages[static_cast<std::size_t>(std::to_underlying(checkpoint))]
            = coverage(record, checkpoint, CountedClaims::draft);
    auto coverageOf = [&](Checkpoint checkpoint) {
        return coverages[static_cast<std::size_t>(std::to_underlying(checkpoint))];
    };

    std::vector<Checkpoint> order;
    for (const Checkpoint checkpoint : checkpointOrder) {
        if (coverageOf(checkpoint) == Coverage::disputed)
            order.push_back(checkpoint);
    }
    if (focus) {
        order.push_back(*focus);
    } else {
        // The last element of currentProposals counts as newest; proposals whose checkpoint is
        // missing, disputed or sufficient are passed over.
        const auto& proposals = record.currentProposals();
        const auto newestPartial
            = std::find_if(proposals.rbegin(), proposals.rend(), [&](const Proposal* proposal) {
                  return coverageOf(proposal->claim.checkpoint) == Coverage::partial;
              });
        if (newestPartial != proposals.rend())
            order.push_back((*newestPartial)->claim.checkpoint);
    }
    for (const Checkpoint checkpoint : checkpointOrder)
        order.push_back(checkpoint); // a repeat changes nothing: its first place was tried first

    // Example: workflow is sufficient, pain is missing with its key retired, and ownership is
    // partial, so the ownership partial question is returned.
    for (const Checkpoint checkpoint : order) {
        const Coverage covered = coverageOf(checkpoint);
        if (covered == Coverage::sufficient)
            continue;
        // The key carries the coverage, so retiring a checkpoint's missing question still lets its
        // partial or disputed question appear later.
        std::string key
            = "local-" + std::string(rawValue(checkpoint)) + "-" + std::string(rawValue(covered));
        if (state.retiredCueKeys.contains(key))
            continue;
        return makeOfferedCue(state, now, ids, checkpoint,
            std::string(fallbackText(checkpoint, covered, state.language)),
            fallbackWhy(checkpoint, state.language), {}, std::move(key));
    }
    // Reached when every checkpoint is sufficient or every remaining key is retired.
    return std::nullopt;
}

std::optional<Cue> candidate(const OpportunityState& state, std::optional<Checkpoint> focus,
    bool explicitRequest, Date now, IdentifierSource& ids)
{
    // Wraps the state in a temporary CurrentRecord for this one call.
    return candidate(CurrentRecord(state), focus, explicitRequest, now, ids);
}

} // namespace norvail::LocalCoach
