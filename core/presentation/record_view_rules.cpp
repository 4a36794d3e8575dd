/*
 * Turns record state into the strings, marks and enable flags of a call's read-only views: the
 * stage line, coverage rows, clarity count, the learning card's claims and the demo replay
 * buttons. Each function reads only its arguments, apart from the replay step count.
 */
#include "core/presentation/record_view_rules.h"

#include "core/record/display_labels.h"
#include "core/storage/demo_replay.h"

#include <algorithm>
#include <fmt/format.h>

namespace norvail::recordview {

std::string stageLine(Stage current, Stage draft, bool needsReview)
{
    const std::string_view name = title(current);
    // Review takes precedence: with needsReview set, the draft stage is never mentioned, even when
    // it differs from the current one.
    if (needsReview)
        return fmt::format("{} \u00B7 Support needs review", name);
    if (draft == current)
        return fmt::format("{} \u00B7 {}", name, meaning(current));
    return fmt::format("{} \u00B7 Draft suggests {}", name, title(draft));
}

CoverageMark coverageMark(Coverage coverage) noexcept
{
    switch (coverage) {
    case Coverage::sufficient:
        return CoverageMark::checkFilled;
    case Coverage::disputed:
        return CoverageMark::exclamation;
    case Coverage::missing:
    case Coverage::partial:
        break;
    }
    // Missing and partial share the dotted mark, so a row cannot tell them apart by its mark
    // alone; the word tells them apart.
    return CoverageMark::dotted;
}

std::string_view coverageWord(Coverage coverage) noexcept
{
    switch (coverage) {
    case Coverage::missing:
        return "Missing";
    case Coverage::partial:
        return "Partial";
    case Coverage::sufficient:
        return "Sufficient";
    case Coverage::disputed:
        return "Disputed";
    }
    return {};
}

int clarityCount(std::span<const Coverage> coverages) noexcept
{
    return static_cast<int>(std::count(coverages.begin(), coverages.end(), Coverage::sufficient));
}

std::span<const Claim> shownClaims(const std::vector<Claim>& draftClaims) noexcept
{
    std::span<const Claim> all(draftClaims);
    // Five claims give the last three, indices 2 to 4. The span points into draftClaims, so it
    // holds only while that vector lives unchanged.
    return all.size() <= 3 ? all : all.last(3);
}

std::string claimLine(const Claim& claim, const std::vector<Claim>& accepted)
{
    const bool confirmed = std::find(accepted.begin(), accepted.end(), claim) != accepted.end();
    return fmt::format("{} \u00B7 {}", displayTitle(claim.checkpoint),
        confirmed ? "Confirmed" : "Not yet confirmed");
}

bool replayPlayEnabled(bool ready, int replayStep) noexcept
{
    // Play turns off exactly when replayStep equals DemoReplay::count.
    return ready && replayStep != DemoReplay::count;
}

bool replayStepEnabled(bool ready, int replayStep, bool stepping) noexcept
{
    return replayPlayEnabled(ready, replayStep) && !stepping;
}

} // namespace norvail::recordview
