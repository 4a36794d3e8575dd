// Arbitrary bytes as "usage.json". The reader refuses with its own error or gives a ledger
// whose direct writer and tree writer agree, and which reads back equal.
#include "core/json/json_coding.h"
#include "core/provider/usage_ledger.h"
#include "core/provider/usage_ledger_json.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

using namespace norvail;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    UsageLedger ledger;
    try {
        ledger = decodeJSON<UsageLedger>(parseJSON(bytes));
    } catch (const JSONError&) {
        return 0;
    }
    const std::string written = encodeJSONText(ledger);
    if (parseJSON(written) != encodeJSON(ledger))
        std::abort();
    if (!(decodeJSON<UsageLedger>(parseJSON(written)) == ledger))
        std::abort();
    return 0;
}
