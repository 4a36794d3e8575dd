/*
 * Titles and meanings for checkpoints and stages, plus the checked conversion from a stored stage
 * integer back to a Stage.
 */
#include "core/record/enumerations.h"

#include <utility>

namespace norvail {

std::string_view title(Checkpoint checkpoint) noexcept
{
    switch (checkpoint) {
    case Checkpoint::workflow:
        return "Workflow";
    case Checkpoint::pain:
        return "Pain";
    case Checkpoint::ownership:
        return "Ownership";
    case Checkpoint::assistance:
        return "Plausible assistance";
    case Checkpoint::importance:
        return "Business importance";
    case Checkpoint::commitment:
        return "Commitment";
    }
    std::unreachable();
}

// The declared raw values −1 to 3 are contiguous, so every integer inside the range is a valid
// Stage. For example, 1 yields jointWork, while −2 or 4 yield nullopt. If a stage is added outside
// that range, this bound must change.
std::optional<Stage> stageFromRawValue(int rawValue) noexcept
{
    if (rawValue < -1 || rawValue > 3)
        return std::nullopt;
    return static_cast<Stage>(rawValue);
}

std::string_view title(Stage stage) noexcept
{
    switch (stage) {
    case Stage::lead:
        return "Lead";
    case Stage::validation:
        return "Stage 0";
    case Stage::jointWork:
        return "Stage 1";
    case Stage::validationAgreed:
        return "Stage 2";
    case Stage::decisionReady:
        return "Stage 3";
    }
    std::unreachable();
}

// A longer phrase per stage, shown beside its title. As with the titles, an undeclared value
// reaches std::unreachable.
std::string_view meaning(Stage stage) noexcept
{
    switch (stage) {
    case Stage::lead:
        return "Explore the interest";
    case Stage::validation:
        return "Structured discovery";
    case Stage::jointWork:
        return "Deeper joint work justified";
    case Stage::validationAgreed:
        return "Validation agreed";
    case Stage::decisionReady:
        return "Ready for a commercial decision";
    }
    std::unreachable();
}

} // namespace norvail
