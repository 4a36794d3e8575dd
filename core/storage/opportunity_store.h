#pragma once

#include "core/clock/clock.h"
#include "core/concurrency/serial_executor.h"
#include "core/engine/command.h"
#include "core/engine/opportunity_engine.h"
#include "core/record/opportunity_state.h"
#include "core/storage/opportunity_repository.h"

#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <utility>

namespace norvail {

// The answer to one submission, delivered exactly once: the state committed after the command,
// or the error that kept it from being committed.
class StoreResult {
public:
    explicit StoreResult(std::shared_ptr<const OpportunityState> state)
        : m_state(std::move(state))
    {
    }
    explicit StoreResult(std::exception_ptr error)
        : m_error(std::move(error))
    {
    }

    [[nodiscard]] bool succeeded() const noexcept { return m_error == nullptr; }
    [[nodiscard]] std::exception_ptr error() const noexcept { return m_error; }
    // The committed state; rethrows the refusal (`EngineError`) or the repository's save error.
    [[nodiscard]] const OpportunityState& get() const
    {
        if (m_error)
            std::rethrow_exception(m_error);
        return *m_state;
    }

private:
    std::shared_ptr<const OpportunityState> m_state;
    std::exception_ptr m_error;
};

// Every change to the open opportunity goes through one store. It applies submitted commands
// one at a time, in submission order, each to the last committed state; saves the result
// through the repository; and only once the save has succeeded makes it the committed state and
// answers the submitter. A refused command or a failed save changes nothing and is reported to
// its own submitter only; the commands behind it go on as if it had never been submitted. There
// is no retry, merging or batching: each accepted command costs exactly one save.
//
// `Command` and the reducer are parameters so that the store can be exercised with a stand-in
// for the engine; the reducer returns the new state or throws (`EngineError` for a refusal).
template <typename Command> class BasicOpportunityStore {
public:
    using Reducer = std::function<OpportunityState(const OpportunityState&, const Command&)>;
    // Called on the store's worker thread; it must not throw and should hand the result on (to
    // the UI thread by a queued call) rather than do work of its own.
    using Completion = std::function<void(StoreResult)>;

    // Commits `initial` as it is: nothing is loaded or saved. `repository` is shared with
    // whoever built the store.
    BasicOpportunityStore(OpportunityState initial,
        std::shared_ptr<OpportunityRepository> repository, Reducer reducer)
        : m_repository(std::move(repository))
        , m_reducer(std::move(reducer))
        , m_committed(std::make_shared<const OpportunityState>(std::move(initial)))
    {
    }

    // Applies and saves every command submitted before it, answering each, then returns.
    ~BasicOpportunityStore() = default;
    BasicOpportunityStore(const BasicOpportunityStore&) = delete;
    BasicOpportunityStore& operator=(const BasicOpportunityStore&) = delete;

    // The committed state; never a candidate whose save is still pending.
    [[nodiscard]] OpportunityState snapshot() const
    {
        const std::lock_guard lock(m_committedMutex);
        return *m_committed;
    }

    // Queues `command` and returns at once; `completion` hears the outcome exactly once. A
    // submission is never withdrawn: it is applied and saved in turn even if its submitter has
    // stopped waiting.
    void submit(Command command, Completion completion)
    {
        m_executor.post(
            [this, command = std::move(command), completion = std::move(completion)]() noexcept {
                completion(apply(command));
            });
    }

    // The same for callers that can wait (workers, tests, benchmarks): the future holds the
    // committed state or the error.
    [[nodiscard]] std::future<OpportunityState> submit(Command command)
    {
        auto promise = std::make_shared<std::promise<OpportunityState>>();
        std::future<OpportunityState> future = promise->get_future();
        submit(std::move(command), [promise](StoreResult result) {
            if (result.succeeded())
                promise->set_value(result.get());
            else
                promise->set_exception(result.error());
        });
        return future;
    }

    // A copy of `state` ready to be opened again: phase stopped, a new generation from `ids`,
    // no cue; every other field unchanged.
    [[nodiscard]] static OpportunityState restored(OpportunityState state, IdentifierSource& ids)
    {
        state.phase = ProcessingPhase::stopped;
        state.generation = ids.next();
        state.cue.reset();
        return state;
    }

private:
    // Runs on the worker only, so `m_committed` changes nowhere else and needs the lock only
    // against concurrent `snapshot` readers.
    StoreResult apply(const Command& command) noexcept
    {
        try {
            auto candidate
                = std::make_shared<const OpportunityState>(m_reducer(*m_committed, command));
            m_repository->save(*candidate);
            {
                const std::lock_guard lock(m_committedMutex);
                m_committed = candidate;
            }
            return StoreResult(std::move(candidate));
        } catch (...) {
            // Refusals, save failures and anything unexpected all belong to this submitter.
            return StoreResult(std::current_exception());
        }
    }

    std::shared_ptr<OpportunityRepository> m_repository;
    Reducer m_reducer;
    mutable std::mutex m_committedMutex;
    std::shared_ptr<const OpportunityState> m_committed;
    SerialExecutor m_executor; // last: destroyed first, after its queued jobs ran
};

// The application's store: every command applied by the engine.
using OpportunityStore = BasicOpportunityStore<Command>;

// The engine as the store's reducer, reading the clocks and identifiers of `environment`, which
// must outlive the store.
[[nodiscard]] OpportunityStore::Reducer engineReducer(EngineEnvironment environment);

} // namespace norvail
