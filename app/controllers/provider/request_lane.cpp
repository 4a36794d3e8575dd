/*
 * Implements the request lane's state changes and the helpers every provider request shares:
 * reading a key off the main thread, a trial run of a command, and sorting a failure into the
 * kinds every request words alike. Each change of busy, failed or status goes through `assign`, so
 * `changed` fires only when a value really differs.
 */
#include "app/controllers/provider/request_lane.h"

#include "app/controllers/async/async.h"
#include "app/controllers/provider/provider_transport.h"
#include "core/provider/gemini_error.h"
#include "platform/files/atomic_file.h"
#include "platform/provider/usage_ledger_store.h"
#include "platform/secrets/provider_key_store.h"

namespace norvail {

void RequestLane::cancel(std::string_view stoppedText)
{
    // Abandoning first makes the request in flight stale before its status is rewritten; with
    // nothing in flight the old status stays as it was.
    abandon();
    if (!m_busy)
        return;
    fail(std::string(stoppedText));
}

void RequestLane::abandon() noexcept
{
    // Any request still holding the old ticket now fails `current` and ends without touching the
    // lane.
    ++m_ticket;
    if (m_cancel)
        m_cancel->cancel();
    m_cancel.reset();
}

void RequestLane::fail(std::string text)
{
    assign(m_busy, false);
    assign(m_failed, true);
    assign(m_status, std::optional(std::move(text)));
}

CancelToken RequestLane::begin(std::string text)
{
    CancelToken token;
    m_cancel = token;
    assign(m_busy, true);
    assign(m_status, std::optional(std::move(text)));
    return token;
}

bool RequestLane::succeed(std::uint64_t ticket, std::string text)
{
    // A cancelled request can still get here: with no other request in flight, its stored result
    // is reported; a newer request in flight keeps its own status.
    if (current(ticket)) {
        m_cancel.reset();
        assign(m_busy, false);
    } else if (m_busy) {
        return false;
    }
    assign(m_failed, false);
    assign(m_status, std::optional(std::move(text)));
    return true;
}

QCoro::Task<std::optional<ProviderKey>> readProviderKey(
    ProviderKeyStore& keys, Executor& secrets, QObject* context, AIProvider provider)
{
    // Any exception from the store is swallowed, so an unreachable store reads the same as a
    // missing key.
    auto reading = onExecutor(secrets, context, [&keys, provider]() -> std::optional<ProviderKey> {
        try {
            std::optional<std::string> key = keys.read(provider);
            if (!key)
                return std::nullopt;
            return ProviderKey(std::move(*key));
        } catch (...) {
            return std::nullopt;
        }
    });
    co_return co_await reading;
}

void dryRun(const OpportunityState& state, const Command& command, EngineEnvironment engine)
{
    [[maybe_unused]] const OpportunityState trial
        = OpportunityEngine::applied(state, command, engine);
}

RequestFailure classifyFailure(const std::exception_ptr& error)
{
    // Rethrown only to match on its type; a GeminiError or TransportError of any other kind falls
    // through to `other`.
    try {
        std::rethrow_exception(error);
    } catch (const GeminiError& failure) {
        if (failure.kind() == GeminiError::Kind::budgetExceeded)
            return RequestFailure::budgetExceeded;
        if (failure.kind() == GeminiError::Kind::contextTooLarge)
            return RequestFailure::contextTooLarge;
    } catch (const UsageLedgerStore::Failure&) {
        return RequestFailure::storage;
    } catch (const FileError&) {
        return RequestFailure::storage;
    } catch (const TransportError& failure) {
        if (failure.kind() == TransportError::Kind::timedOut)
            return RequestFailure::timedOut;
    } catch (...) {
    }
    return RequestFailure::other;
}

} // namespace norvail
