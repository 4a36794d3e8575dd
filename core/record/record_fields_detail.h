/*
 * Pairs each stored type with its keys: every JSONFields specialization is a tuple of key strings
 * bound to member pointers. Both the generic coders (decodeFields, encodeFields) and the direct
 * readFields and writeFields take their keys from these tuples. Changing a key therefore changes
 * the generic and direct paths together, which keeps their bytes and errors in step. The record's
 * table names its parts by member (sources, proposals, cue, callPlan and the rest), and each part
 * has its own table below. The extern template lines at the end keep the larger parts' readers and
 * writers compiled once, in their coder files.
 */
#pragma once

#include "core/clock/clock.h"
#include "core/json/json_fields.h"
#include "core/record/call_notes_json.h"
#include "core/record/call_plan_json.h"
#include "core/record/call_session_json.h"
#include "core/record/claim_json.h"
#include "core/record/cue_json.h"
#include "core/record/discovery_record_json.h"
#include "core/record/insights_json.h"
#include "core/record/opportunity_state.h"
#include "core/record/prepare_brief_json.h"
#include "core/record/quick_pick_json.h"
#include "core/record/record_draft_json.h"
#include "core/record/record_field_key.h"
#include "core/record/shared_list_json.h"
#include "core/record/source_json.h"
#include "core/record/stage_decision_json.h"
#include "core/record/timing_sample_json.h"
#include "core/record/validation_record_json.h"

// The keys of the stored record and of every part it holds: the generic coders and the direct
// reader and writer of the record all read them from here. Seen only by the coders.
namespace norvail {

// The citation that every refs list below holds: the cited source's id, the revision cited and the
// quoted text. quotedProposal turns one of these into a claim whose text is this quote.
template <> struct JSONFields<SourceRef> {
    static constexpr auto fields = std::tuple {
        jsonField("id", &SourceRef::id),
        jsonField("revision", &SourceRef::revision),
        jsonField("quote", &SourceRef::quote),
    };
};

// Sources make up most of a long record. The direct writer reserves 4,096 bytes plus each text's
// size plus 320 per source, so sources of 1,000 and 500 bytes reserve 6,236. Adding many keys here
// only makes that estimate low, which costs a reallocation, not an error.
template <> struct JSONFields<Source> {
    static constexpr auto fields = std::tuple {
        jsonField("id", &Source::id),
        jsonField("opportunityID", &Source::opportunityID),
        jsonField("revision", &Source::revision),
        jsonField("text", &Source::text),
        jsonField("channel", &Source::channel),
        jsonField("finalized", &Source::finalized),
        jsonField("createdAt", &Source::createdAt),
        jsonField("captureStartUptime", &Source::captureStartUptime),
        jsonField("captureEndUptime", &Source::captureEndUptime),
        jsonField("sessionID", &Source::sessionID),
        jsonField("finalizedUptime", &Source::finalizedUptime),
        jsonField("speaker", &Source::speaker),
        jsonField("probableEcho", &Source::probableEcho),
        jsonField("origin", &Source::origin),
    };
};

// quotedProposal fills these with revision 1, unknown attribution, sufficient false and refs
// holding its one citation.
template <> struct JSONFields<Claim> {
    static constexpr auto fields = std::tuple {
        jsonField("id", &Claim::id),
        jsonField("revision", &Claim::revision),
        jsonField("checkpoint", &Claim::checkpoint),
        jsonField("text", &Claim::text),
        jsonField("refs", &Claim::refs),
        jsonField("attribution", &Claim::attribution),
        jsonField("sufficient", &Claim::sufficient),
    };
};

// quotedProposal copies the state's acceptedRevision and workingRevision into the two base keys.
// claim nests a whole Claim object under one key, and targetClaimID is left out when absent.
template <> struct JSONFields<Proposal> {
    static constexpr auto fields = std::tuple {
        jsonField("id", &Proposal::id),
        jsonField("revision", &Proposal::revision),
        jsonField("opportunityID", &Proposal::opportunityID),
        jsonField("generation", &Proposal::generation),
        jsonField("baseAcceptedRevision", &Proposal::baseAcceptedRevision),
        jsonField("baseWorkingRevision", &Proposal::baseWorkingRevision),
        jsonField("operation", &Proposal::operation),
        jsonField("claim", &Proposal::claim),
        jsonField("targetClaimID", &Proposal::targetClaimID),
    };
};

// A group is stored as an object with the single key "proposals", not as a bare list.
template <> struct JSONFields<ReviewGroup> {
    static constexpr auto fields = std::tuple {
        jsonField("proposals", &ReviewGroup::proposals),
    };
};

// One measured duration, stored as its metric and its seconds.
template <> struct JSONFields<TimingSample> {
    static constexpr auto fields = std::tuple {
        jsonField("metric", &TimingSample::metric),
        jsonField("seconds", &TimingSample::seconds),
    };
};

// The alias S only shortens the member pointers; it changes no key. The same holds for the other
// one-letter aliases below.
template <> struct JSONFields<CallSession> {
    using S = CallSession;
    static constexpr auto fields = std::tuple {
        jsonField("id", &S::id),
        jsonField("startedAt", &S::startedAt),
        jsonField("endedAt", &S::endedAt),
        jsonField("sourceDescription", &S::sourceDescription),
        jsonField("cloudEnabled", &S::cloudEnabled),
        jsonField("noticeConfirmed", &S::noticeConfirmed),
        jsonField("gapCount", &S::gapCount),
        jsonField("cutoffUptime", &S::cutoffUptime),
        jsonField("timing", &S::timing),
        jsonField("speakersDeclared", &S::speakersDeclared),
    };
};

// Cue, QuickPick and InsightBundle store the three capture-clock uptimes under the same key names:
// candidateReadyUptime, inputEndUptime and inputFinalizedUptime.
template <> struct JSONFields<Cue> {
    static constexpr auto fields = std::tuple {
        jsonField("id", &Cue::id),
        jsonField("checkpoint", &Cue::checkpoint),
        jsonField("text", &Cue::text),
        jsonField("why", &Cue::why),
        jsonField("refs", &Cue::refs),
        jsonField("generation", &Cue::generation),
        jsonField("workingRevision", &Cue::workingRevision),
        jsonField("expiresAt", &Cue::expiresAt),
        jsonField("lifecycle", &Cue::lifecycle),
        jsonField("deduplicationKey", &Cue::deduplicationKey),
        jsonField("manual", &Cue::manual),
        jsonField("keptCount", &Cue::keptCount),
        jsonField("inputEndUptime", &Cue::inputEndUptime),
        jsonField("candidateReadyUptime", &Cue::candidateReadyUptime),
        jsonField("inputFinalizedUptime", &Cue::inputFinalizedUptime),
        jsonField("origin", &Cue::origin),
    };
};

// The keys of a stage decision: the stage, the claim ids, the rubric id and version, the reason
// and the date.
template <> struct JSONFields<StageDecision> {
    using S = StageDecision;
    static constexpr auto fields = std::tuple {
        jsonField("stage", &S::stage),
        jsonField("claimIDs", &S::claimIDs),
        jsonField("rubricID", &S::rubricID),
        jsonField("rubricVersion", &S::rubricVersion),
        jsonField("reason", &S::reason),
        jsonField("date", &S::date),
    };
};

// The named entries use RecordFieldKey constants instead of literals. This makes each entry's
// stored key the same text that fieldRefs files its citations under, so renaming a constant
// renames both. "owner" is also what recordKey returns for a draft's outcomeOwner.
template <> struct JSONFields<ValidationRecord> {
    using V = ValidationRecord;
    static constexpr auto fields = std::tuple {
        jsonField(RecordFieldKey::scope, &V::scope),
        jsonField(RecordFieldKey::permittedInputs, &V::permittedInputs),
        jsonField(RecordFieldKey::owner, &V::owner),
        jsonField(RecordFieldKey::reviewer, &V::reviewer),
        jsonField(RecordFieldKey::successCriteria, &V::successCriteria),
        jsonField(RecordFieldKey::agreedActivity, &V::agreedActivity),
        jsonField(RecordFieldKey::findings, &V::findings),
        jsonField(RecordFieldKey::limitations, &V::limitations),
        jsonField(RecordFieldKey::deliveryScope, &V::deliveryScope),
        jsonField(RecordFieldKey::commercialBasis, &V::commercialBasis),
        jsonField(RecordFieldKey::responsibilities, &V::responsibilities),
        jsonField(RecordFieldKey::approvalPath, &V::approvalPath),
        jsonField("sourceRefs", &V::sourceRefs),
        jsonField("reviewedAt", &V::reviewedAt),
        jsonField("fieldRefs", &V::fieldRefs),
    };
};

// Unlike DraftPerson, this type carries an id and an access entry next to name and role.
template <> struct JSONFields<Stakeholder> {
    static constexpr auto fields = std::tuple {
        jsonField("id", &Stakeholder::id),
        jsonField("name", &Stakeholder::name),
        jsonField("role", &Stakeholder::role),
        jsonField("access", &Stakeholder::access),
    };
};

// The fieldRefs key of a next step is built from its id: RecordFieldKey::nextStep("n2") gives
// "nextSteps.n2". DraftNextStep shares the purpose, owner, agreement and originalDate keys, but
// has no id or prerequisites.
template <> struct JSONFields<NextStep> {
    static constexpr auto fields = std::tuple {
        jsonField("id", &NextStep::id),
        jsonField("purpose", &NextStep::purpose),
        jsonField("owner", &NextStep::owner),
        jsonField("agreement", &NextStep::agreement),
        jsonField("originalDate", &NextStep::originalDate),
        jsonField("prerequisites", &NextStep::prerequisites),
    };
};

// RecordFieldKey::openQuestion("q1") gives "openQuestions.q1", the fieldRefs key of the entry with
// id "q1".
template <> struct JSONFields<OpenQuestion> {
    static constexpr auto fields = std::tuple {
        jsonField("id", &OpenQuestion::id),
        jsonField("text", &OpenQuestion::text),
    };
};

// The three list keys match the prefixes RecordFieldKey builds for list entries: "people.",
// "nextSteps." and "openQuestions.". The single entries use the RecordFieldKey constants that
// recordKey returns for the useCase, aiRole, humanReview and valueHypothesis draft fields.
template <> struct JSONFields<DiscoveryRecord> {
    using D = DiscoveryRecord;
    static constexpr auto fields = std::tuple {
        jsonField("people", &D::people),
        jsonField("nextSteps", &D::nextSteps),
        jsonField(RecordFieldKey::useCase, &D::useCase),
        jsonField(RecordFieldKey::aiRole, &D::aiRole),
        jsonField(RecordFieldKey::humanReview, &D::humanReview),
        jsonField(RecordFieldKey::valueHypothesis, &D::valueHypothesis),
        jsonField(RecordFieldKey::assumptions, &D::assumptions),
        jsonField(RecordFieldKey::solutionSurface, &D::solutionSurface),
        jsonField(RecordFieldKey::operatingRequirements, &D::operatingRequirements),
        jsonField("sourceRefs", &D::sourceRefs),
        jsonField("disposition", &D::disposition),
        jsonField("reviewedAt", &D::reviewedAt),
        jsonField("fieldRefs", &D::fieldRefs),
        jsonField("openQuestions", &D::openQuestions),
    };
};

// OpeningQuestion::question fills these four from its checkpoint, text, refs and learns, with
// learns going under why. QuickPick stores an optional one of these under "question".
template <> struct JSONFields<ModelQuestion> {
    static constexpr auto fields = std::tuple {
        jsonField("checkpoint", &ModelQuestion::checkpoint),
        jsonField("text", &ModelQuestion::text),
        jsonField("refs", &ModelQuestion::refs),
        jsonField("why", &ModelQuestion::why),
    };
};

// The keys of one recommendation, with refs citing its sources like the other parts.
template <> struct JSONFields<Recommendation> {
    using R = Recommendation;
    static constexpr auto fields = std::tuple {
        jsonField("id", &R::id),
        jsonField("title", &R::title),
        jsonField("approach", &R::approach),
        jsonField("humanReview", &R::humanReview),
        jsonField("valueHypothesis", &R::valueHypothesis),
        jsonField("validation", &R::validation),
        jsonField("alternatives", &R::alternatives),
        jsonField("refs", &R::refs),
    };
};

// Stores opportunityID, generation and workingRevision alongside the question, the recommendations
// and the capture-clock uptimes.
template <> struct JSONFields<InsightBundle> {
    using B = InsightBundle;
    static constexpr auto fields = std::tuple {
        jsonField("opportunityID", &B::opportunityID),
        jsonField("generation", &B::generation),
        jsonField("workingRevision", &B::workingRevision),
        jsonField("question", &B::question),
        jsonField("recommendations", &B::recommendations),
        jsonField("createdAt", &B::createdAt),
        jsonField("candidateReadyUptime", &B::candidateReadyUptime),
        jsonField("inputEndUptime", &B::inputEndUptime),
        jsonField("inputFinalizedUptime", &B::inputFinalizedUptime),
    };
};

// Each nested CallPlan part needs its own table. Fact, Problem, Interest and Fit each carry refs
// for the sources behind them.
template <> struct JSONFields<CallPlan::Fact> {
    static constexpr auto fields = std::tuple {
        jsonField("text", &CallPlan::Fact::text),
        jsonField("refs", &CallPlan::Fact::refs),
    };
};

template <> struct JSONFields<CallPlan::Problem> {
    using P = CallPlan::Problem;
    static constexpr auto fields = std::tuple {
        jsonField("suspected", &P::suspected),
        jsonField("confirmed", &P::confirmed),
        jsonField("refs", &P::refs),
    };
};

template <> struct JSONFields<CallPlan::Interest> {
    using I = CallPlan::Interest;
    static constexpr auto fields = std::tuple {
        jsonField("level", &I::level),
        jsonField("signals", &I::signals),
        jsonField("refs", &I::refs),
    };
};

// The verdict with its matches and gaps, plus refs like the other plan parts.
template <> struct JSONFields<CallPlan::Fit> {
    using F = CallPlan::Fit;
    static constexpr auto fields = std::tuple {
        jsonField("verdict", &F::verdict),
        jsonField("matches", &F::matches),
        jsonField("gaps", &F::gaps),
        jsonField("refs", &F::refs),
    };
};

// QuickPick::moveID names one of these moves by its id.
template <> struct JSONFields<PlanMove> {
    static constexpr auto fields = std::tuple {
        jsonField("id", &PlanMove::id),
        jsonField("checkpoint", &PlanMove::checkpoint),
        jsonField("text", &PlanMove::text),
        jsonField("why", &PlanMove::why),
        jsonField("useWhen", &PlanMove::useWhen),
        jsonField("refs", &PlanMove::refs),
    };
};

// Because the fallback is fresh, two reads of the same id-less text give different ids until the
// plan is written back. With no fallback given, a missing reviewedRefs reads as the member's empty
// value, as nameDigest does in the brief, instead of failing the document.
template <> struct JSONFields<CallPlan> {
    using P = CallPlan;
    // A plan stored before plans had ids reads with a fresh one.
    static constexpr auto fields = std::tuple {
        jsonFieldOr("id", &P::id, &randomUUIDString),
        jsonField("generation", &P::generation),
        jsonField("createdAt", &P::createdAt),
        jsonField("leadProfile", &P::leadProfile),
        jsonField("problem", &P::problem),
        jsonField("gaps", &P::gaps),
        jsonField("moves", &P::moves),
        jsonField("doNotAsk", &P::doNotAsk),
        jsonField("stage", &P::stage),
        jsonFieldOr("reviewedRefs", &P::reviewedRefs),
        jsonField("builtFromSpeechKey", &P::builtFromSpeechKey),
        jsonField("interest", &P::interest),
        jsonField("fit", &P::fit),
    };
};

// Shares leadProfile, problem, interest, fit, gaps and reviewedRefs with CallPlan's keys. Here,
// though, reviewedRefs is a plain jsonField, so strict decoding needs the key to be present.
template <> struct JSONFields<CallNotes> {
    using N = CallNotes;
    static constexpr auto fields = std::tuple {
        jsonField("sessionID", &N::sessionID),
        jsonField("updatedAt", &N::updatedAt),
        jsonField("leadProfile", &N::leadProfile),
        jsonField("problem", &N::problem),
        jsonField("interest", &N::interest),
        jsonField("fit", &N::fit),
        jsonField("gaps", &N::gaps),
        jsonField("reviewedRefs", &N::reviewedRefs),
    };
};

// Optional members are left out when absent. A pick that only keeps the cue on screen writes
// keepCueKey but no moveID or question, while planStale, a plain bool, is always written.
template <> struct JSONFields<QuickPick> {
    using Q = QuickPick;
    static constexpr auto fields = std::tuple {
        jsonField("generation", &Q::generation),
        jsonField("newestSourceKey", &Q::newestSourceKey),
        jsonField("planID", &Q::planID),
        jsonField("rewordDropped", &Q::rewordDropped),
        jsonField("keepCueKey", &Q::keepCueKey),
        jsonField("moveID", &Q::moveID),
        jsonField("question", &Q::question),
        jsonField("deduplicationKey", &Q::deduplicationKey),
        jsonField("planStale", &Q::planStale),
        jsonField("retireCueKey", &Q::retireCueKey),
        jsonField("candidateReadyUptime", &Q::candidateReadyUptime),
        jsonField("inputEndUptime", &Q::inputEndUptime),
        jsonField("inputFinalizedUptime", &Q::inputFinalizedUptime),
    };
};

// A person in a draft has only a name and a role.
template <> struct JSONFields<DraftPerson> {
    static constexpr auto fields = std::tuple {
        jsonField("name", &DraftPerson::name),
        jsonField("role", &DraftPerson::role),
    };
};

// owner and originalDate are plain strings, so they are written even when empty, which is how a
// draft marks a value as not said.
template <> struct JSONFields<DraftNextStep> {
    using S = DraftNextStep;
    static constexpr auto fields = std::tuple {
        jsonField("purpose", &S::purpose),
        jsonField("owner", &S::owner),
        jsonField("agreement", &S::agreement),
        jsonField("originalDate", &S::originalDate),
    };
};

// Enumerations are written as their raw values from rawValueTable. An open question converted from
// a scope item stores "field": "openQuestion", "convertedFrom": "scope" and "status": "pending".
// person, nextStep, convertedFrom and downgraded are left out when absent.
template <> struct JSONFields<DraftItem> {
    static constexpr auto fields = std::tuple {
        jsonField("id", &DraftItem::id),
        jsonField("field", &DraftItem::field),
        jsonField("text", &DraftItem::text),
        jsonField("refs", &DraftItem::refs),
        jsonField("person", &DraftItem::person),
        jsonField("nextStep", &DraftItem::nextStep),
        jsonField("convertedFrom", &DraftItem::convertedFrom),
        jsonField("downgraded", &DraftItem::downgraded),
        jsonField("status", &DraftItem::status),
    };
};

// sourceKeys is a list of "id@revision" texts, and droppedCount is a 64-bit integer.
template <> struct JSONFields<RecordDraft> {
    using D = RecordDraft;
    static constexpr auto fields = std::tuple {
        jsonField("id", &D::id),
        jsonField("opportunityID", &D::opportunityID),
        jsonField("sessionID", &D::sessionID),
        jsonField("sourceKeys", &D::sourceKeys),
        jsonField("createdAt", &D::createdAt),
        jsonField("items", &D::items),
        jsonField("droppedCount", &D::droppedCount),
    };
};

// learns is stored under its own key, not under why; question() renames it only in memory.
template <> struct JSONFields<OpeningQuestion> {
    using Q = OpeningQuestion;
    static constexpr auto fields = std::tuple {
        jsonField("id", &Q::id),
        jsonField("checkpoint", &Q::checkpoint),
        jsonField("text", &Q::text),
        jsonField("learns", &Q::learns),
        jsonField("refs", &Q::refs),
    };
};

// LikelyFit::unknown() writes the raw value of the unknown verdict and an empty text.
template <> struct JSONFields<LikelyFit> {
    static constexpr auto fields = std::tuple {
        jsonField("verdict", &LikelyFit::verdict),
        jsonField("text", &LikelyFit::text),
    };
};

// Digests are stored as the exact hexadecimal texts they are compared as. nameDigest uses the
// fallback form, so older briefs without it still read. profileDigest is optional and left out
// when no profile was sent.
template <> struct JSONFields<PrepareBrief> {
    using B = PrepareBrief;
    static constexpr auto fields = std::tuple {
        jsonField("id", &B::id),
        jsonField("opportunityID", &B::opportunityID),
        jsonField("sourceKeys", &B::sourceKeys),
        jsonField("createdAt", &B::createdAt),
        jsonField("questions", &B::questions),
        jsonField("likelyFit", &B::likelyFit),
        jsonField("watchFor", &B::watchFor),
        jsonField("droppedCount", &B::droppedCount),
        jsonFieldOr("nameDigest", &B::nameDigest),
        jsonField("profileDigest", &B::profileDigest),
    };
};

// The record's own table, whose keys nest the part tables above. No extern line covers it:
// opportunity_state_reader.cpp instantiates readFields<OpportunityState> where it calls it.
// Source, Claim, Proposal and SourceRef have no extern lines either, so their readers are
// instantiated inline within the record's.
template <> struct JSONFields<OpportunityState> {
    using S = OpportunityState;
    static constexpr auto fields = std::tuple {
        jsonField("schemaVersion", &S::schemaVersion),
        jsonField("id", &S::id),
        jsonField("company", &S::company),
        jsonField("title", &S::title),
        jsonField("language", &S::language),
        jsonField("isDemo", &S::isDemo),
        jsonField("sources", &S::sources),
        jsonField("accepted", &S::accepted),
        jsonField("supersededClaimIDs", &S::supersededClaimIDs),
        jsonField("proposals", &S::proposals),
        jsonField("rejectedProposalIDs", &S::rejectedProposalIDs),
        jsonField("acceptedProposalIDs", &S::acceptedProposalIDs),
        jsonField("acceptedRevision", &S::acceptedRevision),
        jsonField("workingRevision", &S::workingRevision),
        jsonField("generation", &S::generation),
        jsonField("mode", &S::mode),
        jsonField("phase", &S::phase),
        jsonField("activity", &S::activity),
        jsonField("quietCoaching", &S::quietCoaching),
        jsonField("cue", &S::cue),
        jsonField("retiredCueKeys", &S::retiredCueKeys),
        jsonField("decisions", &S::decisions),
        jsonField("validation", &S::validation),
        jsonField("deleted", &S::deleted),
        jsonField("appliedInputIDs", &S::appliedInputIDs),
        jsonField("profile", &S::profile),
        jsonField("importedBriefs", &S::importedBriefs),
        jsonField("discovery", &S::discovery),
        jsonField("insights", &S::insights),
        jsonField("analyzedKeys", &S::analyzedKeys),
        jsonField("sessions", &S::sessions),
        jsonField("questionHistory", &S::questionHistory),
        jsonField("withdrawnPremiseRefs", &S::withdrawnPremiseRefs),
        jsonField("callPlan", &S::callPlan),
        jsonField("quickPick", &S::quickPick),
        jsonField("callNotes", &S::callNotes),
        jsonField("recordDraft", &S::recordDraft),
        jsonField("prepareBrief", &S::prepareBrief),
    };
};

// The direct readers and writers of the parts the record holds are compiled once, with each part's
// coder, and called from the record's own: the record's reader and writer then stay small enough
// for the compiler to keep their per-source work inline.
extern template Cue readFields<Cue>(JSONScanner&);
// Each extern pair suppresses implicit instantiation in every file that includes this header.
// Exactly one file must hold the matching explicit instantiation, or those calls do not link.
extern template void writeFields<Cue>(JSONWriter&, const Cue&);
extern template StageDecision readFields<StageDecision>(JSONScanner&);
extern template void writeFields<StageDecision>(JSONWriter&, const StageDecision&);
extern template ValidationRecord readFields<ValidationRecord>(JSONScanner&);
extern template void writeFields<ValidationRecord>(JSONWriter&, const ValidationRecord&);
extern template DiscoveryRecord readFields<DiscoveryRecord>(JSONScanner&);
extern template void writeFields<DiscoveryRecord>(JSONWriter&, const DiscoveryRecord&);
extern template InsightBundle readFields<InsightBundle>(JSONScanner&);
extern template void writeFields<InsightBundle>(JSONWriter&, const InsightBundle&);
extern template CallSession readFields<CallSession>(JSONScanner&);
extern template void writeFields<CallSession>(JSONWriter&, const CallSession&);
extern template CallPlan readFields<CallPlan>(JSONScanner&);
extern template void writeFields<CallPlan>(JSONWriter&, const CallPlan&);
// The matching definitions are the explicit instantiations in quick_pick_json.cpp.
extern template QuickPick readFields<QuickPick>(JSONScanner&);
extern template void writeFields<QuickPick>(JSONWriter&, const QuickPick&);
extern template CallNotes readFields<CallNotes>(JSONScanner&);
extern template void writeFields<CallNotes>(JSONWriter&, const CallNotes&);
// The matching definitions are the explicit instantiations in record_draft_json.cpp.
extern template RecordDraft readFields<RecordDraft>(JSONScanner&);
extern template void writeFields<RecordDraft>(JSONWriter&, const RecordDraft&);
// The matching definitions are the explicit instantiations in prepare_brief_json.cpp.
extern template PrepareBrief readFields<PrepareBrief>(JSONScanner&);
extern template void writeFields<PrepareBrief>(JSONWriter&, const PrepareBrief&);

} // namespace norvail
