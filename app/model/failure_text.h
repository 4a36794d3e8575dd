#pragma once

#include "platform/settings/settings_store.h"

#include <exception>
#include <string>

namespace norvail {

// A failure as the consultant reads it in a message: an engine refusal by its case name, an
// expertise-profile failure by its own text, a store or file failure as a sentence saying what
// happened, anything else by the first line of its description.
[[nodiscard]] std::string describeFailure(std::exception_ptr error);

// What start-up tells the consultant about settings it had to reset, naming each setting and
// the copy kept of the file.
[[nodiscard]] std::string settingsResetText(const SettingsStore::Reset& reset);

} // namespace norvail
