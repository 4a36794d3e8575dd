#include "core/record/opportunity_state_json.h"

#include "core/record/call_notes_json.h"
#include "core/record/call_plan_json.h"
#include "core/record/call_session_json.h"
#include "core/record/claim_json.h"
#include "core/record/cue_json.h"
#include "core/record/discovery_record_json.h"
#include "core/record/insights_json.h"
#include "core/record/prepare_brief_json.h"
#include "core/record/quick_pick_json.h"
#include "core/record/record_draft_json.h"
#include "core/record/shared_list_json.h"
#include "core/record/source_json.h"
#include "core/record/stage_decision_json.h"
#include "core/record/validation_record_json.h"

namespace norvail {

OpportunityState JSONCoder<OpportunityState>::decode(const Json& value)
{
    using Texts = std::set<std::string>;
    using TextMap = std::map<std::string, std::string>;
    OpportunityState state;
    state.schemaVersion = field<std::int64_t>(value, "schemaVersion");
    state.id = field<std::string>(value, "id");
    state.company = field<std::string>(value, "company");
    state.title = field<std::string>(value, "title");
    state.language = field<Language>(value, "language");
    state.isDemo = field<bool>(value, "isDemo");
    state.sources = field<SharedList<Source>>(value, "sources");
    state.accepted = field<std::vector<Claim>>(value, "accepted");
    state.supersededClaimIDs = field<Texts>(value, "supersededClaimIDs");
    state.proposals = field<std::vector<Proposal>>(value, "proposals");
    state.rejectedProposalIDs = field<Texts>(value, "rejectedProposalIDs");
    state.acceptedProposalIDs = field<Texts>(value, "acceptedProposalIDs");
    state.acceptedRevision = field<std::int64_t>(value, "acceptedRevision");
    state.workingRevision = field<std::int64_t>(value, "workingRevision");
    state.generation = field<std::string>(value, "generation");
    state.mode = field<ProcessingMode>(value, "mode");
    state.phase = field<ProcessingPhase>(value, "phase");
    state.activity = field<Activity>(value, "activity");
    state.quietCoaching = field<bool>(value, "quietCoaching");
    state.cue = optionalField<Cue>(value, "cue");
    state.retiredCueKeys = field<Texts>(value, "retiredCueKeys");
    state.decisions = field<std::vector<StageDecision>>(value, "decisions");
    state.validation = field<ValidationRecord>(value, "validation");
    state.deleted = field<bool>(value, "deleted");
    state.appliedInputIDs = field<Texts>(value, "appliedInputIDs");
    state.profile = field<TextMap>(value, "profile");
    state.importedBriefs = field<TextMap>(value, "importedBriefs");
    state.discovery = optionalField<DiscoveryRecord>(value, "discovery");
    state.insights = optionalField<InsightBundle>(value, "insights");
    state.analyzedKeys = optionalField<Texts>(value, "analyzedKeys");
    state.sessions = optionalField<std::vector<CallSession>>(value, "sessions");
    state.questionHistory = optionalField<std::vector<Cue>>(value, "questionHistory");
    state.withdrawnPremiseRefs = optionalField<std::set<SourceRef>>(value, "withdrawnPremiseRefs");
    state.callPlan = optionalField<CallPlan>(value, "callPlan");
    state.quickPick = optionalField<QuickPick>(value, "quickPick");
    state.callNotes = optionalField<std::vector<CallNotes>>(value, "callNotes");
    state.recordDraft = optionalField<RecordDraft>(value, "recordDraft");
    state.prepareBrief = optionalField<PrepareBrief>(value, "prepareBrief");
    return state;
}

Json JSONCoder<OpportunityState>::encode(const OpportunityState& state)
{
    Json out = Json::object();
    put(out, "schemaVersion", state.schemaVersion);
    put(out, "id", state.id);
    put(out, "company", state.company);
    put(out, "title", state.title);
    put(out, "language", state.language);
    put(out, "isDemo", state.isDemo);
    put(out, "sources", state.sources);
    put(out, "accepted", state.accepted);
    put(out, "supersededClaimIDs", state.supersededClaimIDs);
    put(out, "proposals", state.proposals);
    put(out, "rejectedProposalIDs", state.rejectedProposalIDs);
    put(out, "acceptedProposalIDs", state.acceptedProposalIDs);
    put(out, "acceptedRevision", state.acceptedRevision);
    put(out, "workingRevision", state.workingRevision);
    put(out, "generation", state.generation);
    put(out, "mode", state.mode);
    put(out, "phase", state.phase);
    put(out, "activity", state.activity);
    put(out, "quietCoaching", state.quietCoaching);
    put(out, "cue", state.cue);
    put(out, "retiredCueKeys", state.retiredCueKeys);
    put(out, "decisions", state.decisions);
    put(out, "validation", state.validation);
    put(out, "deleted", state.deleted);
    put(out, "appliedInputIDs", state.appliedInputIDs);
    put(out, "profile", state.profile);
    put(out, "importedBriefs", state.importedBriefs);
    put(out, "discovery", state.discovery);
    put(out, "insights", state.insights);
    put(out, "analyzedKeys", state.analyzedKeys);
    put(out, "sessions", state.sessions);
    put(out, "questionHistory", state.questionHistory);
    put(out, "withdrawnPremiseRefs", state.withdrawnPremiseRefs);
    put(out, "callPlan", state.callPlan);
    put(out, "quickPick", state.quickPick);
    put(out, "callNotes", state.callNotes);
    put(out, "recordDraft", state.recordDraft);
    put(out, "prepareBrief", state.prepareBrief);
    return out;
}

} // namespace norvail
