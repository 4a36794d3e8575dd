#include "core/record/opportunity_state_writer.h"

#include "core/json/json_text.h"
#include "core/record/opportunity_state_detail.h"
#include "core/record/opportunity_state_json.h"
#include "core/record/record_fields_detail.h"

namespace norvail {

std::optional<std::string> detail::writeDirectly(const OpportunityState& state)
{
    // One allocation for most records: the texts and some 320 bytes of keys and numbers for each
    // source.
    std::size_t estimate = 4'096;
    for (const Source& source : state.sources)
        estimate += source.text.size() + 320;
    std::string out;
    out.reserve(estimate);
    try {
        JSONWriter writer(out);
        writeFields(writer, state);
        writer.finish();
        return out;
    } catch (const JSONError&) {
    }
    return std::nullopt;
}

std::string writeOpportunityStateJSON(const OpportunityState& state)
{
    if (auto text = detail::writeDirectly(state))
        return std::move(*text);
    // Whatever the direct path could not write, the generic writer refuses with its own error.
    return writeJSON(JSONCoder<OpportunityState>::encode(state));
}

} // namespace norvail
