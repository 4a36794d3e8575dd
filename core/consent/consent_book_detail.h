#pragma once

#include "core/consent/consent_book.h"

// Shared by the operations and the strict file reader of the consent log.
namespace norvail::detail {

// The record rules: `entry` checked against the people, notices and records of `book` and
// returned normalized (signals sorted, note trimmed, name snapshot set). Throws `ConsentError`.
[[nodiscard]] ConsentRecord validated(const ConsentBook& book, ConsentRecord entry, Date now);

} // namespace norvail::detail
