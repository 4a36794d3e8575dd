#pragma once

#include "core/grounding/prepare_rules.h"
#include "core/record/opportunity_state.h"
#include "core/record/prepare_brief.h"
#include "core/record/source.h"
#include "core/review/current_record.h"

#include <optional>
#include <string>
#include <vector>

// Which sources a preparation may use, and whether a stored preparation brief is still built
// from exactly those, the same name and the same expertise profile.
namespace norvail {

// The opportunity's name text: company, a line feed, title.
[[nodiscard]] std::string nameText(const OpportunityState& state);

// Finalized imported statements and typed notes (not conflict-review notes) without speaker,
// origin or echo flag; the opportunity is not checked.
[[nodiscard]] bool isPreparation(const Source& source);

// The latest sources of this opportunity that pass `isPreparation`, in stored order.
[[nodiscard]] std::vector<Source> preparationSources(const CurrentRecord& record);
[[nodiscard]] std::vector<Source> preparationSources(const OpportunityState& state);
// Their "id@revision" keys in code-point order.
[[nodiscard]] std::vector<std::string> preparationSourceKeys(const CurrentRecord& record);
[[nodiscard]] std::vector<std::string> preparationSourceKeys(const OpportunityState& state);
// Their texts joined by line feeds.
[[nodiscard]] std::string preparationText(const CurrentRecord& record);
[[nodiscard]] std::string preparationText(const OpportunityState& state);
// The rules a preparation is judged by: today's preparation text and name.
[[nodiscard]] PrepareRules preparationRules(const CurrentRecord& record);

// The question rule of `rules` (today's preparation rules); at most 3 refs, each naming a
// latest preparation source with a quote of at most 600 characters, current with contests
// allowed.
[[nodiscard]] bool openingQuestionHolds(
    const CurrentRecord& record, const PrepareRules& rules, const OpeningQuestion& question);
[[nodiscard]] bool openingQuestionHolds(
    const OpportunityState& state, const OpeningQuestion& question);
// The fit rule against today's preparation text and name.
[[nodiscard]] bool fitHolds(const OpportunityState& state, const LikelyFit& fit,
    const std::optional<std::string>& profile, bool hasProfile);

// The stored brief when it was built for this opportunity (not the demo), from today's
// preparation source keys and name; only its questions that still hold are kept.
[[nodiscard]] std::optional<PrepareBrief> currentPrepareBrief(const CurrentRecord& record);
[[nodiscard]] std::optional<PrepareBrief> currentPrepareBrief(const OpportunityState& state);
// The same, and only when it was built for this expertise profile.
[[nodiscard]] std::optional<PrepareBrief> currentPrepareBrief(
    const CurrentRecord& record, const std::optional<std::string>& consultantProfile);
[[nodiscard]] std::optional<PrepareBrief> currentPrepareBrief(
    const OpportunityState& state, const std::optional<std::string>& consultantProfile);

// A brief is stored but its current form is absent.
[[nodiscard]] bool prepareBriefIsStale(const OpportunityState& state);
[[nodiscard]] bool prepareBriefIsStale(
    const OpportunityState& state, const std::optional<std::string>& consultantProfile);

} // namespace norvail
