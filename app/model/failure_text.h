#pragma once

#include <exception>
#include <string>

namespace norvail {

// A failure as the consultant reads it in a message: an engine refusal by its case name, an
// expertise-profile failure by its own text, anything else by the first line of its
// description.
[[nodiscard]] std::string describeFailure(std::exception_ptr error);

} // namespace norvail
