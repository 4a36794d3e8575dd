/*
 * Stands in for the provider transport with no network behind it. post() records each request in
 * m_sent, then suspends its coroutine through Suspend, which parks the handle as a Waiter that
 * shares an outcome slot. answer() fills the oldest waiter's slot, and deliver() fills waiters
 * from the script or leaves the slot empty for cancelled ones; either way the waiter is resumed.
 * An empty slot on resume means the request was cancelled.
 */
#include "tests/support/qt/fake_provider_transport.h"

#include "app/controllers/async/async.h"

#include <algorithm>
#include <utility>

namespace norvail::test {

namespace {

// An awaiter that always suspends and hands the handle to `park`.
struct Suspend {
    std::function<void(std::coroutine_handle<>)> park;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) { park(handle); }
    void await_resume() const noexcept { }
};

} // namespace

QCoro::Task<HttpResult> FakeProviderTransport::post(
    HTTPRequest request, TransportTimeouts timeouts, CancelToken cancel)
{
    checkCancelled(cancel);
    // An index, not a reference, because m_sent may reallocate as more requests arrive; it stays
    // valid since m_sent only grows.
    const std::size_t index = m_sent.size();
    m_sent.push_back(Sent { std::move(request), timeouts, cancel });
    // Shared so the waiter that fills the outcome and this coroutine frame see the same slot.
    auto outcome = std::make_shared<std::optional<Outcome>>();
    Suspend suspend { [this, index, outcome](std::coroutine_handle<> handle) {
        m_waiters.push_back(Waiter { index, handle, outcome });
    } };
    co_await suspend;
    // Set on every resumption, including cancellation and transport errors.
    m_sent[index].answered = true;
    if (!outcome->has_value())
        throw Cancelled();
    if (const auto* kind = std::get_if<TransportError::Kind>(&**outcome))
        throw TransportError(*kind);
    co_return std::get<HttpResult>(**outcome);
}

bool FakeProviderTransport::answer(Outcome outcome)
{
    if (m_waiters.empty())
        return false;
    // Strictly first in, first out, without looking at cancellation.
    Waiter waiter = m_waiters.front();
    m_waiters.pop_front();
    *waiter.outcome = std::move(outcome);
    resume(waiter);
    return true;
}

int FakeProviderTransport::deliver()
{
    std::vector<Waiter> ready;
    for (auto it = m_waiters.begin(); it != m_waiters.end();) {
        // Cancellation is checked first, so a cancelled waiter uses up no script entry: with A
        // cancelled, then B, and one scripted outcome, A ends Cancelled and B gets the outcome.
        if (m_sent[it->index].cancel.isCancelled()) {
            ready.push_back(*it);
            it = m_waiters.erase(it);
        } else if (!m_script.empty()) {
            *it->outcome = std::move(m_script.front());
            m_script.pop_front();
            ready.push_back(*it);
            it = m_waiters.erase(it);
        } else {
            ++it;
        }
    }
    // Resumption waits until the scan is over, because a resumed coroutine can post again and
    // change m_waiters.
    for (const Waiter& waiter : ready)
        resume(waiter);
    return static_cast<int>(ready.size());
}

int FakeProviderTransport::waiting() const noexcept
{
    return static_cast<int>(m_waiters.size());
}

void FakeProviderTransport::resume(Waiter waiter)
{
    waiter.handle.resume();
}

} // namespace norvail::test
