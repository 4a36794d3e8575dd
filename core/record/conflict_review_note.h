#pragma once

#include <string_view>

namespace norvail {

// Opens the note that records the consultant's review of a conflict. Such a note documents a
// decision about the record; it is never read as evidence of what the lead said.
inline constexpr std::string_view conflictReviewNotePrefix = "User conflict review: ";

} // namespace norvail
