// Arbitrary bytes as a stored record, read by the direct reader and by the generic one. Both must
// agree: the same record and the same written bytes, or the same error. What either reads is
// written identically by both writers and reads back equal.
#include "core/json/json_coding.h"
#include "core/record/opportunity_state_json.h"
#include "core/record/opportunity_state_reader.h"
#include "core/record/opportunity_state_writer.h"

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

using namespace norvail;

namespace {

struct Outcome {
    std::optional<OpportunityState> state;
    std::string error;
};

template <typename Read> Outcome outcomeOf(Read read)
{
    Outcome outcome;
    try {
        outcome.state = read();
    } catch (const JSONError& error) {
        outcome.error = error.what();
    }
    return outcome;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const Outcome direct = outcomeOf([&] { return readOpportunityStateJSON(bytes); });
    const Outcome generic
        = outcomeOf([&] { return decodeJSON<OpportunityState>(parseJSON(bytes)); });
    if (direct.state.has_value() != generic.state.has_value())
        std::abort();
    if (!direct.state) {
        if (direct.error != generic.error)
            std::abort();
        return 0;
    }
    if (!(*direct.state == *generic.state))
        std::abort();

    // Writing fails only for numbers JSON cannot hold, which no JSON text can give.
    const std::string written = writeOpportunityStateJSON(*direct.state);
    if (written != writeJSON(encodeJSON(*generic.state)))
        std::abort();
    if (!(readOpportunityStateJSON(written) == *direct.state))
        std::abort();
    if (!(decodeJSON<OpportunityState>(parseJSON(written)) == *direct.state))
        std::abort();
    return 0;
}
