#pragma once

#include <string_view>

// Whether a company and a title can be stored as an opportunity's name: each non-blank, the
// company within 200 characters and the title within 400 (counted untrimmed), the same test a
// rename passes, so a name created can always be saved back.
namespace norvail {

[[nodiscard]] bool nameIsAcceptable(std::string_view company, std::string_view title);

} // namespace norvail
