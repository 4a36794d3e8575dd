#pragma once

#include "app/controllers/app_model_services.h"
#include "app/controllers/async/async.h"
#include "app/controllers/provider/provider_key.h"
#include "core/concurrency/executor.h"
#include "core/engine/command.h"
#include "core/engine/opportunity_engine.h"
#include "core/provider/ai_provider.h"

#include <QObject>
#include <QPointer>
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>
#include <string>
#include <string_view>
#include <utility>

namespace norvail {

class ProviderKeyStore;

// The one-shot provider request of a controller (opening questions, a record draft): whether it
// is in flight, its status line, whether the last attempt failed, and the ticket that a newer
// attempt or a cancel replaces. A request copies the ticket when it starts and, after every
// suspension, ends silently once it is no longer current. Main thread only.
class RequestLane {
public:
    // `changed` is called after any of the three observable values took a different value.
    explicit RequestLane(std::function<void()> changed)
        : m_changed(std::move(changed))
    {
    }

    [[nodiscard]] bool busy() const noexcept { return m_busy; }
    [[nodiscard]] const std::optional<std::string>& status() const noexcept { return m_status; }
    [[nodiscard]] bool failed() const noexcept { return m_failed; }
    [[nodiscard]] std::uint64_t ticket() const noexcept { return m_ticket; }
    [[nodiscard]] bool current(std::uint64_t ticket) const noexcept { return ticket == m_ticket; }

    // Takes a new ticket and cancels the request in flight; only when one was in flight it ends
    // failed with `stoppedText`.
    void cancel(std::string_view stoppedText);
    // The same without a word to anyone: the owner is going away.
    void abandon() noexcept;
    void setFailed(bool failed) { assign(m_failed, failed); }
    // Not in flight, failed, with `text`.
    void fail(std::string text);
    // In flight with `text`; returns the token the request's sending watches.
    [[nodiscard]] CancelToken begin(std::string text);
    // A request of `ticket` ended with its result stored. A request overtaken by another one in
    // flight ends silently (false); one stopped by a cancel still reports what it stored.
    bool succeed(std::uint64_t ticket, std::string text);

private:
    template <typename T> void assign(T& field, T value)
    {
        if (assignChanged(field, std::move(value)))
            m_changed();
    }

    std::function<void()> m_changed;
    bool m_busy = false;
    std::optional<std::string> m_status;
    bool m_failed = false;
    std::uint64_t m_ticket = 1;
    std::optional<CancelToken> m_cancel;
};

// The model as a request task holds it: weakly, through its QObject when it is one.
class ModelHandle {
public:
    explicit ModelHandle(AppModelServices& model)
        : m_model(&model)
        , m_object(dynamic_cast<QObject*>(&model))
        , m_tracked(m_object != nullptr)
    {
    }
    // The model, or nothing once it is gone.
    [[nodiscard]] AppModelServices* get() const
    {
        return (!m_tracked || m_object) ? m_model : nullptr;
    }

private:
    AppModelServices* m_model;
    QPointer<QObject> m_object;
    bool m_tracked;
};

// Reads `provider`'s key on `secrets` and resumes on the main thread, unless `context` is gone by
// then; an unreachable key store reads as no key.
QCoro::Task<std::optional<ProviderKey>> readProviderKey(
    ProviderKeyStore& keys, Executor& secrets, QObject* context, AIProvider provider);

// Applies `command` to a copy of `state` and throws the engine's refusal; the copy is dropped.
void dryRun(const OpportunityState& state, const Command& command, EngineEnvironment engine);

// How a provider request failed, for the failures every request words alike; `other` for the
// rest, which callers word around `AnalysisController::safeFailure`.
enum class RequestFailure { budgetExceeded, storage, contextTooLarge, timedOut, other };
[[nodiscard]] RequestFailure classifyFailure(const std::exception_ptr& error);

} // namespace norvail
