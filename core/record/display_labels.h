#pragma once

#include "core/record/enumerations.h"
#include "core/record/source.h"

#include <string_view>

// The labels the screens show the consultant. The core's own titles (`title(Checkpoint)`) stay
// for the brief exports and the record; these are worded for someone in the middle of a call.
namespace norvail {

// "How the work happens", "Problem", "Who decides", "Where AI could help", "Why it matters",
// "Next step".
[[nodiscard]] std::string_view displayTitle(Checkpoint checkpoint) noexcept;

// "Said by the lead", "Seen in a record", "Your assumption", "AI inference",
// "Not yet classified".
[[nodiscard]] std::string_view displayName(Attribution attribution) noexcept;

// Who or what a source line came from: the declared speaker when there is one, otherwise the
// channel.
namespace SourceLabel {

// "You", "Them" or "Unknown" by speaker; "Microphone", "Call audio", "Note" or "Imported" by
// channel.
[[nodiscard]] std::string_view text(const Source& source) noexcept;

// The symbol name beside the text: "person.fill", "person.2.fill" or "questionmark.circle" by
// speaker, "waveform" for every line without one. The screens map it to their icon set.
[[nodiscard]] std::string_view icon(const Source& source) noexcept;

} // namespace SourceLabel

} // namespace norvail
