#pragma once

#include "core/provider/usage_ledger.h"
#include "core/provider/usage_policy.h"

#include <cstddef>
#include <string>
#include <utility>

namespace norvail::test {

// The instant the sample policy's rates are current at.
inline constexpr Date sampleUsageDate = 800'000'000;

// Rates of 0.30 and 2.50 dollars per million tokens confirmed for "gemini-3.8-flash" on Gemini
// until a year after `sampleUsageDate`, with limits no sample ledger reaches.
[[nodiscard]] UsagePolicy sampleUsagePolicy();

// A ledger of `chargeCount` requests made like a year of heavy use: 25 requests per session,
// 275 per day (so 100,000 charges span about a year), UUID-like ids, every charge settled with
// varied token counts except the last of each session. Deterministic.
[[nodiscard]] UsageLedger sampleUsageLedger(std::size_t chargeCount);

// A charge as a stored ledger may hold it: no token counts, provider or model.
[[nodiscard]] inline UsageCharge storedCharge(
    std::string id, std::string sessionID, std::string dayKey, double cost, bool estimated = true)
{
    UsageCharge charge;
    charge.id = std::move(id);
    charge.sessionID = std::move(sessionID);
    charge.day = std::move(dayKey);
    charge.cost = cost;
    charge.estimated = estimated;
    return charge;
}

// The day key of the sample ledger's charge `index` ("2025-01-01" onwards).
[[nodiscard]] std::string sampleUsageDay(std::size_t index);
// The session id of the sample ledger's charge `index`.
[[nodiscard]] std::string sampleUsageSession(std::size_t index);

} // namespace norvail::test
