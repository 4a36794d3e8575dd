#pragma once

#include "app/controllers/provider/provider_transport.h"

#include <QObject>
#include <coroutine>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <variant>
#include <vector>

namespace norvail::test {

// A transport without sockets. Each request waits until the test answers it (or, with an
// answer queued by `script`, until the next `deliver()`); a request whose cancel token was
// cancelled ends with `Cancelled` at the next `deliver()`. Main thread only.
class FakeProviderTransport final : public ProviderTransport {
public:
    using Outcome = std::variant<HttpResult, TransportError::Kind>;

    struct Sent {
        HTTPRequest request;
        TransportTimeouts timeouts;
        CancelToken cancel;
        bool answered = false;
    };

    QCoro::Task<HttpResult> post(
        HTTPRequest request, TransportTimeouts timeouts, CancelToken cancel) override;

    // Outcomes given, in order, to the next requests as they arrive.
    void script(Outcome outcome) { m_script.push_back(std::move(outcome)); }
    // Answers the oldest waiting request; false when none waits.
    bool answer(Outcome outcome);
    // Hands the scripted outcomes to waiting requests and ends the cancelled ones; returns how
    // many requests it resumed.
    int deliver();

    [[nodiscard]] const std::vector<Sent>& sent() const noexcept { return m_sent; }
    [[nodiscard]] int waiting() const noexcept;

private:
    struct Waiter {
        std::size_t index;
        std::coroutine_handle<> handle;
        std::shared_ptr<std::optional<Outcome>> outcome;
    };
    void resume(Waiter waiter);

    std::vector<Sent> m_sent;
    std::deque<Outcome> m_script;
    std::deque<Waiter> m_waiters;
};

} // namespace norvail::test
