#include "core/provider/usage_ledger_json.h"

#include <cmath>

namespace norvail {

static std::optional<std::int64_t> tokenCount(const Json& value, std::string_view key)
{
    const auto count = optionalField<std::int64_t>(value, key);
    if (count && *count < 0)
        throw JSONError("token count is negative", std::string(key));
    return count;
}

UsageCharge JSONCoder<UsageCharge>::decode(const Json& value)
{
    UsageCharge charge {
        .id = field<std::string>(value, "id"),
        .sessionID = field<std::string>(value, "sessionID"),
        .day = field<std::string>(value, "day"),
        .cost = field<double>(value, "cost"),
        .estimated = field<bool>(value, "estimated"),
        .inputTokens = tokenCount(value, "inputTokens"),
        .outputTokens = tokenCount(value, "outputTokens"),
        .providerID = optionalField<std::string>(value, "providerID"),
        .modelID = optionalField<std::string>(value, "modelID"),
    };
    if (!std::isfinite(charge.cost) || charge.cost < 0)
        throw JSONError("cost is negative or not finite", "cost");
    return charge;
}

Json JSONCoder<UsageCharge>::encode(const UsageCharge& charge)
{
    Json out = Json::object();
    put(out, "id", charge.id);
    put(out, "sessionID", charge.sessionID);
    put(out, "day", charge.day);
    put(out, "cost", charge.cost);
    put(out, "estimated", charge.estimated);
    put(out, "inputTokens", charge.inputTokens);
    put(out, "outputTokens", charge.outputTokens);
    put(out, "providerID", charge.providerID);
    put(out, "modelID", charge.modelID);
    return out;
}

UsageLedger JSONCoder<UsageLedger>::decode(const Json& value)
{
    return UsageLedger(field<std::vector<UsageCharge>>(value, "charges"));
}

Json JSONCoder<UsageLedger>::encode(const UsageLedger& ledger)
{
    Json out = Json::object();
    put(out, "charges", ledger.charges());
    return out;
}

}  // namespace norvail
