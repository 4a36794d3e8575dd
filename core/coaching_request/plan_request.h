#pragma once

#include "core/json/json_coding.h"
#include "core/provider/reasoning_input.h"
#include "core/record/call_plan.h"

#include <optional>
#include <string>
#include <vector>

// The thinker's part of a `plan` request: its instructions, the plan part of the answer schema
// and the previous plan or notes the payload carries.
namespace norvail::CoachRequest {

// The system instructions of every `plan` request: eight lines, no line feed at the end; the
// first line ends with the speaker paragraph shared with the other coaching instructions.
[[nodiscard]] const std::string& planInstructions();

// The schema of the answer's "plan" property; `refs` and `checkpoint` are the citation-list and
// checkpoint schemas the rest of the answer schema uses. Every object lists all its properties
// as required; the list limits are the plan's own.
[[nodiscard]] Json planSchema(const Json& refs, const Json& checkpoint);

// The notes parts of a plan or of call notes: "leadProfile", "problem" and "gaps" always (maybe
// empty), "interest" and "fit" only when given.
[[nodiscard]] Json notesContext(const std::vector<CallPlan::Fact>& leadProfile,
    const CallPlan::Problem& problem, const std::optional<CallPlan::Interest>& interest,
    const std::optional<CallPlan::Fit>& fit, const std::vector<std::string>& gaps);

// The payload's "previousPlan": the notes parts of `plan` with its "doNotAsk", "stage" and
// "moves" (with their citations), nothing cut.
[[nodiscard]] Json planContext(const CallPlan& plan);

// The payload's "previousNotes": what still holds of the notes of the last call and may be sent
// with this request's allowed sources; nothing without sessions, without notes, or when nothing
// of them is left.
[[nodiscard]] std::optional<Json> previousNotesContext(const ReasoningInput& input);

} // namespace norvail::CoachRequest
