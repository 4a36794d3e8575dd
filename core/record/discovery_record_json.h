/*
 * Declares the JSONCoder specialisations for the discovery record and for each entry type it
 * holds: stakeholders, next steps and open questions. Each pairs a static decode with a static
 * encode defined in the matching source file.
 */
#pragma once

#include "core/json/json_coding.h"
#include "core/record/discovery_record.h"

namespace norvail {

template <> struct JSONCoder<Stakeholder> {
    static Stakeholder decode(const Json& value);
    static Json encode(const Stakeholder& value);
};

template <> struct JSONCoder<NextStep> {
    static NextStep decode(const Json& value);
    static Json encode(const NextStep& value);
};

template <> struct JSONCoder<OpenQuestion> {
    static OpenQuestion decode(const Json& value);
    static Json encode(const OpenQuestion& value);
};

template <> struct JSONCoder<DiscoveryRecord> {
    static DiscoveryRecord decode(const Json& value);
    static Json encode(const DiscoveryRecord& value);
};

} // namespace norvail
