#pragma once

#include "core/clock/clock.h"
#include "core/concurrency/serial_executor.h"
#include "core/engine/command.h"
#include "core/engine/opportunity_engine.h"
#include "core/record/opportunity_state.h"
#include "core/storage/opportunity_repository.h"

#include <cstdint>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <utility>

namespace norvail {

// The committed state and its commit number: 0 for the state the store was built with, then
// one more for every applied command.
struct CommittedState {
    std::shared_ptr<const OpportunityState> state;
    std::uint64_t commit = 0;
};

// The answer to one submission, delivered exactly once: the state committed after the command
// with its commit number, or the error that kept it from being committed.
class StoreResult {
public:
    explicit StoreResult(CommittedState committed)
        : m_committed(std::move(committed))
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
        return *m_committed.state;
    }
    // The commit number of that state; 0 for a failure.
    [[nodiscard]] std::uint64_t commit() const noexcept { return m_committed.commit; }

private:
    CommittedState m_committed;
    std::exception_ptr m_error;
};

// Every change to the open opportunity goes through one store. It applies submitted commands
// one at a time, in submission order, each to the last committed state; saves the result
// through the repository; and only once the save has succeeded makes it the committed state and
// answers the submitter. A refused command or a failed save changes nothing and is reported to
// its own submitter only; the commands behind it go on as if it had never been submitted. There
// is no retry, merging or batching: each accepted command costs exactly one save.
//
// The work runs on an executor: the store's own worker, or one it is given (shared with other
// work on the same repository). A dropped store does not wait: its queued commands keep what
// they need alive and are still applied, saved and answered.
//
// `Command` and the reducer are parameters so that the store can be exercised with a stand-in
// for the engine; the reducer returns the new state or throws (`EngineError` for a refusal).
template <typename Command> class BasicOpportunityStore {
public:
    using Reducer = std::function<OpportunityState(const OpportunityState&, const Command&)>;
    // Called on the executor; it must not throw and should hand the result on (to the UI
    // thread by a queued call) rather than do work of its own.
    using Completion = std::function<void(StoreResult)>;

    // Commits `initial` as it is (commit 0): nothing is loaded or saved. `repository` is shared
    // with whoever built the store. With its own worker, dropping the store waits until every
    // command submitted before has been applied and answered.
    BasicOpportunityStore(OpportunityState initial,
        std::shared_ptr<OpportunityRepository> repository, Reducer reducer)
        : BasicOpportunityStore(std::move(initial), std::move(repository), std::move(reducer),
            std::make_shared<SerialExecutor>())
    {
    }
    // The same on `executor`, which must run jobs one at a time in posting order.
    BasicOpportunityStore(OpportunityState initial,
        std::shared_ptr<OpportunityRepository> repository, Reducer reducer,
        std::shared_ptr<Executor> executor)
        : m_shared(std::make_shared<Shared>(std::move(repository), std::move(reducer),
            std::make_shared<const OpportunityState>(std::move(initial))))
        , m_executor(std::move(executor))
    {
    }

    ~BasicOpportunityStore() = default;
    BasicOpportunityStore(const BasicOpportunityStore&) = delete;
    BasicOpportunityStore& operator=(const BasicOpportunityStore&) = delete;

    // The committed state; never a candidate whose save is still pending.
    [[nodiscard]] OpportunityState snapshot() const { return *committed().state; }
    // The same with its commit number, without a copy.
    [[nodiscard]] CommittedState committed() const
    {
        const std::lock_guard lock(m_shared->mutex);
        return m_shared->committed;
    }
    [[nodiscard]] const std::shared_ptr<Executor>& executor() const noexcept { return m_executor; }

    // Queues `command` and returns at once; `completion` hears the outcome exactly once. A
    // submission is never withdrawn: it is applied and saved in turn even if its submitter has
    // stopped waiting or the store was dropped.
    void submit(Command command, Completion completion)
    {
        m_executor->post([shared = m_shared, command = std::move(command),
                             completion = std::move(completion)]() noexcept {
            completion(shared->apply(command));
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
    // What queued jobs need, kept alive by them after the store is gone.
    struct Shared {
        Shared(std::shared_ptr<OpportunityRepository> repository_, Reducer reducer_,
            std::shared_ptr<const OpportunityState> initial)
            : repository(std::move(repository_))
            , reducer(std::move(reducer_))
            , committed { std::move(initial), 0 }
        {
        }

        // Runs on the executor only, one job at a time, so `committed` changes nowhere else
        // and needs the lock only against concurrent `committed()` readers.
        StoreResult apply(const Command& command) noexcept
        {
            try {
                std::shared_ptr<const OpportunityState> last;
                std::uint64_t commit = 0;
                {
                    const std::lock_guard lock(mutex);
                    last = committed.state;
                    commit = committed.commit;
                }
                auto candidate = std::make_shared<const OpportunityState>(reducer(*last, command));
                repository->save(*candidate);
                CommittedState next { std::move(candidate), commit + 1 };
                {
                    const std::lock_guard lock(mutex);
                    committed = next;
                }
                return StoreResult(std::move(next));
            } catch (...) {
                // Refusals, save failures and anything unexpected all belong to this submitter.
                return StoreResult(std::current_exception());
            }
        }

        std::shared_ptr<OpportunityRepository> repository;
        Reducer reducer;
        mutable std::mutex mutex;
        CommittedState committed;
    };

    std::shared_ptr<Shared> m_shared;
    std::shared_ptr<Executor> m_executor;
};

// The application's store: every command applied by the engine.
using OpportunityStore = BasicOpportunityStore<Command>;

// The engine as the store's reducer, reading the clocks and identifiers of `environment`, which
// must outlive the store.
[[nodiscard]] OpportunityStore::Reducer engineReducer(EngineEnvironment environment);

} // namespace norvail
