#pragma once

#include "core/clock/clock.h"
#include "core/record/enumerations.h"
#include "core/record/insights.h"
#include "core/record/source.h"

#include <array>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace norvail {

enum class PlanStage { discovery, dispute, closing };
constexpr std::array<std::pair<PlanStage, std::string_view>, 3> rawValueTable(PlanStage)
{
    return { { { PlanStage::discovery, "discovery" }, { PlanStage::dispute, "dispute" },
        { PlanStage::closing, "closing" } } };
}

enum class InterestLevel { high, some, low, unclear };
constexpr std::array<std::pair<InterestLevel, std::string_view>, 4> rawValueTable(InterestLevel)
{
    return { { { InterestLevel::high, "high" }, { InterestLevel::some, "some" },
        { InterestLevel::low, "low" }, { InterestLevel::unclear, "unclear" } } };
}

// Also the verdict of a preparation brief's likely fit.
enum class FitVerdict { strong, partial, weak, unknown };
constexpr std::array<std::pair<FitVerdict, std::string_view>, 4> rawValueTable(FitVerdict)
{
    return { { { FitVerdict::strong, "strong" }, { FitVerdict::partial, "partial" },
        { FitVerdict::weak, "weak" }, { FitVerdict::unknown, "unknown" } } };
}

// One prepared move of a call plan: what the consultant could say, why, and when.
struct PlanMove {
    std::string id;
    Checkpoint checkpoint = Checkpoint::workflow;
    std::string text;
    std::string why;
    std::string useWhen;
    std::vector<SourceRef> refs;

    // The move as a model question: checkpoint, text, refs, and `why` always present.
    [[nodiscard]] ModelQuestion question() const;
    // The de-duplication key of the move's checkpoint, text and refs (`why` and `useWhen` do
    // not enter it); cues and quick picks made from the move carry it.
    [[nodiscard]] std::string deduplicationKey() const;

    friend bool operator==(const PlanMove&, const PlanMove&) = default;
};

// The thinker's cited plan for a call. Limits are enforced by the answer validation, not here.
struct CallPlan {
    struct Fact {
        std::string text;
        std::vector<SourceRef> refs;

        friend bool operator==(const Fact&, const Fact&) = default;
    };

    // `refs` cite the problem as a whole; the empty problem has three empty lists.
    struct Problem {
        std::vector<std::string> suspected;
        std::vector<std::string> confirmed;
        std::vector<SourceRef> refs;

        friend bool operator==(const Problem&, const Problem&) = default;
    };

    struct Interest {
        InterestLevel level = InterestLevel::unclear;
        std::vector<std::string> signals;
        std::vector<SourceRef> refs;

        friend bool operator==(const Interest&, const Interest&) = default;
    };

    struct Fit {
        FitVerdict verdict = FitVerdict::unknown;
        std::vector<std::string> matches;
        std::vector<std::string> gaps;
        std::vector<SourceRef> refs;

        // Verdict unknown with every list empty.
        [[nodiscard]] static Fit unknown() { return Fit {}; }

        friend bool operator==(const Fit&, const Fit&) = default;
    };

    static constexpr int maxFacts = 6;
    static constexpr int maxProblems = 3;
    static constexpr int maxGaps = 6;
    static constexpr int maxMoves = 5;
    static constexpr int maxDoNotAsk = 8;
    static constexpr int maxSignals = 4;
    static constexpr int maxFitItems = 4;

    std::string id;
    std::string generation;
    Date createdAt = 0;
    std::vector<Fact> leadProfile;
    Problem problem;
    std::vector<std::string> gaps;
    std::vector<PlanMove> moves;
    std::vector<std::string> doNotAsk;
    PlanStage stage = PlanStage::discovery;
    std::set<SourceRef> reviewedRefs;
    std::optional<std::string> builtFromSpeechKey;
    std::optional<Interest> interest;
    std::optional<Fit> fit;

    // True when some ref names the source id and revision of a reviewed citation (quotes are
    // not compared); false for an empty list.
    [[nodiscard]] bool reviewed(const std::vector<SourceRef>& refs) const;

    friend bool operator==(const CallPlan&, const CallPlan&) = default;
};

} // namespace norvail
