#pragma once

#include "core/record/claim.h"
#include "core/record/enumerations.h"

#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The rules of the read-only record views of a call: the stage strip's line, the coverage
// row's mark and word, the clarity count, the learning list and the demo replay buttons.
namespace norvail::recordview {

// "{title} · Support needs review", "{title} · {meaning}" or "{title} · Draft suggests
// {draft title}"; `needsReview` also turns the line orange.
[[nodiscard]] std::string stageLine(Stage current, Stage draft, bool needsReview);

// The mark of a coverage row; only a sufficient checkpoint is coloured (green).
enum class CoverageMark { dotted, checkFilled, exclamation };
[[nodiscard]] CoverageMark coverageMark(Coverage coverage) noexcept;
// "Missing", "Partial", "Sufficient" or "Disputed".
[[nodiscard]] std::string_view coverageWord(Coverage coverage) noexcept;

// How many of the coverages are sufficient.
[[nodiscard]] int clarityCount(std::span<const Coverage> coverages) noexcept;

// The claims the learning card lists: every one up to three, else the last three, in order.
[[nodiscard]] std::span<const Claim> shownClaims(const std::vector<Claim>& draftClaims) noexcept;
// "{checkpoint} · Confirmed" when an accepted claim equals it in every field, else
// "{checkpoint} · Not yet confirmed".
[[nodiscard]] std::string claimLine(const Claim& claim, const std::vector<Claim>& accepted);

// Play and Step act while the model is ready and steps are left.
[[nodiscard]] bool replayPlayEnabled(bool ready, int replayStep) noexcept;
// Step also waits for a step still being applied.
[[nodiscard]] bool replayStepEnabled(bool ready, int replayStep, bool stepping) noexcept;

} // namespace norvail::recordview
