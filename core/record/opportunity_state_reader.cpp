#include "core/record/opportunity_state_reader.h"

#include "core/json/json_text.h"
#include "core/record/opportunity_state_detail.h"
#include "core/record/opportunity_state_json.h"
#include "core/record/record_fields_detail.h"

namespace norvail {

std::optional<OpportunityState> detail::readDirectly(std::string_view text)
{
    return scanWhole(
        text, [](JSONScanner& scanner) { return readFields<OpportunityState>(scanner); });
}

OpportunityState readOpportunityStateJSON(std::string_view text)
{
    if (auto state = detail::readDirectly(text))
        return std::move(*state);
    // The generic reader gives the authoritative answer: its error, or the record when the
    // document uses a form the direct path leaves to it.
    return JSONCoder<OpportunityState>::decode(parseJSON(text));
}

} // namespace norvail
