#pragma once

#include "core/clock/clock.h"
#include "core/record/call_notes.h"
#include "core/record/call_plan.h"
#include "core/record/call_session.h"
#include "core/record/claim.h"
#include "core/record/cue.h"
#include "core/record/discovery_record.h"
#include "core/record/enumerations.h"
#include "core/record/insights.h"
#include "core/record/prepare_brief.h"
#include "core/record/quick_pick.h"
#include "core/record/record_draft.h"
#include "core/record/shared_list.h"
#include "core/record/source.h"
#include "core/record/stage_decision.h"
#include "core/record/validation_record.h"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace norvail {

// The whole record of one opportunity, stored as one JSON document. A plain value: copies share
// nothing mutable (the sources are shared only until a copy writes them), and only the engine
// changes a live record (on a copy it swaps in). Nothing derived is stored; the queries compute
// current sources, coverage and eligibility on demand.
//
// An absent optional and an empty collection are different values; sets and maps compare
// regardless of insertion order, lists element by element.
struct OpportunityState {
    std::int64_t schemaVersion = 1;
    std::string id;
    std::string company;
    std::string title;
    Language language = Language::english;
    bool isDemo = false;
    // Every revision of every source, in the order added; a correction appends. Shared between
    // copies of the record, which every command makes, and copied only where one is written.
    SharedList<Source> sources;
    // Every accepted claim in order of acceptance, superseded ones included.
    std::vector<Claim> accepted;
    std::set<std::string> supersededClaimIDs;
    std::vector<Proposal> proposals;
    std::set<std::string> rejectedProposalIDs;
    std::set<std::string> acceptedProposalIDs;
    std::int64_t acceptedRevision = 0;
    std::int64_t workingRevision = 0;
    std::string generation;
    ProcessingMode mode = ProcessingMode::manual;
    ProcessingPhase phase = ProcessingPhase::stopped;
    Activity activity = Activity::quiet;
    bool quietCoaching = false;
    std::optional<Cue> cue;
    std::set<std::string> retiredCueKeys;
    // The last decision is the current stage.
    std::vector<StageDecision> decisions;
    ValidationRecord validation;
    bool deleted = false;
    // "id@revision" of every source revision cited by a proposal the engine took in.
    std::set<std::string> appliedInputIDs;
    std::map<std::string, std::string> profile;
    // "briefID@revision" → the full text of the imported brief.
    std::map<std::string, std::string> importedBriefs;
    std::optional<DiscoveryRecord> discovery;
    std::optional<InsightBundle> insights;
    std::optional<std::set<std::string>> analyzedKeys;
    std::optional<std::vector<CallSession>> sessions;
    // Asked cues, oldest first.
    std::optional<std::vector<Cue>> questionHistory;
    // Absent and empty are different values but every query reads them alike.
    std::optional<std::set<SourceRef>> withdrawnPremiseRefs;
    std::optional<CallPlan> callPlan;
    std::optional<QuickPick> quickPick;
    std::optional<std::vector<CallNotes>> callNotes;
    std::optional<RecordDraft> recordDraft;
    std::optional<PrepareBrief> prepareBrief;

    friend bool operator==(const OpportunityState&, const OpportunityState&) = default;
};

// A new record: schema 1, the given identity, every list, set and map empty, both revisions 0,
// a fresh generation from `ids`, mode manual, phase stopped, activity quiet, no cue, the empty
// validation record, and every optional document absent.
[[nodiscard]] OpportunityState makeOpportunityState(std::string id, std::string company,
    std::string title, Language language, bool isDemo, IdentifierSource& ids);

// The same with a random generation.
[[nodiscard]] OpportunityState makeOpportunityState(
    std::string id, std::string company, std::string title, Language language, bool isDemo);

} // namespace norvail
