#pragma once

#include "core/json/json_coding.h"
#include "core/provider/usage_ledger.h"

namespace norvail {

// A charge with its field names as keys; the token counts, provider and model are left out while
// absent. Reading refuses a cost that is negative or not finite and a negative token count: the
// ledger never writes either, and a file that holds one cannot be trusted to enforce limits.
template <> struct JSONCoder<UsageCharge> {
    static UsageCharge decode(const Json& value);
    static Json encode(const UsageCharge& charge);
};

// The ledger as stored in "usage.json": {"charges": [...]}.
template <> struct JSONCoder<UsageLedger> {
    static UsageLedger decode(const Json& value);
    static Json encode(const UsageLedger& ledger);
};

// The ledger's text is written and read directly rather than through the JSON tree: it is saved
// after every request and holds a year of charges. Writing gives the bytes the tree's writer
// gives; throws `JSONError` for a cost that is not finite or text that is not UTF-8.
template <> [[nodiscard]] std::string encodeJSONText<UsageLedger>(const UsageLedger& ledger);
// The same text written into `text`, which it replaces. The text's memory is kept: a writer that
// saves after every request passes the same string each time, so that the encode writes into
// pages already in use instead of a fresh buffer of the ledger's size. After a throw `text` holds
// part of the text.
void encodeJSONText(const UsageLedger& ledger, std::string& text);
// Reading gives the ledger, or the error, that the generic coder gives.
template <> [[nodiscard]] UsageLedger decodeJSONText<UsageLedger>(std::string_view text);

} // namespace norvail
