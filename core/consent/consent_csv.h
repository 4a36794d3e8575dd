#pragma once

#include "core/consent/consent_book.h"

#include <optional>
#include <string>

namespace norvail {

// The decision log as CSV, for everyone or for one person, newest first: a header of eleven
// snake_case columns, one row per record, every row ending in CR LF. Contact details never
// appear; fields that a spreadsheet would run as a formula get an apostrophe in front. Never
// fails.
[[nodiscard]] std::string csv(const ConsentBook& book, const std::optional<std::string>& personID);

} // namespace norvail
