#pragma once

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
#include "core/record/shared_list_json.h"
#include "core/record/source_json.h"
#include "core/record/stage_decision_json.h"
#include "core/record/validation_record_json.h"

// The keys of the stored record and of the parts it holds most of: the generic coders and the
// direct reader and writer of the record all read them from here. Seen only by the coders.
namespace norvail {

template <> struct JSONFields<SourceRef> {
    static constexpr auto fields = std::tuple {
        jsonField("id", &SourceRef::id),
        jsonField("revision", &SourceRef::revision),
        jsonField("quote", &SourceRef::quote),
    };
};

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

template <> struct JSONFields<ReviewGroup> {
    static constexpr auto fields = std::tuple {
        jsonField("proposals", &ReviewGroup::proposals),
    };
};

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

} // namespace norvail
