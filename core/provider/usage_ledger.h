#pragma once

#include "core/clock/clock.h"
#include "core/provider/ai_provider.h"
#include "core/provider/usage_policy.h"
#include "core/text/text_hash.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace norvail {

// The cost of one provider request: its estimate while reserved, its reported cost once settled.
struct UsageCharge {
    std::string id;
    std::string sessionID;
    // Local "yyyy-MM-dd" of the request (`dayKey`).
    std::string day;
    double cost = 0;
    bool estimated = true;
    std::optional<std::int64_t> inputTokens;
    std::optional<std::int64_t> outputTokens;
    std::optional<std::string> providerID;
    std::optional<std::string> modelID;

    friend bool operator==(const UsageCharge&, const UsageCharge&) = default;
};

// Every request's charge, in reservation order. Charges are never removed, so totals over older
// days and sessions stay. Reservation and settlement keep per-session and per-day indexes whose
// sums are recomputed in ledger order, so totals equal the plain in-order sums exactly while
// staying fast with a year of charges. The owner changes it from one thread and stores it after
// every change.
class UsageLedger {
public:
    UsageLedger() = default;
    // A ledger read back from storage; every cost must be finite.
    explicit UsageLedger(std::vector<UsageCharge> charges);

    [[nodiscard]] const std::vector<UsageCharge>& charges() const noexcept { return m_charges; }

    // Appends a reserved charge at the estimated cost, (input rate × `inputBytes` + output rate ×
    // `outputLimit`) / 1,000,000 dollars, one token per byte of the request body. `day` is the
    // local day key of `dayKey(now)`. Throws `GeminiError` `budgetExceeded`, leaving the ledger
    // unchanged, when the id is taken, when `day` is not a "yyyy-MM-dd" key, when no
    // current rates are confirmed for `provider` and `model` (a model id is always required), when
    // the policy or the request is not sane, when the estimate is not finite, when the session's
    // or the day's total would exceed its limit (reaching it is allowed) or when the day already
    // holds `dailyRequestLimit` charges.
    void reserve(std::string_view id, std::string_view sessionID, std::string_view day,
        std::int64_t inputBytes, std::int64_t outputLimit, const UsagePolicy& policy,
        std::optional<std::string_view> model, AIProvider provider, Date asOf);

    // Replaces the first charge with this id by its cost at the policy's rates for the reported
    // counts (also for an error answer, and again for a settled charge). Leaves the ledger
    // unchanged for a negative count, an unknown id, a charge of another provider or model than
    // the policy confirms, unusable rates or a cost that is not finite. Never throws.
    void settle(
        std::string_view id, std::int64_t input, std::int64_t output, const UsagePolicy& policy);

    // The sum of the costs, in ledger order from 0, of the charges of the session and the day
    // (each only when given); reserved and settled charges alike. 0 for an empty ledger.
    [[nodiscard]] double total(
        std::optional<std::string_view> sessionID, std::optional<std::string_view> day) const;

    friend bool operator==(const UsageLedger& a, const UsageLedger& b)
    {
        return a.m_charges == b.m_charges;
    }

private:
    // The positions of one session's or one day's charges, ascending, and their in-order sum.
    struct Group {
        std::vector<std::size_t> positions;
        double sum = 0;
    };
    using GroupIndex = std::unordered_map<std::string, Group, TextHash, std::equal_to<>>;

    void index(std::size_t position);
    void resum(Group& group) const noexcept;
    [[nodiscard]] static const Group* find(const GroupIndex& groups, std::string_view key);

    std::vector<UsageCharge> m_charges;
    std::unordered_map<std::string, std::size_t, TextHash, std::equal_to<>> m_firstByID;
    GroupIndex m_bySession;
    GroupIndex m_byDay;
};

} // namespace norvail
