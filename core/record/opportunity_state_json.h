#pragma once

#include "core/json/json_coding.h"
#include "core/record/opportunity_state.h"
#include "core/record/opportunity_state_reader.h"
#include "core/record/opportunity_state_writer.h"

namespace norvail {

// The stored form of the record: one object keyed by field name, dates as seconds since 2001,
// enumerations as raw values, absent optionals left out. Decoding is strict and fails the whole
// document; it accepts any schema version (the repositories refuse versions they don't read).
template <> struct JSONCoder<OpportunityState> {
    static OpportunityState decode(const Json& value);
    static Json encode(const OpportunityState& value);
};

// The record's text goes through the direct reader and writer, which give the same bytes,
// records and errors as the generic path.
template <>
[[nodiscard]] inline std::string encodeJSONText<OpportunityState>(const OpportunityState& value)
{
    return writeOpportunityStateJSON(value);
}

template <>
[[nodiscard]] inline OpportunityState decodeJSONText<OpportunityState>(std::string_view text)
{
    return readOpportunityStateJSON(text);
}

} // namespace norvail
