#pragma once

#include "core/record/claim.h"
#include "core/record/discovery_record.h"
#include "core/record/enumerations.h"
#include "core/record/opportunity_state.h"
#include "core/record/source.h"
#include "core/record/validation_record.h"

#include <map>
#include <optional>
#include <vector>

namespace norvail {

// Who a brief is written for: the consultant's own team, or the customer.
enum class BriefAudience { internal, customer };

} // namespace norvail

// What a brief may carry: only what the consultant confirmed. The Markdown and JSON briefs are
// both written from one `BriefContent`, so the two forms of one state and variant always agree.
namespace norvail::BriefFormat {

struct BriefContent {
    bool customerFacing = false;
    // The audience view: the state itself (internal), or a copy whose accepted claims are only
    // the current ones the lead said or a record shows, with no profile values (customer).
    OpportunityState view;
    // The view's current accepted claims, in stored order.
    std::vector<Claim> claims;
    // Coverage of each checkpoint from accepted claims only.
    std::map<Checkpoint, Coverage> coverage;
    // The stage of the last decision, lead without one.
    Stage stage = Stage::lead;
    bool stageNeedsReview = false;
    std::optional<DiscoveryRecord> discovery;
    std::optional<ValidationRecord> validation;
    // The citations the brief lists as its sources: de-duplicated, sorted by id, revision, quote.
    std::vector<SourceRef> references;
    // The view's latest source revisions, in stored order.
    std::vector<Source> latestSources;

    friend bool operator==(const BriefContent&, const BriefContent&) = default;
};

// Chooses the content of one variant of the brief of `state`. Never fails; reads only.
[[nodiscard]] BriefContent briefContent(const OpportunityState& state, BriefAudience audience);

// The union of the claims' citations and the reviewed records' record-level and per-entry
// citations, without duplicates (same id, revision and quote), sorted by source id, then
// revision, then quote in byte order.
[[nodiscard]] std::vector<SourceRef> reviewedRefs(const std::vector<Claim>& claims,
    const std::optional<DiscoveryRecord>& discovery,
    const std::optional<ValidationRecord>& validation);

} // namespace norvail::BriefFormat
