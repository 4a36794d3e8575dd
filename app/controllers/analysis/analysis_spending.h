#pragma once

#include "app/controllers/async/async.h"
#include "app/controllers/controllers.h"
#include "app/controllers/provider/provider_transport.h"
#include "core/clock/clock.h"
#include "core/concurrency/executor.h"
#include "core/provider/ai_provider.h"
#include "core/provider/reasoning_input.h"
#include "core/provider/usage_ledger.h"
#include "core/provider/usage_policy.h"

#include <QObject>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <string>

namespace norvail {

class ProviderKeyStore;
class SettingsStore;
class UsageLedgerStore;

// What cloud requests may spend and what they have spent: the usage policy with its confirmed
// rates, the usage ledger kept in "usage.json", and the one way a request goes out, its cost
// reserved in the ledger before it is sent and settled from the answer's usage.
//
// Main thread only; the ledger file is read and written on its own worker, which keeps a copy of
// the ledger to write from.
class AnalysisSpending final : public QObject {
    Q_OBJECT
public:
    // What spending runs on; everything must outlive it.
    struct Environment {
        // "usagePolicy"; main thread only.
        SettingsStore* settings = nullptr;
        // Called only on `secretsExecutor`.
        ProviderKeyStore* keys = nullptr;
        Executor* secretsExecutor = nullptr;
        // Reads and writes "usage.json", one job at a time, in order.
        Executor* ledgerExecutor = nullptr;
        const WallClock* wallClock = nullptr;
        ProviderTransport* transport = nullptr;
        ProviderSessions sessions;
    };

    // One request on its way: what is built, booked and sent, and the check made after every
    // suspension.
    struct Exchange : ProviderCall {
        // Owned by the awaiting flow, which outlives the exchange.
        const ReasoningInput* input;
        std::string key;
        std::int64_t outputLimit;
        TransportTimeouts timeouts;
        AnalysisController::ErrorDetail detail;
        CancelToken cancel;
        std::function<bool()> current;
    };

    explicit AnalysisSpending(Environment environment, QObject* parent = nullptr);

    // Takes the stored policy; an undecodable one keeps the policy in use and is set aside.
    void loadPolicy();
    // Reads the ledger under `root` and makes it the one requests are booked in; false when it
    // could not be read, and from then on every request is refused.
    QCoro::Task<bool> loadLedger(std::filesystem::path root);

    [[nodiscard]] const UsagePolicy& policy() const noexcept { return m_policy; }
    void setPolicy(UsagePolicy policy);
    // Stores the policy; false when it could not be saved.
    [[nodiscard]] bool savePolicy();

    [[nodiscard]] const UsageLedger& ledger() const noexcept { return m_ledger; }
    [[nodiscard]] bool storageFailed() const noexcept { return m_storageFailed; }
    [[nodiscard]] bool usageStorageAvailable() const noexcept
    {
        return !m_storageFailed && m_storeURL.has_value();
    }
    // The ledger's day key of the wall clock's now, and the costs booked for it and for a session.
    [[nodiscard]] std::string today() const;
    [[nodiscard]] double dailyCost() const;
    [[nodiscard]] double sessionCost(const std::string& sessionID) const;

    // The saved key of `provider`, read on the secrets worker; nothing when none is saved.
    QCoro::Task<std::optional<std::string>> readKey(AIProvider provider);
    // Build, reserve, save, send, settle, save; `current` is asked after every suspension and
    // ends the exchange with `Cancelled` when it answers false.
    QCoro::Task<HttpResult> exchange(Exchange request);
    // One request with the timeouts of its profile, answered with the provider's body.
    QCoro::Task<std::string> transmit(ReasoningInput input, std::string key, ProviderCall call,
        AnalysisController::ErrorDetail detail, CancelToken cancel);

Q_SIGNALS:
    void changed();

private:
    template <typename T> void set(T& field, T value)
    {
        if (field == value)
            return;
        field = std::move(value);
        Q_EMIT changed();
    }
    [[nodiscard]] Date now() const;
    // Saves the ledger after `change`, which the caller has just applied to `m_ledger`; throws
    // `GeminiError` `budgetExceeded` without usable storage, the store's failure when the write
    // fails.
    QCoro::Task<> persistLedger(std::function<void(UsageLedger&)> change);

    Environment m_env;
    UsagePolicy m_policy;
    UsageLedger m_ledger;
    // The ledger writer's own copy, touched only on the ledger's worker.
    std::shared_ptr<UsageLedger> m_writerLedger = std::make_shared<UsageLedger>();
    // The store the writer saves through, also used only on the ledger's worker: it keeps the
    // last save's text, whose memory the next save writes into.
    std::shared_ptr<const UsageLedgerStore> m_writerStore;
    std::optional<std::filesystem::path> m_storeURL;
    bool m_storageFailed = false;
};

} // namespace norvail
