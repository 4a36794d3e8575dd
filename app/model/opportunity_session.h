#pragma once

#include "app/controllers/app_model_services.h"
#include "app/model/derived_cache.h"
#include "app/model/replay_player.h"
#include "app/model/settings_model.h"
#include "core/clock/clock.h"
#include "core/concurrency/executor.h"
#include "core/engine/command.h"
#include "core/engine/opportunity_engine.h"
#include "core/record/opportunity_state.h"
#include "core/storage/opportunity_store.h"
#include "core/storage/opportunity_summary.h"

#include <QObject>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>
#include <string>
#include <string_view>
#include <vector>

namespace norvail {

// What the session runs on; all must outlive it.
struct OpportunitySessionEnvironment {
    SettingsModel* settings = nullptr;
    const WallClock* wallClock = nullptr;
    const CaptureClock* captureClock = nullptr;
    IdentifierSource* ids = nullptr;
    // The storage folder, checked and created at each use; throws when it is unavailable.
    std::function<std::filesystem::path()> storageFolder;
    // A new executor for one opening: its repository calls and its store run there, one at a
    // time. Dropping the last reference must not wait for the worker.
    std::function<std::shared_ptr<Executor>()> makeExecutor;
};

// The open opportunity: its store and published state, the list of saved opportunities, and
// the operations that open, create, restore and change it. Leaving an opportunity ends its call,
// replay and cloud work through `model`. Main thread only.
class OpportunitySession final : public QObject {
    Q_OBJECT
public:
    static constexpr std::string_view openFailedPrefix
        = "Could not open the local store. Your data has not been replaced. ";
    static constexpr std::string_view noLongerStoredText
        = "This opportunity is no longer in the local store.";
    static constexpr std::string_view restoreFailedText
        = "Could not save the restored copy. The original was not replaced.";
    static constexpr std::string_view demoBackupText
        = "This backup is of the fictional demo and cannot be restored.";

    // Starts on the demo's first state, unopened. `model` and `replay` must outlive it.
    OpportunitySession(OpportunitySessionEnvironment environment, AppModelServices& model,
        ReplayPlayer& replay, QObject* parent = nullptr);

    [[nodiscard]] const std::shared_ptr<const OpportunityState>& state() const { return m_state; }
    [[nodiscard]] bool ready() const { return m_ready; }
    [[nodiscard]] const std::vector<OpportunitySummary>& opportunities() const
    {
        return m_opportunities;
    }
    // Queries of the published state, computed once per state.
    [[nodiscard]] const DerivedCache& derived() const { return m_derived; }
    // The opening ticket: changes at the start of every opening.
    [[nodiscard]] std::uint64_t generation() const noexcept { return m_generation; }
    [[nodiscard]] EngineEnvironment engineEnvironment() const;
    // Throws when the storage folder is unavailable.
    [[nodiscard]] std::filesystem::path storageRoot() const;

    // Reads the list of saved opportunities in `root`; throws when it cannot be read.
    QCoro::Task<> readList(std::filesystem::path root);
    // Opens the opportunity open last, when the list still has it, else the demo.
    QCoro::Task<> openLast();
    QCoro::Task<> select(OpportunitySummary summary);
    QCoro::Task<> create(std::string company, std::string title, Language language);
    QCoro::Task<> switchToDemo();
    QCoro::Task<> resetDemo();
    QCoro::Task<> restoreCopy(OpportunityState restored);
    // Submits one command to the open opportunity; true only when it was applied, saved and
    // published.
    QCoro::Task<bool> send(Command command);
    // As `send`, with the reason when saving failed.
    QCoro::Task<SendResult> submit(Command command);

Q_SIGNALS:
    void stateChanged();
    void readyChanged();
    void opportunitiesChanged();
    // The opportunity was deleted or forgot its transcript: its typed drafts go too.
    void draftsDiscarded(const std::string& opportunityID);

private:
    QCoro::Task<> leave();
    // Opens the opportunity `given` names. With `mustExist`, a missing or deleted record fails
    // the opening instead of being replaced by `given`.
    QCoro::Task<> open(OpportunityState given, bool mustExist = false);
    void publish(std::shared_ptr<const OpportunityState> state);
    void setReady(bool ready);
    void setOpportunities(std::vector<OpportunitySummary> list);

    OpportunitySessionEnvironment m_env;
    AppModelServices& m_model;
    ReplayPlayer& m_replay;
    std::shared_ptr<const OpportunityState> m_state;
    DerivedCache m_derived;
    bool m_ready = false;
    std::vector<OpportunitySummary> m_opportunities;
    std::shared_ptr<OpportunityStore> m_store;
    std::shared_ptr<Executor> m_storeExecutor;
    std::uint64_t m_generation = 0;
    // The commit number of the published state of the open store.
    std::uint64_t m_publishedCommit = 0;
};

} // namespace norvail
