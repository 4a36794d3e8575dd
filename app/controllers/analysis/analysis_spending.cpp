/*
 * Keeps the usage policy and the spending ledger, reads provider keys, and performs every paid
 * provider exchange. The ledger exists twice: `m_ledger` on the main thread for totals, and a
 * replica on the ledger executor that repeats each change and saves it. `exchange` reserves a
 * charge sized by request bytes and output limit, persists it, posts, settles with reported token
 * counts, and only then throws a parsed provider error for a non-200 answer. `loadLedger` must
 * succeed before `persistLedger` accepts changes.
 */
#include "app/controllers/analysis/analysis_spending.h"

#include "app/controllers/provider/request_lane.h"
#include "core/clock/date_format.h"
#include "core/coaching_request/provider_request.h"
#include "core/json/json_coding.h"
#include "core/provider/gemini_error.h"
#include "core/provider/provider_error_reason.h"
#include "core/provider/provider_usage.h"
#include "core/provider/usage_policy_json.h"
#include "platform/provider/usage_ledger_store.h"
#include "platform/secrets/provider_key_store.h"
#include "platform/settings/settings_keys.h"
#include "platform/settings/settings_store.h"

#include <utility>

namespace norvail {

namespace {

// An empty ID means no workspace, so the request is built without one.
std::optional<std::string_view> workspace(const std::string& id)
{
    if (id.empty())
        return std::nullopt;
    return std::string_view(id);
}

} // namespace

AnalysisSpending::AnalysisSpending(Environment environment, QObject* parent)
    : QObject(parent)
    , m_env(std::move(environment))
{
}

Date AnalysisSpending::now() const
{
    return m_env.wallClock->now();
}

void AnalysisSpending::loadPolicy()
{
    // With nothing stored, the policy in use stays unchanged.
    if (const auto stored = m_env.settings->object(SettingsKeys::usagePolicy)) {
        try {
            set(m_policy, decodeJSON<UsagePolicy>(*stored));
        } catch (...) {
            // An undecodable policy keeps the one in use; the stored one is kept aside and
            // reported with the other settings that had to be reset.
            m_env.settings->discardUnreadable(SettingsKeys::usagePolicy);
        }
    }
}

// Sets the store path and writer before loading. On failure `m_storageFailed` is set, after which
// every `persistLedger` throws and no exchange reaches the transport.
QCoro::Task<bool> AnalysisSpending::loadLedger(std::filesystem::path root)
{
    m_storeURL = root / UsageLedgerStore::fileName;
    m_writerStore = std::make_shared<const UsageLedgerStore>(root);
    // Decoding a long ledger takes a while, so it happens on the ledger's worker, which keeps
    // its own copy to write from.
    auto loading = onExecutor(*m_env.ledgerExecutor, this, [root, replica = m_writerLedger] {
        UsageLedger loaded = UsageLedgerStore(root).load();
        *replica = loaded;
        return loaded;
    });
    try {
        UsageLedger loaded = co_await loading;
        m_ledger = std::move(loaded);
        Q_EMIT changed();
    } catch (...) {
        set(m_storageFailed, true);
        co_return false;
    }
    co_return true;
}

void AnalysisSpending::setPolicy(UsagePolicy policy)
{
    set(m_policy, std::move(policy));
}

bool AnalysisSpending::savePolicy()
{
    try {
        m_env.settings->setObject(SettingsKeys::usagePolicy, encodeJSON(m_policy));
    } catch (...) {
        return false;
    }
    return true;
}

// Refuses changes when storage failed or was never loaded. Throwing the budget error here stops
// `exchange` before any request is posted.
QCoro::Task<> AnalysisSpending::persistLedger(std::function<void(UsageLedger&)> change)
{
    if (m_storageFailed || !m_storeURL)
        throw GeminiError(GeminiError::Kind::budgetExceeded);
    // The writer repeats the change on its own copy, so a year of charges is never copied on
    // the main thread; both copies take the same deterministic steps in the same order.
    auto saving = onExecutor(*m_env.ledgerExecutor, this,
        [store = m_writerStore, replica = m_writerLedger, change = std::move(change)] {
            change(*replica);
            store->save(*replica);
        });
    co_await saving;
}

QCoro::Task<std::optional<std::string>> AnalysisSpending::readKey(AIProvider provider)
{
    auto reading = readProviderKey(*m_env.keys, *m_env.secretsExecutor, this, provider);
    std::optional<ProviderKey> key = co_await reading;
    if (!key)
        co_return std::nullopt;
    co_return std::optional<std::string>(std::move(*key));
}

std::string AnalysisSpending::today() const
{
    return dayKey(now());
}

// Sums all sessions for today's day key, while `sessionCost` sums one session across all days.
double AnalysisSpending::dailyCost() const
{
    return m_ledger.total(std::nullopt, today());
}

double AnalysisSpending::sessionCost(const std::string& sessionID) const
{
    return m_ledger.total(sessionID, std::nullopt);
}

// `ensureCurrent` runs after each await, so a cancel or stale predicate stops the flow even after
// money was reserved.
QCoro::Task<HttpResult> AnalysisSpending::exchange(Exchange request)
{
    const auto ensureCurrent = [&request] {
        checkCancelled(request.cancel);
        if (request.current && !request.current())
            throw Cancelled();
    };
    HTTPRequest built = ProviderRequest::build(*request.input, request.key, request.provider,
        request.model, workspace(request.workspaceID), request.outputLimit);
    const std::string day = today();
    const Date asOf = now();
    const auto inputBytes = static_cast<std::int64_t>(built.body.size());
    const auto reserve
        = [id = request.chargeID, session = request.sessionID, day, inputBytes,
              limit = request.outputLimit, pricing = request.pricing, model = request.model,
              provider = request.provider, asOf](UsageLedger& ledger) {
              ledger.reserve(id, session, day, inputBytes, limit, pricing, std::string_view(model),
                  provider, asOf);
          };
    // The main copy changes first and `changed` fires, so totals include the reservation before
    // the write finishes.
    reserve(m_ledger);
    Q_EMIT changed();
    auto reserved = persistLedger(reserve);
    co_await reserved;
    ensureCurrent();

    auto sending = m_env.transport->post(std::move(built), request.timeouts, request.cancel);
    HttpResult answer = co_await sending;
    ensureCurrent();

    // Settles only when the answer reports usage; otherwise the reservation stands as the charge.
    if (const auto counts
        = ProviderRequest::usage(answer.body, request.provider, std::string_view(request.model))) {
        const auto settle
            = [id = request.chargeID, counts = *counts, pricing = request.pricing](
                  UsageLedger& ledger) { ledger.settle(id, counts.input, counts.output, pricing); };
        settle(m_ledger);
        Q_EMIT changed();
        auto settled = persistLedger(settle);
        co_await settled;
    }
    ensureCurrent();
    // Error answers are raised after settling, so failed calls still leave their charge in the
    // ledger.
    if (answer.status != 200)
        throw ProviderErrorReason::parse(answer.body, answer.status, request.provider,
            request.detail == AnalysisController::ErrorDetail::revealed, request.key);
    co_return answer;
}

// Passes an empty `current` predicate, so only the cancel token can end it early.
QCoro::Task<std::string> AnalysisSpending::transmit(ReasoningInput input, std::string key,
    ProviderCall call, AnalysisController::ErrorDetail detail, CancelToken cancel)
{
    const ReasoningProfile profile = input.profile;
    auto sending = exchange(Exchange { std::move(call), &input, std::move(key),
        outputLimit(profile), m_env.sessions.forProfile(profile), detail, std::move(cancel), {} });
    HttpResult answer = co_await sending;
    co_return std::move(answer.body);
}

} // namespace norvail

#include "moc_analysis_spending.cpp"
