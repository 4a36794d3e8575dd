#pragma once

#include "core/record/call_notes.h"
#include "core/record/call_plan.h"
#include "core/record/source.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The rules of the lead-notes view: which sections have something to say, how many lines a
// limited list shows, and the hover help built from the quotes behind a line.
namespace norvail::leadnotes {

// The colours the rules name; the screen maps them to its palette.
enum class Tone { ink, secondary, subtle, blue, orange, green };

// True when the notes hold anything beyond "Can you help?": facts, a problem, a telling
// interest, a fit that says something, or open questions. Citations alone never count.
[[nodiscard]] bool hasContent(const CallNotes& notes) noexcept;

// How many of `count` entries a list shows under `limit` (none shows all).
[[nodiscard]] std::size_t shownCount(std::size_t count, std::optional<std::size_t> limit) noexcept;
// "+{k} more in the workspace" for what the limit left out, or nothing.
[[nodiscard]] std::optional<std::string> moreLine(
    std::size_t count, std::optional<std::size_t> limit);

// "Based on: “a” · “b”" from the non-empty quotes in order; empty when there is none.
[[nodiscard]] std::string quotesHelp(const std::vector<SourceRef>& refs);

// The "Interest" section shows when the level says something or there are signals.
[[nodiscard]] bool interestShown(const std::optional<CallPlan::Interest>& interest) noexcept;
// A fit whose verdict is unknown with no matches and no gaps.
[[nodiscard]] bool fitSilent(const CallPlan::Fit& fit) noexcept;

struct Pill {
    std::string_view text;
    Tone tone;
};
[[nodiscard]] Pill interestPill(InterestLevel level) noexcept;
[[nodiscard]] Pill fitPill(FitVerdict verdict) noexcept;

// What "Can you help?" holds: the fit, or one of two texts.
enum class HelpContent { fit, addExpertise, notEnoughSaid };
[[nodiscard]] HelpContent helpContent(
    const std::optional<CallPlan::Fit>& fit, bool hasProfile) noexcept;
[[nodiscard]] std::string_view helpText(HelpContent content) noexcept;

} // namespace norvail::leadnotes
