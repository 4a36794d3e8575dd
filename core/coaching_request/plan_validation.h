#pragma once

#include "core/clock/clock.h"
#include "core/json/json_coding.h"
#include "core/provider/reasoning_input.h"
#include "core/record/call_plan.h"
#include "core/record/enumerations.h"
#include "core/record/source.h"

#include <optional>
#include <string>
#include <vector>

namespace norvail {

// The longest reason a model may give for a move or a question, in characters.
inline constexpr std::size_t maxWhyCharacters = 400;

// The thinker's plan as the model writes it, before any check. Every key is required except
// "interest" and "fit".
struct PlanWire {
    struct Fact {
        std::string text;
        std::vector<SourceRef> refs;
    };
    struct Problem {
        std::vector<std::string> suspected;
        std::vector<std::string> confirmed;
        std::vector<SourceRef> refs;
    };
    struct Move {
        std::string id;
        Checkpoint checkpoint = Checkpoint::workflow;
        std::string text;
        std::string why;
        std::string useWhen;
        std::vector<SourceRef> refs;
    };
    struct Interest {
        InterestLevel level = InterestLevel::unclear;
        std::vector<std::string> signals;
        std::vector<SourceRef> refs;
    };
    struct Fit {
        FitVerdict verdict = FitVerdict::unknown;
        std::vector<std::string> matches;
        std::vector<std::string> gaps;
        std::vector<SourceRef> refs;
    };

    std::vector<Fact> leadProfile;
    Problem problem;
    std::vector<std::string> gaps;
    std::vector<Move> moves;
    std::vector<std::string> doNotAsk;
    PlanStage stage = PlanStage::discovery;
    std::optional<Interest> interest;
    std::optional<Fit> fit;
};

// Reading only; throws `JSONError` for a missing key, a wrong type or an unknown enumeration name.
template <> struct JSONCoder<PlanWire> {
    static PlanWire decode(const Json& value);
};

namespace CoachRequest {

// The call plan of a thinker answer, or a refusal. Throws `GeminiError` `invalidResponse` when a
// list or text breaks the plan's limits or two moves share an id, and `EngineError`
// `invalidSource` when a fact, the problem or a move cites something the request may not cite or
// the state does not support, or states a number its citations (for gaps and doNotAsk: the
// allowed transcript) do not contain. Facts citing the consultant's own words are dropped and
// such citations taken off the problem; an interest or fit that does not hold is replaced by a
// neutral one; without an expertise profile the fit is always the unknown fit. Moves are never
// edited: each passes, or the plan fails. The plan gets a new id from `ids` and is dated now.
[[nodiscard]] CallPlan validatePlan(const PlanWire& wire, const ReasoningInput& input,
    const WallClock& clock, IdentifierSource& ids);

} // namespace CoachRequest
} // namespace norvail
