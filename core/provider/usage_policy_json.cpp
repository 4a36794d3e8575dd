/*
 * Converts a UsagePolicy to and from a JSON object keyed by its field names, one key per member.
 * Decoding builds the whole policy in one aggregate initializer, so a failure on any required key
 * leaves no partial policy. The optional model, provider and expiry come back absent when their
 * keys are missing.
 */
#include "core/provider/usage_policy_json.h"

namespace norvail {

UsagePolicy JSONCoder<UsagePolicy>::decode(const Json& value)
{
    // Designated initializers must follow declaration order, so the keys here stay in the struct's
    // order.
    return UsagePolicy {
        .sessionLimit = field<double>(value, "sessionLimit"),
        .dailyLimit = field<double>(value, "dailyLimit"),
        .inputPerMillion = field<double>(value, "inputPerMillion"),
        .outputPerMillion = field<double>(value, "outputPerMillion"),
        .ratesConfirmed = field<bool>(value, "ratesConfirmed"),
        .confirmedModelID = optionalField<std::string>(value, "confirmedModelID"),
        .confirmedProviderID = optionalField<std::string>(value, "confirmedProviderID"),
        .rateValidUntil = optionalField<double>(value, "rateValidUntil"),
        .dailyRequestLimit = field<std::int64_t>(value, "dailyRequestLimit"),
    };
}

Json JSONCoder<UsagePolicy>::encode(const UsagePolicy& policy)
{
    Json out = Json::object();
    put(out, "sessionLimit", policy.sessionLimit);
    put(out, "dailyLimit", policy.dailyLimit);
    put(out, "inputPerMillion", policy.inputPerMillion);
    put(out, "outputPerMillion", policy.outputPerMillion);
    put(out, "ratesConfirmed", policy.ratesConfirmed);
    put(out, "confirmedModelID", policy.confirmedModelID);
    put(out, "confirmedProviderID", policy.confirmedProviderID);
    put(out, "rateValidUntil", policy.rateValidUntil);
    put(out, "dailyRequestLimit", policy.dailyRequestLimit);
    return out;
}

} // namespace norvail
