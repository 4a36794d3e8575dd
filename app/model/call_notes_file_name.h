#pragma once

#include <string>
#include <string_view>

namespace norvail {

// The file name offered for a call-notes export: "FICTIONAL " for the demo, the company's name
// made safe for a file name (separators become "-", control and format characters such as
// bidi overrides are dropped, leading full stops and spaces removed, "Lead" when nothing is
// left, at most 80 characters), " call notes ", the call's day and ".md".
[[nodiscard]] std::string callNotesFileName(
    std::string_view company, bool fictional, std::string_view day);

} // namespace norvail
