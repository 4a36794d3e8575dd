#pragma once

#include "core/clock/clock.h"
#include "core/provider/ai_provider.h"
#include "core/provider/usage_policy.h"
#include "core/record/opportunity_state.h"
#include "core/record/record_draft.h"
#include "core/record/source.h"
#include "core/review/latest_sources.h"

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

// The rules of the record draft card, its item rows and its two sheets that need no widget.
namespace norvail {

// "Person", "Next step", "Use case", "What AI would assist", … "Open question".
[[nodiscard]] std::string_view draftFieldName(DraftField field) noexcept;

// The row's title: the person's name for a person, "Open question · was outcome owner" for a
// converted question, else the field's name.
[[nodiscard]] std::string draftItemTitle(const DraftItem& item);

// "Owner: Ana · When: Friday · Scheduled": the parts present, the agreement always.
[[nodiscard]] std::string nextStepDetails(const DraftNextStep& step);

// One quote line: the source's label ("Source" when gone), " · “", the quote and "”".
[[nodiscard]] std::string draftQuoteOrigin(const std::vector<Source>& latest, const SourceRef& ref);
// The same with the cited line already found (null when it is gone).
[[nodiscard]] std::string draftQuoteOrigin(const Source* line, const SourceRef& ref);

// The pending items that rest only on the lead's current lines and that the consultant would
// not need to check: no open question, no proposed step, nothing downgraded or converted, and
// every quote naming the newest revision of a lead-side line that is not an echo.
[[nodiscard]] std::vector<DraftItem> draftItemsFromTheLead(
    const std::vector<DraftItem>& items, const std::vector<Source>& latest);
// The same over the state's index of latest lines, which the page already holds.
[[nodiscard]] std::vector<DraftItem> draftItemsFromTheLead(
    const std::vector<DraftItem>& items, const LatestSourceIndex& latest);
// Whether one item is among them.
[[nodiscard]] bool draftItemIsFromTheLead(const DraftItem& item, const LatestSourceIndex& latest);

// The consultant's own wording that approving `item` would replace: the stored text of the one
// field it fills, when that text is not blank, differs from the item's, and stands on the
// consultant's word (its own citation list is empty, or it has none and the record as a whole
// cites nothing). Nothing for people, next steps and open questions, which add entries of their
// own. Approving all from the lead leaves such an item for the consultant to decide.
[[nodiscard]] std::optional<std::string> draftItemReplacesOwnWords(
    const OpportunityState& state, const DraftItem& item);
// "Replaces your wording: “…”", shown on such an item.
[[nodiscard]] std::string replacedWordingLine(std::string_view wording);

// The record areas the card groups items by, in order.
struct DraftGroup {
    std::string_view title;
    std::vector<DraftField> fields;
};
[[nodiscard]] const std::vector<DraftGroup>& draftGroups();

// The edit sheet's title and explanation.
[[nodiscard]] std::string draftEditTitle(const DraftItem& item);
[[nodiscard]] std::string_view draftEditExplanation(const DraftItem& item) noexcept;

// An edited text may be saved: not blank, and at most 2,000 characters as typed.
[[nodiscard]] bool draftEditAllowed(std::string_view text);

// The confirmation sheet of a draft request.
[[nodiscard]] std::string draftConfirmationID(std::string_view sessionID, bool retry);
[[nodiscard]] std::string draftSendsLine(std::size_t transcriptLines, bool includesProfile);
[[nodiscard]] std::string draftProviderLine(AIProvider provider, std::string_view model);
// The cost line: the reservation rounded up to the cent, or why nothing can be sent.
[[nodiscard]] std::string draftCostLine(std::optional<double> maxReservation);

} // namespace norvail
