#include "app/model/app_model.h"

#include "app/model/failure_text.h"

#include "app/controllers/draft_controller.h"
#include "app/controllers/prepare_controller.h"
#include "core/brief/brief_import.h"
#include "core/clock/date_format.h"
#include "core/coaching/cue_selector.h"
#include "core/grounding/preparation_sources.h"
#include "core/json/json_coding.h"
#include "core/presentation/spending_rules.h"
#include "core/provider/usage_policy.h"
#include "core/record/consultant_profile.h"
#include "core/record/engine_error.h"
#include "core/review/current_record.h"
#include "core/review/quick_pick_currency.h"
#include "core/storage/demo_replay.h"
#include "core/text/text.h"
#include "platform/consent/consent_store.h"
#include "platform/secrets/provider_key_store.h"
#include "platform/settings/settings_keys.h"
#include "platform/settings/settings_store.h"
#include "platform/sqlite/sqlite_opportunity_repository.h"
#include "platform/storage/consultant_profile_store.h"
#include "platform/storage/storage_folder.h"

#include <QPointer>
#include <algorithm>
#include <array>
#include <exception>
#include <fmt/format.h>
#include <set>
#include <stdexcept>
#include <string_view>
#include <utility>

namespace norvail {

namespace {

constexpr std::array<AIProvider, 3> allProviders
    = { AIProvider::gemini, AIProvider::anthropic, AIProvider::openAI };

// A record the list still showed but the store no longer holds.
class NoLongerStored final : public std::exception {
public:
    const char* what() const noexcept override { return AppModel::noLongerStoredText.data(); }
};

std::string crlfAsLF(std::string_view text)
{
    std::string result;
    result.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            continue;
        result.push_back(text[i]);
    }
    return result;
}

std::map<std::string, std::string> storedDictionary(
    const SettingsStore& settings, std::string_view key)
{
    return settings.textDictionary(key).value_or(std::map<std::string, std::string> {});
}

// Applies the retention period to a record being opened: when its newest source revision is
// older than the period, the engine forgets the transcript.
OpportunityState retained(
    OpportunityState state, std::int64_t days, Date now, EngineEnvironment environment)
{
    if (days < 1 || state.sources.empty())
        return state;
    std::optional<Date> newest;
    for (const Source& source : state.sources)
        newest = std::max(newest.value_or(source.createdAt), source.createdAt);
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
    if (state.isDemo || !state.sessions)
        return false;
    std::vector<CallSession> interrupted;
    for (const CallSession& session : *state.sessions)
        // The engine takes only confirmed sessions; anything else was never a call it ran.
        if (!session.endedAt && session.noticeConfirmed)
            interrupted.push_back(session);
    for (CallSession& session : interrupted) {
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

namespace {

template <typename Environment>
const Environment& required(const std::optional<Environment>& environment, const char* name)
{
    if (!environment)
        throw std::logic_error(fmt::format("The {} controller has no environment.", name));
    return *environment;
}

} // namespace

std::unique_ptr<AnalysisController> ProductionControllerFactory::makeAnalysis()
{
    return std::make_unique<CloudAnalysisController>(required(analysis, "analysis"));
}
std::unique_ptr<LiveCallController> ProductionControllerFactory::makeLiveCall()
{
    return std::make_unique<CaptureLiveCallController>(required(liveCall, "live call"));
}
std::unique_ptr<DiagnosticsController> ProductionControllerFactory::makeDiagnostics()
{
    return std::make_unique<CallDiagnosticsController>(required(diagnostics, "diagnostics"));
}
std::unique_ptr<EvaluationController> ProductionControllerFactory::makeEvaluation()
{
    return std::make_unique<ScenarioEvaluationController>(required(evaluation, "evaluation"));
}
std::unique_ptr<DraftController> ProductionControllerFactory::makeDrafts()
{
    return std::make_unique<CloudDraftController>(required(analysis, "draft"));
}
std::unique_ptr<PrepareController> ProductionControllerFactory::makePrepare()
{
    return std::make_unique<CloudPrepareController>(required(analysis, "preparation"));
}

AppModel::AppModel(AppModelEnvironment environment, ControllerFactory& factory, QObject* parent)
    : QObject(parent)
    , m_env(std::move(environment))
    , m_state(std::make_shared<const OpportunityState>(
          DemoReplay::initial(Language::english, *m_env.ids)))
    , m_page(WorkspacePage::live)
    , m_appearance(
          appearanceFromRaw(m_env.settings->text(SettingsKeys::appearance).value_or("dark"))
              .value_or(Appearance::dark))
    , m_dockIconChoice(dockIconChoiceFromRaw(
          m_env.settings->text(SettingsKeys::dockIconChoice).value_or("system"))
                           .value_or(DockIconChoice::system))
{
    m_ai = factory.makeAnalysis();
    m_live = factory.makeLiveCall();
    m_diagnostics = factory.makeDiagnostics();
    m_evaluation = factory.makeEvaluation();
    m_consent = std::make_unique<ConsentStore>(*m_env.wallClock);
    m_drafts = factory.makeDrafts();
    m_prepare = factory.makePrepare();

    m_selectedProvider = fromRawValue<AIProvider>(
        m_env.settings->text(SettingsKeys::aiProvider).value_or("gemini"))
                             .value_or(AIProvider::gemini);
    m_providerModels = storedDictionary(*m_env.settings, SettingsKeys::providerModels);
    if (!m_providerModels.contains("gemini")) {
        if (auto legacy = m_env.settings->text(SettingsKeys::geminiModel)) {
            m_providerModels["gemini"] = *legacy;
            m_env.settings->setTextDictionary(SettingsKeys::providerModels, m_providerModels);
        }
    }
    m_providerWorkspaces = storedDictionary(*m_env.settings, SettingsKeys::providerWorkspaces);
    m_windowIcon = factory.makeWindowIcon();
    connect(
        m_windowIcon.get(), &WindowIconController::changed, this, &AppModel::dockIconIssueChanged);
    m_derived.reset(m_state);
}

AppModel::~AppModel()
{
    // The replay loop holds the model weakly; ending its wait lets it finish.
    if (m_playToken)
        m_playToken->cancel();
}

// --- Plain setters ---

void AppModel::setPage(WorkspacePage page)
{
    if (page == m_page)
        return;
    m_page = page;
    Q_EMIT pageChanged();
}

void AppModel::setAppearance(Appearance appearance)
{
    const bool changed = appearance != m_appearance;
    m_appearance = appearance;
    m_env.settings->setText(SettingsKeys::appearance, std::string(rawValue(appearance)));
    if (changed)
        Q_EMIT appearanceChanged();
}

void AppModel::setDockIconChoice(DockIconChoice choice)
{
    if (choice == m_dockIconChoice)
        return;
    m_dockIconChoice = choice;
    Q_EMIT dockIconChoiceChanged();
    m_env.settings->setText(SettingsKeys::dockIconChoice, std::string(rawValue(choice)));
    m_windowIcon->apply(rawValue(choice));
}

void AppModel::setError(std::optional<std::string> text)
{
    if (text == m_error)
        return;
    m_error = std::move(text);
    Q_EMIT errorChanged();
}

void AppModel::setReady(bool ready)
{
    if (ready == m_ready)
        return;
    m_ready = ready;
    Q_EMIT readyChanged();
}

void AppModel::setReplayStep(int step)
{
    if (step == m_replayStep)
        return;
    m_replayStep = step;
    Q_EMIT replayStepChanged();
}

void AppModel::setReplayPlaying(bool playing)
{
    if (playing == m_replayPlaying)
        return;
    m_replayPlaying = playing;
    Q_EMIT replayPlayingChanged();
}

void AppModel::setImportPreviews(std::map<std::string, BriefPreview> previews)
{
    m_importPreviews = std::move(previews);
    Q_EMIT importPreviewsChanged();
}

void AppModel::setExportDraft(std::optional<ExportDraft> draft)
{
    m_exportDraft = std::move(draft);
    Q_EMIT exportDraftChanged();
}

void AppModel::setCloudStarting(bool starting)
{
    if (starting == m_cloudStarting)
        return;
    m_cloudStarting = starting;
    Q_EMIT cloudStartingChanged();
}

void AppModel::setOpportunities(std::vector<OpportunitySummary> list)
{
    m_opportunities = std::move(list);
    Q_EMIT opportunitiesChanged();
}

void AppModel::publish(std::shared_ptr<const OpportunityState> state)
{
    if (state == m_state || (state && m_state && *state == *m_state)) {
        m_state = std::move(state);
        m_derived.reset(m_state);
        return;
    }
    m_state = std::move(state);
    m_derived.reset(m_state);
    Q_EMIT stateChanged();
}

// --- Per-opportunity texts ---

std::string AppModel::noteText() const
{
    const auto found = m_noteDrafts.find(m_state->id);
    return found == m_noteDrafts.end() ? std::string() : found->second;
}

void AppModel::setNoteText(std::string text)
{
    m_noteDrafts[m_state->id] = std::move(text);
    Q_EMIT noteDraftsChanged();
}

std::string AppModel::importText() const
{
    const auto found = m_importDrafts.find(m_state->id);
    return found == m_importDrafts.end() ? std::string() : found->second;
}

void AppModel::setImportText(std::string text)
{
    if (text == importText())
        return;
    m_importDrafts[m_state->id] = std::move(text);
    Q_EMIT importDraftsChanged();
    m_importPreviews.erase(m_state->id);
    Q_EMIT importPreviewsChanged();
}

std::optional<BriefPreview> AppModel::importPreview() const
{
    const auto found = m_importPreviews.find(m_state->id);
    if (found == m_importPreviews.end() || found->second.original != crlfAsLF(importText()))
        return std::nullopt;
    return found->second;
}

void AppModel::setImportPreview(std::optional<BriefPreview> preview)
{
    if (preview)
        m_importPreviews[m_state->id] = std::move(*preview);
    else
        m_importPreviews.erase(m_state->id);
    Q_EMIT importPreviewsChanged();
}

void AppModel::discardPreparationDrafts(const std::string& opportunityID)
{
    m_noteDrafts.erase(opportunityID);
    Q_EMIT noteDraftsChanged();
    m_importDrafts.erase(opportunityID);
    Q_EMIT importDraftsChanged();
    m_importPreviews.erase(opportunityID);
    Q_EMIT importPreviewsChanged();
}

// --- Provider settings and derived values ---

std::string AppModel::providerModel() const
{
    const auto found = m_providerModels.find(std::string(rawValue(m_selectedProvider)));
    if (found != m_providerModels.end())
        return found->second;
    return std::string(defaultModel(m_selectedProvider));
}

std::string AppModel::providerWorkspaceID() const
{
    const auto found = m_providerWorkspaces.find(std::string(rawValue(m_selectedProvider)));
    return found == m_providerWorkspaces.end() ? std::string() : found->second;
}

bool AppModel::cloudBusy() const
{
    return m_cloudStarting || m_ai->busy() || m_ai->pickBusy() || m_drafts->busy()
        || m_prepare->busy();
}

bool AppModel::providerSettingsLocked() const
{
    return m_live->engaged() || m_cloudStarting || m_ai->busy() || m_ai->pickBusy()
        || m_drafts->busy() || m_prepare->busy() || m_evaluation->running();
}

bool AppModel::hasConsultantProfile() const
{
    return !ConsultantProfile::sanitized(m_ai->consultantProfile()).empty();
}

bool AppModel::keyLookupFailed(AIProvider provider) const
{
    return m_keyLookupFailures.contains(std::string(rawValue(provider)));
}

bool AppModel::hasAPIKey(AIProvider provider) const
{
    const auto found = m_providerKeys.find(std::string(rawValue(provider)));
    return found != m_providerKeys.end() && found->second;
}

void AppModel::cancelAnalysis()
{
    ++m_analysisLaunch;
    setCloudStarting(false);
    m_evaluation->cancel();
    m_ai->cancel();
}

EngineEnvironment AppModel::engineEnvironment() const
{
    return { m_env.wallClock, m_env.captureClock, m_env.ids };
}

std::filesystem::path AppModel::storageRoot() const
{
    return m_env.storageFolder();
}

// --- Start-up and opening ---

QCoro::Task<> AppModel::load()
{
    if (m_bootstrapped)
        co_return;
    m_bootstrapped = true;

    m_windowIcon->apply(rawValue(m_dockIconChoice));

    // The key store may block on D-Bus or an unlock prompt, so it is asked on its own worker.
    ProviderKeyStore* keys = m_env.keys;
    struct KeyLookup {
        std::map<std::string, bool> saved;
        std::set<std::string> failed;
    };
    auto keyLookup = onExecutor(*m_env.secretsExecutor, this, [keys] {
        KeyLookup result;
        for (AIProvider provider : allProviders) {
            const std::string name(rawValue(provider));
            bool saved = false;
            try {
                saved = keys->contains(provider);
            } catch (...) {
                // Nothing is sent without a key, but the settings say why there is none.
                result.failed.insert(name);
            }
            result.saved.emplace(name, saved);
        }
        return result;
    });
    KeyLookup found = co_await keyLookup;
    m_providerKeys = std::move(found.saved);
    m_keyLookupFailures = std::move(found.failed);
    Q_EMIT providerKeysChanged();

    try {
        m_consent->load(storageRoot());
    } catch (...) {
        m_consent->failedToLocateStorage();
    }

    try {
        const std::filesystem::path root = storageRoot();
        auto usageLoading = m_ai->load(root);
        co_await usageLoading;
        try {
            m_ai->setConsultantProfile(ConsultantProfileStore(root).load());
        } catch (const ConsultantProfileStore::Failure& failure) {
            m_ai->setConsultantProfile({});
            setError(
                fmt::format("{}{}{}", profileFailedPrefix, failure.message(), profileFailedSuffix));
        } catch (...) {
            m_ai->setConsultantProfile({});
            setError(fmt::format("{}{}{}", profileFailedPrefix,
                describeFailure(std::current_exception()), profileFailedSuffix));
        }
        const std::filesystem::path file = root / opportunitiesStoreName;
        const WallClock* clock = m_env.wallClock;
        std::shared_ptr<Executor> executor = m_env.makeExecutor();
        auto listing = onExecutor(*executor, this,
            [file, clock] { return SqliteOpportunityRepository(file, *clock).opportunities(); });
        std::vector<OpportunitySummary> list = co_await listing;
        setOpportunities(std::move(list));
    } catch (...) {
        setError(std::string(listFailedText));
    }
    if (const auto& reset = m_env.settings->reset())
        setError(settingsResetText(*reset));

    if (auto last = m_env.settings->text(SettingsKeys::lastOpportunityID)) {
        const auto summary = std::find_if(m_opportunities.begin(), m_opportunities.end(),
            [&](const OpportunitySummary& row) { return row.id == *last; });
        if (summary != m_opportunities.end()) {
            co_await selectOpportunity(*summary);
            if (m_ready)
                co_return;
        }
    }
    co_await open(DemoReplay::initial(Language::english, *m_env.ids));
}

QCoro::Task<> AppModel::leave()
{
    if (m_live->engaged())
        co_await m_live->end(false);
    stopReplay();
    cancelAnalysis();
    m_drafts->cancel();
    m_prepare->cancel();
    if (!m_state->deleted) {
        auto stopping = send(commands::Stop {});
        co_await stopping;
    }
}

QCoro::Task<> AppModel::open(OpportunityState given, bool mustExist)
{
    const std::uint64_t ticket = ++m_workspaceGeneration;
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
        const std::filesystem::path root = storageRoot();
        const std::filesystem::path file
            = root / (given.isDemo ? demoStoreName : opportunitiesStoreName);
        executor = m_env.makeExecutor();
        const std::string generation = m_env.ids->next();
        const std::int64_t days = m_env.settings->integer(SettingsKeys::retentionDays).value_or(0);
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
                if (stored && !stored->deleted)
                    chosen = std::move(*stored);
                else if (mustExist)
                    throw NoLongerStored();
                else
                    chosen = given;
                chosen.phase = ProcessingPhase::stopped;
                chosen.generation = generation;
                chosen.cue.reset();
                const bool interrupted = endInterruptedCalls(chosen, environment);
                chosen = retained(std::move(chosen), days, now, environment);
                repository->save(chosen);
                return { std::move(repository), std::move(chosen), interrupted };
            });
        opened = co_await loading;
    } catch (const NoLongerStored&) {
        setError(fmt::format("{}{}", openFailedPrefix, noLongerStoredText));
        vanished = true;
    } catch (...) {
        setError(fmt::format("{}{}", openFailedPrefix, describeFailure(std::current_exception())));
        co_return;
    }
    if (vanished) {
        // The list showed a record that is gone: read it again.
        try {
            const std::filesystem::path file = storageRoot() / opportunitiesStoreName;
            const WallClock* clock = m_env.wallClock;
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

    if (ticket != m_workspaceGeneration)
        co_return;

    m_store = std::make_shared<OpportunityStore>(
        opened.state, opened.repository, engineReducer(engineEnvironment()), executor);
    m_storeExecutor = executor;
    m_publishedCommit = 0;
    const bool isDemo = opened.state.isDemo;
    const std::string id = opened.state.id;
    publish(std::make_shared<const OpportunityState>(std::move(opened.state)));
    setReady(true);
    setReplayStep(0);
    if (opened.interruptedCallEnded)
        setError(std::string(interruptedCallText));

    if (isDemo) {
        setReplayStep(DemoReplay::nextStep(*m_state));
        co_return;
    }
    try {
        std::shared_ptr<SqliteOpportunityRepository> repository = opened.repository;
        auto refreshing
            = onExecutor(*executor, this, [repository] { return repository->opportunities(); });
        std::vector<OpportunitySummary> list = co_await refreshing;
        setOpportunities(std::move(list));
        m_env.settings->setText(SettingsKeys::lastOpportunityID, id);
    } catch (...) {
        setError(fmt::format("{}{}", openFailedPrefix, describeFailure(std::current_exception())));
    }
}

QCoro::Task<> AppModel::selectOpportunity(OpportunitySummary summary)
{
    co_await leave();
    co_await open(makeOpportunityState(summary.id, summary.company, summary.title,
                      Language::english, false, *m_env.ids),
        true);
    setPage(WorkspacePage::live);
}

QCoro::Task<> AppModel::createOpportunity(std::string company, std::string title, Language language)
{
    co_await leave();
    co_await open(makeOpportunityState(
        m_env.ids->next(), std::move(company), std::move(title), language, false, *m_env.ids));
    setPage(WorkspacePage::prepare);
}

QCoro::Task<> AppModel::switchToDemo()
{
    co_await leave();
    co_await open(DemoReplay::initial(Language::english, *m_env.ids));
    setPage(WorkspacePage::live);
}

QCoro::Task<> AppModel::resetDemo()
{
    if (!m_state->isDemo)
        co_return;
    stopReplay();
    cancelAnalysis();
    m_drafts->cancel();
    m_prepare->cancel();
    const Language language = m_state->language;
    auto deleting = send(commands::Delete {});
    if (!co_await deleting)
        co_return;
    co_await open(DemoReplay::initial(language, *m_env.ids));
    setReplayStep(0);
}

QCoro::Task<> AppModel::restoreCopy(OpportunityState restored)
{
    // The demo lives only in its own store, where a restored copy could never be reached.
    if (restored.isDemo) {
        setError(std::string(demoBackupText));
        co_return;
    }
    co_await leave();
    try {
        const std::filesystem::path file = storageRoot() / opportunitiesStoreName;
        const WallClock* clock = m_env.wallClock;
        std::shared_ptr<Executor> executor = m_env.makeExecutor();
        auto saving = onExecutor(*executor, this,
            [file, clock, restored] { SqliteOpportunityRepository(file, *clock).save(restored); });
        co_await saving;
    } catch (...) {
        setError(std::string(restoreFailedText));
        co_return;
    }
    co_await open(std::move(restored));
    setPage(WorkspacePage::live);
}

// --- Write path and cue refresh ---

QCoro::Task<bool> AppModel::send(Command command)
{
    if (!m_ready || !m_store)
        co_return false;
    const std::uint64_t generation = m_workspaceGeneration;
    const bool quickPick = command.tag() == commandTag<commands::QuickPick>;
    const bool forget = command.tag() == commandTag<commands::ForgetTranscript>;
    const bool cueAction = command.tag() == commandTag<commands::CueAction>;
    std::shared_ptr<OpportunityStore> store = m_store;
    auto submission = awaitCallback<StoreResult>(this,
        [store, command = std::move(command)](std::function<void(StoreResult)> deliver) mutable {
            store->submit(std::move(command), std::move(deliver));
        });

    StoreResult result = co_await submission;
    if (!result.succeeded()) {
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
        if (quickPick && refusal)
            co_return false;
        // Live call screens: a cue button pressed just before its cue was replaced is refused
        // as stale (the store's cue has another id by then); the new cue is on its way to the
        // screen, so no alert is raised.
        if (cueAction && stale)
            co_return false;
        // Delete during a call: the consultant deleted the open record on purpose, so the call's
        // closing writes that reach it afterwards are refused without an alert.
        if (gone && m_state && m_state->deleted)
            co_return false;
        if (generation == m_workspaceGeneration) {
            // A sentence of its own (a store failure) loses its period before the one added here.
            std::string reason = describeFailure(result.error());
            if (reason.ends_with('.'))
                reason.pop_back();
            setError(fmt::format(
                "Change not applied: {}. Review the current sources and try again.", reason));
        }
        co_return false;
    }
    auto snapshotRead
        = onExecutor(*store->executor(), this, [store] { return store->committed(); });

    CommittedState snapshot = co_await snapshotRead;
    const OpportunityState& latest = *snapshot.state;
    if (latest.deleted || forget)
        discardPreparationDrafts(latest.id);
    if (generation != m_workspaceGeneration)
        co_return false;
    // Answers may overtake each other: only a newer commit is published.
    if (snapshot.commit > m_publishedCommit) {
        m_publishedCommit = snapshot.commit;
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
                std::vector<OpportunitySummary> list = m_opportunities;
                list[static_cast<std::size_t>(row - m_opportunities.begin())].company
                    = latest.company;
                list[static_cast<std::size_t>(row - m_opportunities.begin())].title = latest.title;
                setOpportunities(std::move(list));
            }
        }
        publish(snapshot.state);
    }
    co_return true;
}

QCoro::Task<> AppModel::begin()
{
    if (m_live->engaged()) {
        if (m_live->paused())
            co_await m_live->resume();
        else if (m_live->running())
            co_await refreshCue(std::nullopt, true);
        co_return;
    }
    const ProcessingMode mode = m_state->isDemo ? ProcessingMode::demo : ProcessingMode::manual;
    auto starting = send(commands::Start { mode });
    const bool started = co_await starting;
    if (started)
        co_await refreshCue(std::nullopt, false);
}

QCoro::Task<> AppModel::refreshCue(std::optional<Checkpoint> focus, bool force)
{
    const double start = m_env.captureClock->now();
    const std::shared_ptr<const OpportunityState> state = m_state;
    const bool caughtUp = m_ai->caughtUp(*state);
    const bool cloudActive
        = m_ai->coaching() && state->mode == ProcessingMode::cloud && m_live->engaged();
    std::optional<CueOffer> offer = CueSelector::next(
        *state, caughtUp, cloudActive, focus, force, m_env.wallClock->now(), *m_env.ids);
    if (!offer)
        co_return;
    Cue cue = offer->cue;
    const std::optional<std::string> session = m_live->activeSessionID();
    const std::vector<Source> latest = latestSources(*state);
    const auto cited = [&](const Source& source) {
        return source.sessionID && session && *source.sessionID == *session
            && std::any_of(cue.refs.begin(), cue.refs.end(), [&](const SourceRef& ref) {
                   return ref.id == source.id && ref.revision == source.revision;
               });
    };
    if (offer->fromModel) {
        if (!cue.inputEndUptime) {
            for (const Source& source : latest) {
                if (cited(source) && source.captureEndUptime)
                    cue.inputEndUptime
                        = std::max(cue.inputEndUptime.value_or(*source.captureEndUptime),
                            *source.captureEndUptime);
            }
        }
    } else {
        cue.candidateReadyUptime = m_env.captureClock->now();
        const Source* best = nullptr;
        for (const Source& source : latest) {
            if (!cited(source) || !source.finalized || source.isProbableEcho())
                continue;
            // A source without an end time counts as earlier than any; the first wins ties.
            if (best == nullptr
                || (source.captureEndUptime
                    && (!best->captureEndUptime
                        || *source.captureEndUptime > *best->captureEndUptime)))
                best = &source;
        }
        cue.inputEndUptime = best ? best->captureEndUptime : std::nullopt;
        cue.inputFinalizedUptime = best ? best->finalizedUptime : std::nullopt;
        if (!state->isDemo)
            m_diagnostics->record("Local event → candidate", m_env.captureClock->now() - start);
    }
    const std::string cueID = cue.id;
    const std::string text = cue.text;
    auto sending = force ? send(commands::CueNow { std::move(cue) })
                         : send(commands::Cue { std::move(cue) });
    const bool sent = co_await sending;
    if (sent && offer->fromModel && m_state->cue && m_state->cue->id == cueID)
        m_ai->noteShown(text);
}

void AppModel::recordCueShown(const std::string& cueID)
{
    if (m_state->isDemo || !m_live->engaged() || !m_state->cue || m_state->cue->id != cueID)
        return;
    const Cue& cue = *m_state->cue;
    const std::optional<QuickPick> pick = currentQuickPick(*m_state);
    const bool quickPick = pick && pick->question && pick->deduplicationKey == cue.deduplicationKey
        && pick->candidateReadyUptime == cue.candidateReadyUptime;
    m_diagnostics->display(cue, quickPick);
}

} // namespace norvail

// --- Expertise profile operations, for the Settings page's profile editor ---

namespace norvail {

bool AppModel::saveConsultantProfile(const std::string& text)
{
    try {
        // Loading refuses a file over this size, so a longer profile is never written.
        if (text.size() > ConsultantProfileStore::maximumBytes)
            throw ConsultantProfileStore::Failure(ConsultantProfileStore::Failure::Kind::tooLarge);
        ConsultantProfileStore(storageRoot()).save(text);
    } catch (...) {
        setError(fmt::format(
            "{}{}", profileSaveFailedPrefix, describeFailure(std::current_exception())));
        return false;
    }
    m_ai->setConsultantProfile(text);
    Q_EMIT consultantProfileChanged();
    return true;
}

std::optional<std::string> AppModel::reloadConsultantProfile()
{
    std::string text;
    try {
        text = ConsultantProfileStore(storageRoot()).load();
    } catch (...) {
        setError(fmt::format(
            "{}{}", profileReadFailedPrefix, describeFailure(std::current_exception())));
        return std::nullopt;
    }
    m_ai->setConsultantProfile(text);
    Q_EMIT consultantProfileChanged();
    return text;
}

std::filesystem::path AppModel::consultantProfileFile() const
{
    return ConsultantProfileStore(storageRoot()).url();
}

} // namespace norvail
