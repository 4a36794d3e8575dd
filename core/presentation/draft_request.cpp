/*
 * Builds what a record-draft request shows before, during and after it runs. Both `preview`
 * overloads end in the one over a listed source vector; it counts the lines the scope allows,
 * checks whether the cleaned profile goes along, and attaches the maximum reservation only when
 * rates are confirmed. `offer` reads the page's idle flag and the request's own `DraftAttempt` and
 * chooses between no offer, a retry and a manual draft for the last session. The text functions
 * put provider names, counts and amounts into the messages.
 */
#include "core/presentation/draft_request.h"

#include "core/presentation/spending_rules.h"
#include "core/record/consultant_profile.h"
#include "core/review/draft_acceptance.h"
#include "core/review/latest_sources.h"
#include "core/review/record_draft_currency.h"

#include <algorithm>
#include <fmt/format.h>

namespace norvail {

namespace DraftRequest {

double maxReservation(const UsagePolicy& policy) noexcept
{
    // Uses the fixed byte and output-token limits, not the size of any particular request, so
    // under one policy every draft reserves the same amount.
    return reservationCost(policy, draftRequestByteLimit, draftOutputTokenLimit);
}

DraftPreview preview(
    const DraftScope& scope, const OpportunityState& state, const UsagePolicy& pricing, Date asOf)
{
    return preview(scope, latestSources(state), pricing, asOf);
}

DraftPreview preview(const DraftScope& scope, const std::vector<Source>& latest,
    const UsagePolicy& pricing, Date asOf)
{
    DraftPreview result;
    // An empty allowed set skips the loop, so the count stays 0 even when the call has finalized
    // lines. Otherwise a line counts only if it is finalized, not a probable echo, from the
    // scope's session and from the microphone or meeting channel.
    if (!scope.allowedIDs.empty())
        for (const Source& source : latest)
            if (scope.allowedIDs.contains(source.id) && source.sessionID == scope.sessionID
                && source.finalized && !source.isProbableEcho()
                && (source.channel == Channel::microphone || source.channel == Channel::meeting))
                ++result.transcriptLines;
    result.includesProfile = !ConsultantProfile::sanitized(scope.consultantProfile).empty();
    // With unconfirmed rates for this provider and model as of `asOf`, `maxReservation` stays
    // empty.
    if (isConfirmed(pricing, scope.model, scope.provider, asOf))
        result.maxReservation = maxReservation(pricing);
    return result;
}

bool replacesDecided(const OpportunityState& state)
{
    // No stored draft means nothing decided can be replaced; one item in any status other than
    // pending is enough.
    return state.recordDraft
        && std::ranges::any_of(state.recordDraft->items,
            [](const DraftItem& item) { return item.status != DraftItemStatus::pending; });
}

DraftOffer offer(const OpportunityState& state, bool idle, const DraftAttempt& attempt)
{
    // A demo state, a busy page or attempt, or a state without sessions never gets an offer. The
    // last session in the list is the one treated as newest.
    if (!idle || attempt.busy || state.isDemo || !state.sessions || state.sessions->empty())
        return DraftOffer::none;
    const std::string& newest = state.sessions->back().id;
    if (!canDraftRecord(state, newest))
        return DraftOffer::none;
    // Retry only when the failed attempt was for this very session and its scope belongs to this
    // opportunity and session; a failure on an older call falls through to the manual check.
    if (attempt.failed && attempt.attemptedSessionID == newest && attempt.lastScope
        && attempt.lastScope->opportunityID == state.id && attempt.lastScope->sessionID == newest)
        return DraftOffer::retry;
    const std::optional<RecordDraft> current = currentRecordDraft(state);
    // A current draft for the newest session means nothing is offered; no current draft, or one
    // for another session, offers a manual draft.
    if (!current || current->sessionID != newest)
        return DraftOffer::manual;
    return DraftOffer::none;
}

} // namespace DraftRequest

std::string draftProgressText(AIProvider provider)
{
    return fmt::format("Drafting your record from the call with {}…", displayName(provider));
}

static std::string leftOutPart(std::int64_t leftOut)
{
    // Zero or a negative count adds no suffix.
    return leftOut >= 1
        ? fmt::format(" · {} left out because their quotes did not check out", leftOut)
        : std::string();
}

std::string draftResultText(std::int64_t kept, std::int64_t leftOut)
{
    // With nothing kept, `leftOut` is not shown. Otherwise kept 1 gives "1 item to review" and
    // kept 3 gives "3 items to review".
    if (kept <= 0)
        return "The draft found nothing it could cite for your record. Fill it in yourself in the "
               "Opportunity record.";
    return fmt::format(
        "Draft ready · {} item{} to review{}", kept, kept == 1 ? "" : "s", leftOutPart(leftOut));
}

std::string draftReviewText(std::int64_t pending, std::int64_t leftOut)
{
    // With pending 0 and leftOut 1 this gives "Draft reviewed · 1 left out because their quotes
    // did not check out".
    if (pending > 0)
        return draftResultText(pending, leftOut);
    return "Draft reviewed" + leftOutPart(leftOut);
}

std::string draftRatesText(AIProvider provider, std::string_view model)
{
    return fmt::format("Confirm current rates for {} · {} in Settings → Spending limits, then "
                       "Draft again.",
        displayName(provider), model);
}

std::string draftKeyText(AIProvider provider)
{
    return fmt::format("Save a {} key in Settings, then Draft again.", displayName(provider));
}

std::string draftBudgetText(double maxReservation)
{
    return fmt::format(
        "A draft reserves up to {} ({} output tokens at your output rate). This call's or today's "
        "spending limit, or the daily request ceiling, does not allow it. Raise it in Settings → "
        "Spending limits, then Draft again.",
        SpendingRules::dollars2(maxReservation), draftOutputTokenLimit);
}

std::string draftContextTooLargeText(AIProvider provider)
{
    return fmt::format(
        "This call is too long for one draft request with {}. Fill in the record yourself.",
        displayName(provider));
}

std::string draftOtherFailureText(std::string_view safeFailure)
{
    // `safeFailure` sits between two sentences of its own, so it has to read as a complete
    // sentence.
    return fmt::format("The draft was not added. {} Draft again when you are ready.", safeFailure);
}

} // namespace norvail
