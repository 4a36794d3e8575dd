#pragma once

#include "core/record/brief_preview.h"

#include <cstddef>
#include <string_view>

namespace norvail::BriefFormat {

// The largest brief text that is read, in UTF-8 bytes.
inline constexpr std::size_t maximumImportBytes = 262'144;
// The longest brief id, in characters.
inline constexpr std::size_t maximumBriefIDCharacters = 128;

// Reads a lead brief pasted or loaded as Markdown (a brief this application exported, or any
// notes about the lead) into a preview for the consultant's review. Lenient about content
// (unrecognised lines are ignored), strict about identity. Reads no state and changes none.
//
// Throws `EngineError` in this order of checks: `invalidImport` for more than 262,144 bytes,
// for a text of nothing but white space, for front matter that is never closed, for a brief id
// that is empty or over 128 characters, and for a revision that is not a decimal integer of at
// least 1; `unsupportedSchema` for a front matter "format" other than "opportunity-brief" or a
// "format_version" other than "1".
[[nodiscard]] BriefPreview preview(std::string_view text);

} // namespace norvail::BriefFormat
