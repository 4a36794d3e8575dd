/*
 * Holds the open opportunity. `open` loads a record on a fresh executor and repairs it: the phase
 * is set to stopped, it gets a new generation, interrupted calls are ended and retention is
 * applied. It then saves the record back and wraps it in an OpportunityStore. `submit` sends
 * commands to that store and publishes each newer commit. `m_generation` is the opening ticket:
 * opens and submits that finish after a newer opening drop their results. `select`, `create`,
 * `switchToDemo` and `restoreCopy` first call `leave`, which ends the live run, replay and cloud
 * work and stops the old record.
 */
#include "app/model/opportunity_session.h"

#include "app/controllers/async/async.h"
#include "app/controllers/requests/draft_controller.h"
#include "app/controllers/requests/prepare_controller.h"
#include "app/model/failure_text.h"
#include "app/values/workspace_page.h"
#include "core/record/engine_error.h"
#include "core/storage/demo_replay.h"
#include "platform/sqlite/sqlite_opportunity_repository.h"
#include "platform/storage/storage_folder.h"

#include <algorithm>
#include <exception>
#include <fmt/format.h>
#include <utility>

namespace norvail {

namespace {

// A record the list still showed but the store no longer holds.
class NoLongerStored final : public std::exception {
public:
    // Returns the same text that `open` shows after `openFailedPrefix`.
    const char* what() const noexcept override
    {
        return OpportunitySession::noLongerStoredText.data();
    }
};

// Applies the retention period to a record being opened: when its newest source revision is
// older than the period, the engine forgets the transcript.
OpportunityState retained(
    OpportunityState state, std::int64_t days, Date now, EngineEnvironment environment)
{
    // A period of zero or fewer days leaves the record untouched, and so does a record with no
    // sources.
    if (days < 1 || state.sources.empty())
        return state;
    std::optional<Date> newest;
    // `value_or` seeds the search with the first source, so `newest` ends as the latest
    // `createdAt`.
    for (const Source& source : state.sources)
        newest = std::max(newest.value_or(source.createdAt), source.createdAt);
    // For 30 days the cutoff lies 2,592,000 seconds before `now`. The comparison is strict, so a
    // newest source exactly at the cutoff keeps the transcript.
    if (*newest < now - static_cast<double>(days) * 86'400.0)
        return OpportunityEngine::applied(state, commands::ForgetTranscript {}, environment);
    return state;
}

constexpr std::string_view interruptedCallText
    = "The last call of this opportunity was interrupted before it ended. It has been ended at "
      "its last transcript line.";

// A call still running in a record being opened was cut short by a process that is gone: this
// process ends its own call before it opens anything, and no other process can hold the store.
// The engine's session command ends each such call at the time of its last line, or at its start
// when it has none. True when a call was ended.
bool endInterruptedCalls(OpportunityState& state, const EngineEnvironment& environment)
{
    // Demo records and records without sessions are never changed.
    if (state.isDemo || !state.sessions)
        return false;
    // The sessions are copied first because each applied command replaces `state`, whose sessions
    // the loop would otherwise still be reading.
    std::vector<CallSession> interrupted;
    for (const CallSession& session : *state.sessions)
        // The engine takes only confirmed sessions; anything else was never a call it ran.
        if (!session.endedAt && session.noticeConfirmed)
            interrupted.push_back(session);
    for (CallSession& session : interrupted) {
        // The end starts at the session's start and rises to its latest source. For example, a
        // call started at 100 with lines at 130 and 160 ends at 160.
        Date end = session.startedAt;
        for (const Source& source : state.sources)
            if (source.sessionID == session.id)
                end = std::max(end, source.createdAt);
        session.endedAt = end;
        state = OpportunityEngine::applied(
            state, commands::Session { std::move(session) }, environment);
    }
    return !interrupted.empty();
}

} // namespace

OpportunitySession::OpportunitySession(OpportunitySessionEnvironment environment,
    AppModelServices& model, ReplayPlayer& replay, QObject* parent)
    : QObject(parent)
    , m_env(std::move(environment))
    , m_model(model)
    , m_replay(replay)
    , m_state(std::make_shared<const OpportunityState>(
          DemoReplay::initial(Language::english, *m_env.ids)))
{
    // The cache is built from the initial demo state, so its queries answer before any opening.
    m_derived.reset(m_state);
}

EngineEnvironment OpportunitySession::engineEnvironment() const
{
    return { m_env.wallClock, m_env.captureClock, m_env.ids };
}

std::filesystem::path OpportunitySession::storageRoot() const
{
    return m_env.storageFolder();
}

QCoro::Task<> OpportunitySession::readList(std::filesystem::path root)
{
    const std::filesystem::path file = root / opportunitiesStoreName;
    const WallClock* clock = m_env.wallClock;
    std::shared_ptr<Executor> executor = m_env.makeExecutor();
    // Runs on an executor of its own. A read failure rethrows at the `co_await` to the caller.
    auto listing = onExecutor(*executor, this,
        [file, clock] { return SqliteOpportunityRepository(file, *clock).opportunities(); });
    std::vector<OpportunitySummary> list = co_await listing;
    setOpportunities(std::move(list));
}

QCoro::Task<> OpportunitySession::openLast()
{
    // The last ID is used only when the current list holds it. When `select` leaves the session
    // not ready, for example because the record vanished, the demo opens instead.
    if (const std::optional<std::string> last = m_env.settings->values().lastOpportunityID) {
        const auto summary = std::find_if(m_opportunities.begin(), m_opportunities.end(),
            [&](const OpportunitySummary& row) { return row.id == *last; });
        if (summary != m_opportunities.end()) {
            co_await select(*summary);
            if (m_ready)
                co_return;
        }
    }
    co_await open(DemoReplay::initial(Language::english, *m_env.ids));
}

void OpportunitySession::setReady(bool ready)
{
    // An unchanged value emits nothing.
    if (ready == m_ready)
        return;
    m_ready = ready;
    Q_EMIT readyChanged();
}

void OpportunitySession::setOpportunities(std::vector<OpportunitySummary> list)
{
    m_opportunities = std::move(list);
    Q_EMIT opportunitiesChanged();
}

void OpportunitySession::publish(std::shared_ptr<const OpportunityState> state)
{
    // For the same pointer or equal contents, the pointer and cache are still updated, but
    // `stateChanged` is not emitted.
    if (state == m_state || (state && m_state && *state == *m_state)) {
        m_state = std::move(state);
        m_derived.reset(m_state);
        return;
    }
    m_state = std::move(state);
    m_derived.reset(m_state);
    Q_EMIT stateChanged();
}

QCoro::Task<> OpportunitySession::leave()
{
    // A live run is ended with `discard` before anything else stops.
    if (m_model.live().engaged())
        co_await m_model.live().end(RunEnding::discard);
    m_replay.stop();
    m_model.cancelAnalysis();
    m_model.drafts().cancel();
    m_model.prepare().cancel();
    // A deleted record takes no Stop.
    if (!m_state->deleted) {
        auto stopping = send(commands::Stop {});
        co_await stopping;
    }
}

QCoro::Task<> OpportunitySession::open(OpportunityState given, bool mustExist)
{
    // The ticket is taken first. Being not ready makes `submit` refuse commands until the new
    // store is in place.
    const std::uint64_t ticket = ++m_generation;
    setReady(false);

    struct Opened {
        std::shared_ptr<SqliteOpportunityRepository> repository;
        OpportunityState state;
        bool interruptedCallEnded = false;
    };
    std::shared_ptr<Executor> executor;
    Opened opened;
    bool vanished = false;
    try {
        // Any failure from here through loading, storage folder included, shows `openFailedPrefix`
        // with its reason and leaves the session not ready.
        const std::filesystem::path root = storageRoot();
        const std::filesystem::path file
            = root / (given.isDemo ? demoStoreName : opportunitiesStoreName);
        executor = m_env.makeExecutor();
        // Each opening gets a new generation ID, stamped on the loaded record.
        const std::string generation = m_env.ids->next();
        const std::int64_t days = m_env.settings->values().retentionDays;
        const Date now = m_env.wallClock->now();
        const EngineEnvironment environment = engineEnvironment();
        const WallClock* clock = m_env.wallClock;
        auto loading = onExecutor(*executor, this,
            [file, clock, given = std::move(given), mustExist, generation, days, now,
                environment]() -> Opened {
                auto repository = std::make_shared<SqliteOpportunityRepository>(file, *clock);
                repository->select(given.id);
                std::optional<OpportunityState> stored = repository->load();
                OpportunityState chosen;
                // A stored, undeleted record wins. With `mustExist`, a missing or deleted one
                // throws. Otherwise `given` is used, as for a new opportunity whose fresh ID has
                // nothing stored.
                if (stored && !stored->deleted)
                    chosen = std::move(*stored);
                else if (mustExist)
                    throw NoLongerStored();
                else
                    chosen = given;
                // Whatever was running when the record was last saved is reset: the phase becomes
                // stopped and the cue is cleared.
                chosen.phase = ProcessingPhase::stopped;
                chosen.generation = generation;
                chosen.cue.reset();
                const bool interrupted = endInterruptedCalls(chosen, environment);
                chosen = retained(std::move(chosen), days, now, environment);
                // The repaired record is saved before the store is built on it, so the store and
                // the file start out alike.
                repository->save(chosen);
                return { std::move(repository), std::move(chosen), interrupted };
            });
        opened = co_await loading;
    } catch (const NoLongerStored&) {
        m_model.setError(fmt::format("{}{}", openFailedPrefix, noLongerStoredText));
        vanished = true;
    } catch (...) {
        m_model.setError(
            fmt::format("{}{}", openFailedPrefix, describeFailure(std::current_exception())));
        co_return;
    }
    if (vanished) {
        // The list showed a record that is gone: read it again.
        try {
            const std::filesystem::path file = storageRoot() / opportunitiesStoreName;
            const WallClock* clock = m_env.wallClock;
            // The executor from the failed loading is reused. It was created before loading began.
            auto relisting = onExecutor(*executor, this, [file, clock] {
                return SqliteOpportunityRepository(file, *clock).opportunities();
            });
            std::vector<OpportunitySummary> list = co_await relisting;
            setOpportunities(std::move(list));
        } catch (...) {
            // The message above stands; the list stays as it was.
        }
        co_return;
    }

    // An opening overtaken by a newer one drops its result here, though its repaired record was
    // already saved.
    if (ticket != m_generation)
        co_return;

    // `m_publishedCommit` is reset so that the new store's commits are compared from zero.
    m_store = std::make_shared<OpportunityStore>(
        opened.state, opened.repository, engineReducer(engineEnvironment()), executor);
    m_storeExecutor = executor;
    m_publishedCommit = 0;
    const bool isDemo = opened.state.isDemo;
    const std::string id = opened.state.id;
    publish(std::make_shared<const OpportunityState>(std::move(opened.state)));
    setReady(true);
    // The step is reset, and a demo then gets the step its loaded state has reached.
    m_replay.setStep(0);
    // Reported after ready, so the notice accompanies the opened record.
    if (opened.interruptedCallEnded)
        m_model.setError(std::string(interruptedCallText));

    if (isDemo) {
        m_replay.setStep(DemoReplay::nextStep(*m_state));
        co_return;
    }
    // The list is reread and the last ID is stored only when this refresh succeeds.
    try {
        std::shared_ptr<SqliteOpportunityRepository> repository = opened.repository;
        auto refreshing
            = onExecutor(*executor, this, [repository] { return repository->opportunities(); });
        std::vector<OpportunitySummary> list = co_await refreshing;
        setOpportunities(std::move(list));
        m_env.settings->setLastOpportunityID(id);
    } catch (...) {
        m_model.setError(
            fmt::format("{}{}", openFailedPrefix, describeFailure(std::current_exception())));
    }
}

QCoro::Task<> OpportunitySession::select(OpportunitySummary summary)
{
    // The page changes after `open` returns, whatever its outcome.
    co_await leave();
    co_await open(makeOpportunityState(summary.id, summary.company, summary.title,
                      Language::english, false, *m_env.ids),
        true);
    m_model.setPage(WorkspacePage::live);
}

QCoro::Task<> OpportunitySession::create(std::string company, std::string title, Language language)
{
    co_await leave();
    // A new ID without `mustExist`, so nothing stored is found and the given state is saved.
    co_await open(makeOpportunityState(
        m_env.ids->next(), std::move(company), std::move(title), language, false, *m_env.ids));
    m_model.setPage(WorkspacePage::prepare);
}

QCoro::Task<> OpportunitySession::switchToDemo()
{
    co_await leave();
    co_await open(DemoReplay::initial(Language::english, *m_env.ids));
    m_model.setPage(WorkspacePage::live);
}

QCoro::Task<> OpportunitySession::resetDemo()
{
    // Only the demo can be reset.
    if (!m_state->isDemo)
        co_return;
    m_replay.stop();
    m_model.cancelAnalysis();
    m_model.drafts().cancel();
    m_model.prepare().cancel();
    // The language is kept so that the fresh demo opens in the same language.
    const Language language = m_state->language;
    auto deleting = send(commands::Delete {});
    // A refused Delete leaves the demo as it was.
    if (!co_await deleting)
        co_return;
    co_await open(DemoReplay::initial(language, *m_env.ids));
    // Set back to the first step after `open` set it from the new state.
    m_replay.setStep(0);
}

QCoro::Task<> OpportunitySession::restoreCopy(OpportunityState restored)
{
    // The demo lives only in its own store, where a restored copy could never be reached.
    if (restored.isDemo) {
        m_model.setError(std::string(demoBackupText));
        co_return;
    }
    co_await leave();
    // The copy is written straight into the opportunities store. `open` then loads it as the
    // stored record.
    try {
        const std::filesystem::path file = storageRoot() / opportunitiesStoreName;
        const WallClock* clock = m_env.wallClock;
        std::shared_ptr<Executor> executor = m_env.makeExecutor();
        auto saving = onExecutor(*executor, this,
            [file, clock, restored] { SqliteOpportunityRepository(file, *clock).save(restored); });
        co_await saving;
    } catch (...) {
        m_model.setError(std::string(restoreFailedText));
        co_return;
    }
    co_await open(std::move(restored));
    m_model.setPage(WorkspacePage::live);
}

QCoro::Task<bool> OpportunitySession::send(Command command)
{
    const SendResult result = co_await submit(std::move(command));
    co_return result.applied;
}

QCoro::Task<SendResult> OpportunitySession::submit(Command command)
{
    // Before an opening is ready, or without a store, the command is refused with no reason.
    if (!m_ready || !m_store)
        co_return SendResult {};
    // Recorded so that errors and publishing from an older opening are dropped.
    const std::uint64_t generation = m_generation;
    const bool quickPick = command.tag() == commandTag<commands::QuickPick>;
    const bool forget = command.tag() == commandTag<commands::ForgetTranscript>;
    const bool cueAction = command.tag() == commandTag<commands::CueAction>;
    // The copied pointer keeps the store alive for its callback even if a newer opening replaces
    // `m_store`.
    std::shared_ptr<OpportunityStore> store = m_store;
    auto submission = awaitCallback<StoreResult>(this,
        [store, command = std::move(command)](std::function<void(StoreResult)> deliver) mutable {
            store->submit(std::move(command), std::move(deliver));
        });

    StoreResult result = co_await submission;
    if (!result.succeeded()) {
        // The error is rethrown only to sort engine refusals from other failures.
        bool refusal = false;
        bool stale = false;
        bool gone = false;
        try {
            std::rethrow_exception(result.error());
        } catch (const EngineError& error) {
            refusal = true;
            stale = error.kind() == EngineError::Kind::staleSelection;
            gone = error.kind() == EngineError::Kind::deleted;
        } catch (...) {
        }
        // A failed save keeps the committed state as it was: nothing of this command is shown.
        std::string reason = describeFailure(result.error());
        // Engine refusals carry no reason; any other failure carries its description.
        const SendResult notApplied { false, refusal ? std::nullopt : std::optional(reason) };
        // A refused quick pick is dropped silently.
        if (quickPick && refusal)
            co_return notApplied;
        // Live call screens: a cue button pressed just before its cue was replaced is refused
        // as stale (the store's cue has another id by then); the new cue is on its way to the
        // screen, so no alert is raised.
        if (cueAction && stale)
            co_return notApplied;
        // Delete during a call: the consultant deleted the open record on purpose, so the call's
        // closing writes that reach it afterwards are refused without an alert.
        if (gone && m_state && m_state->deleted)
            co_return notApplied;
        if (generation == m_generation) {
            // A sentence of its own (a store failure) loses its period before the one added here.
            if (reason.ends_with('.'))
                reason.pop_back();
            m_model.setError(fmt::format(
                "Change not applied: {}. Review the current sources and try again.", reason));
        }
        co_return notApplied;
    }
    // The committed state is read on the store's executor.
    auto snapshotRead
        = onExecutor(*store->executor(), this, [store] { return store->committed(); });

    CommittedState snapshot = co_await snapshotRead;
    const OpportunityState& latest = *snapshot.state;
    // Emitted before the generation check, so the drafts go even when a newer opening has begun.
    if (latest.deleted || forget)
        Q_EMIT draftsDiscarded(latest.id);
    if (generation != m_generation)
        co_return SendResult {};
    // Answers may overtake each other: only a newer commit is published.
    if (snapshot.commit > m_publishedCommit) {
        m_publishedCommit = snapshot.commit;
        // A deleted record leaves the list. Any other record that is not the demo has its company
        // and title updated in place.
        if (latest.deleted) {
            std::vector<OpportunitySummary> kept;
            for (const OpportunitySummary& row : m_opportunities)
                if (row.id != latest.id)
                    kept.push_back(row);
            setOpportunities(std::move(kept));
        } else if (!latest.isDemo) {
            auto row = std::find_if(m_opportunities.begin(), m_opportunities.end(),
                [&](const OpportunitySummary& summary) { return summary.id == latest.id; });
            if (row != m_opportunities.end()) {
                // The list is changed on a copy and set whole, so `opportunitiesChanged` is
                // emitted.
                std::vector<OpportunitySummary> list = m_opportunities;
                list[static_cast<std::size_t>(row - m_opportunities.begin())].company
                    = latest.company;
                list[static_cast<std::size_t>(row - m_opportunities.begin())].title = latest.title;
                setOpportunities(std::move(list));
            }
        }
        publish(snapshot.state);
    }
    co_return SendResult { true, std::nullopt };
}

} // namespace norvail

#include "moc_opportunity_session.cpp"
