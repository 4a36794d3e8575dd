#pragma once

#include "core/clock/clock.h"
#include "core/coaching_request/request_limits.h"
#include "core/provider/ai_provider.h"
#include "core/provider/usage_policy.h"
#include "core/record/opportunity_state.h"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

// What a record-draft request may use and send, what it may cost, when the after-call page offers
// one, and every text the request shows. The request and the page share these so they agree.
namespace norvail {

// A draft request carries at most `draftRequestByteLimit` bytes and reserves this many output
// tokens.
inline constexpr std::int64_t draftOutputTokenLimit = 8'192;

// What a record draft may be offered for the newest call.
enum class DraftOffer { none, retry, manual };

// Everything one record-draft request may use, fixed when the request is decided.
struct DraftScope {
    std::string opportunityID;
    std::string sessionID;
    std::set<std::string> allowedIDs;
    AIProvider provider = AIProvider::gemini;
    std::string model;
    std::string workspaceID;
    std::string consultantProfile;

    friend bool operator==(const DraftScope&, const DraftScope&) = default;
};

// What a request for a scope would send, for the confirmation sheet.
struct DraftPreview {
    std::int64_t transcriptLines = 0;
    bool includesProfile = false;
    // Nothing when the rates are not confirmed for the scope's provider and model.
    std::optional<double> maxReservation;

    friend bool operator==(const DraftPreview&, const DraftPreview&) = default;
};

// The draft request's own record of its last attempt, which `offer` reads.
struct DraftAttempt {
    bool busy = false;
    bool failed = false;
    std::optional<std::string> attemptedSessionID;
    std::optional<DraftScope> lastScope;
};

namespace DraftRequest {

// The most one draft request may be charged, in US dollars: (input rate × 84,000 + output
// rate × 8,192) / 1,000,000.
[[nodiscard]] double maxReservation(const UsagePolicy& policy) noexcept;

// Counts the latest finalized, non-echo microphone and meeting lines of the scope's call whose
// ids the scope allows (none for an empty set); the profile goes along when it is not empty
// once cleaned; the reservation only with rates confirmed for the scope's provider and model.
[[nodiscard]] DraftPreview preview(
    const DraftScope& scope, const OpportunityState& state, const UsagePolicy& pricing, Date asOf);
// The same over the state's latest sources already listed (`latestSources(state)`).
[[nodiscard]] DraftPreview preview(const DraftScope& scope, const std::vector<Source>& latest,
    const UsagePolicy& pricing, Date asOf);

// The stored draft (current or not) has an item the consultant already approved or dismissed.
[[nodiscard]] bool replacesDecided(const OpportunityState& state);

// Which draft action the after-call page offers for the newest call. `idle` is false while the
// model is not ready, a call is engaged, cloud work runs or an evaluation runs.
[[nodiscard]] DraftOffer offer(
    const OpportunityState& state, bool idle, const DraftAttempt& attempt);

} // namespace DraftRequest

// "Drafting your record from the call with Gemini…".
[[nodiscard]] std::string draftProgressText(AIProvider provider);
// "Draft ready · 3 items to review · 3 left out because their quotes did not check out", or the
// text for a draft with nothing left to cite.
[[nodiscard]] std::string draftResultText(std::int64_t kept, std::int64_t leftOut);
// The same line as the consultant works through a stored draft: the items still pending, and
// "Draft reviewed · 1 left out because their quotes did not check out" once none is.
[[nodiscard]] std::string draftReviewText(std::int64_t pending, std::int64_t leftOut);
[[nodiscard]] std::string draftRatesText(AIProvider provider, std::string_view model);
[[nodiscard]] std::string draftKeyText(AIProvider provider);
// The reservation was refused; the amount is rounded up to the cent.
[[nodiscard]] std::string draftBudgetText(double maxReservation);
[[nodiscard]] std::string draftContextTooLargeText(AIProvider provider);
[[nodiscard]] std::string draftOtherFailureText(std::string_view safeFailure);

inline constexpr std::string_view draftNotDraftableText
    = "This call can no longer be drafted: it is not the newest ended cloud call, or processing "
      "changed since.";
inline constexpr std::string_view draftStorageText
    = "Norvail could not read or write its usage file, so no draft request was sent. Spending "
      "limits need that file. Check the Norvail folder in ~/.local/share, then Draft again.";
inline constexpr std::string_view draftNoInputText
    = "Norvail could not build a draft for this call: it has no finalized speech to draft from, "
      "or the request would be too large.";
inline constexpr std::string_view draftChangedText
    = "The call changed while drafting, so the draft was not added. Draft again if you still "
      "want one.";
inline constexpr std::string_view draftTimedOutText
    = "The draft request timed out after 60 seconds. Nothing was added. Draft again when you are "
      "ready.";
inline constexpr std::string_view draftStoppedText
    = "Drafting stopped before it finished. Nothing was added.";

} // namespace norvail
