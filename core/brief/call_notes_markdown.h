#pragma once

#include "core/record/opportunity_state.h"

#include <optional>
#include <string>
#include <string_view>

// The call-notes export: the coach's notes of one call and that call's transcript as one
// Markdown document the consultant reviews before saving. Pure; nothing in the record changes.
namespace norvail::CallNotesFormat {

// The document for the call `sessionID`; without one, for the current call, else the last
// recorded call, else for the lines captured outside any call. Lines are joined by line feeds
// and the text ends with one. Line breaks inside record text become spaces. Never fails: missing
// notes, sessions or lines are written with their empty texts.
[[nodiscard]] std::string markdown(
    const OpportunityState& state, std::optional<std::string_view> sessionID = std::nullopt);

} // namespace norvail::CallNotesFormat
