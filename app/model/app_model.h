#pragma once

#include "app/controllers/analysis/analysis_controller.h"
#include "app/controllers/app_model_services.h"
#include "app/controllers/async/async.h"
#include "app/controllers/controllers.h"
#include "app/controllers/evaluation/evaluation_controller.h"
#include "app/controllers/file_dialogs.h"
#include "app/controllers/live_call/diagnostics_controller.h"
#include "app/controllers/live_call/live_call_controller.h"
#include "app/model/controller_factory.h"
#include "app/model/derived_cache.h"
#include "app/model/export_draft.h"
#include "app/model/opportunity_session.h"
#include "app/model/provider_settings.h"
#include "app/model/record_exports.h"
#include "app/model/replay_player.h"
#include "app/model/settings_model.h"
#include "app/values/appearance.h"
#include "app/values/workspace_page.h"
#include "core/clock/clock.h"
#include "core/concurrency/executor.h"
#include "core/engine/command.h"
#include "core/presentation/spending_rules.h"
#include "core/provider/ai_provider.h"
#include "core/record/brief_preview.h"
#include "core/record/call_notes.h"
#include "core/record/opportunity_state.h"
#include "core/storage/opportunity_store.h"
#include "core/storage/opportunity_summary.h"

#include <QObject>
#include <QPointer>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <set>
#include <string>
#include <vector>

namespace norvail {

class ConsentStore;
class ProviderKeyStore;
class SettingsStore;

// The services the model runs on; all must outlive it.
struct AppModelEnvironment {
    SettingsStore* settings = nullptr;
    // Called only on `secretsExecutor`.
    ProviderKeyStore* keys = nullptr;
    Executor* secretsExecutor = nullptr;
    Scheduler* scheduler = nullptr;
    const WallClock* wallClock = nullptr;
    const CaptureClock* captureClock = nullptr;
    IdentifierSource* ids = nullptr;
    // The storage folder, checked and created at each use; throws when it is unavailable.
    std::function<std::filesystem::path()> storageFolder;
    // A new executor for one opening: its repository calls and its store run there, one at a
    // time. Dropping the last reference must not wait for the worker.
    std::function<std::shared_ptr<Executor>()> makeExecutor;
};

// What a notes analysis reads: the notes alone, or the saved call transcripts as well.
enum class NotesAnalysis { notesOnly, withSavedTranscripts };

// The one application model of the process: the open opportunity and its store, the settings
// the screens bind, the controllers, and the operations that open, change and coach the
// opportunity. Main thread only. Every setter compares before it emits, except those documented
// to Q_EMIT on every assignment.
class AppModel final : public QObject, public AppModelServices {
    Q_OBJECT
public:
    AppModel(
        AppModelEnvironment environment, ControllerFactory& factory, QObject* parent = nullptr);
    ~AppModel() override;

    // Texts of the model's own messages.
    static constexpr std::string_view listFailedText
        = "Saved opportunities could not be listed. Existing records have not been replaced.";
    static constexpr std::string_view openFailedPrefix = OpportunitySession::openFailedPrefix;
    static constexpr std::string_view noLongerStoredText = OpportunitySession::noLongerStoredText;
    static constexpr std::string_view restoreFailedText = OpportunitySession::restoreFailedText;
    static constexpr std::string_view demoBackupText = OpportunitySession::demoBackupText;
    static constexpr std::string_view profileFailedPrefix
        = "Your expertise profile could not be read, so it is not sent: ";
    static constexpr std::string_view profileFailedSuffix = " Fix or replace it in Settings.";

    // --- State and settings ---
    [[nodiscard]] std::shared_ptr<const OpportunityState> state() const override
    {
        return m_session->state();
    }
    [[nodiscard]] WorkspacePage page() const override { return m_page; }
    void setPage(WorkspacePage page) override;
    [[nodiscard]] Appearance appearance() const { return m_settings.values().appearance; }
    // Also written to the settings when equal.
    void setAppearance(Appearance appearance);
    [[nodiscard]] WindowIconChoice windowIconChoice() const
    {
        return m_settings.values().windowIconChoice;
    }
    void setWindowIconChoice(WindowIconChoice choice);
    [[nodiscard]] const std::optional<std::string>& error() const override { return m_error; }
    void setError(std::optional<std::string> text) override;
    [[nodiscard]] bool ready() const override { return m_session->ready(); }
    [[nodiscard]] int replayStep() const { return m_replay->step(); }
    [[nodiscard]] bool replayPlaying() const { return m_replay->playing(); }
    [[nodiscard]] const std::map<std::string, std::string>& noteDrafts() const
    {
        return m_noteDrafts;
    }
    [[nodiscard]] const std::map<std::string, std::string>& importDrafts() const
    {
        return m_importDrafts;
    }
    [[nodiscard]] const std::map<std::string, BriefPreview>& importPreviews() const
    {
        return m_importPreviews;
    }
    // Emits on every assignment.
    void setImportPreviews(std::map<std::string, BriefPreview> previews);
    [[nodiscard]] const std::optional<ExportDraft>& exportDraft() const
    {
        return m_exports->draft();
    }
    // Emits on every assignment.
    void setExportDraft(std::optional<ExportDraft> draft);
    [[nodiscard]] bool cloudStarting() const override { return m_cloudStarting; }
    void setCloudStarting(bool starting);
    [[nodiscard]] const std::vector<OpportunitySummary>& opportunities() const
    {
        return m_session->opportunities();
    }
    [[nodiscard]] const std::map<std::string, std::string>& providerModels() const
    {
        return m_provider->models();
    }
    [[nodiscard]] const std::map<std::string, std::string>& providerWorkspaces() const
    {
        return m_provider->workspaces();
    }
    [[nodiscard]] const std::map<std::string, bool>& providerKeys() const
    {
        return m_provider->keys();
    }

    // Per-opportunity texts, keyed by the open opportunity's id.
    [[nodiscard]] std::string noteText() const;
    void setNoteText(std::string text);
    [[nodiscard]] std::string importText() const;
    void setImportText(std::string text);
    // The preview while it still matches the brief text (CR LF read as LF).
    [[nodiscard]] std::optional<BriefPreview> importPreview() const;
    void setImportPreview(std::optional<BriefPreview> preview);

    [[nodiscard]] AIProvider provider() const override { return m_provider->provider(); }
    [[nodiscard]] std::string providerModel() const override { return m_provider->model(); }
    [[nodiscard]] std::string providerWorkspaceID() const override
    {
        return m_provider->workspaceID();
    }
    [[nodiscard]] CoachingMode coachingMode() const { return m_provider->coachingMode(); }

    // Derived values.
    [[nodiscard]] bool cloudBusy() const;
    [[nodiscard]] bool providerSettingsLocked() const { return m_provider->locked(); }
    [[nodiscard]] std::optional<double> cloudElapsed() const { return m_ai->lastRequestSeconds(); }
    [[nodiscard]] bool hasConsultantProfile() const;
    [[nodiscard]] bool hasAPIKey() const override { return hasAPIKey(provider()); }
    [[nodiscard]] bool hasAPIKey(AIProvider provider) const
    {
        return m_provider->hasAPIKey(provider);
    }
    // The keyring could not be asked whether the provider has a key (locked or unreachable), so
    // the key counts as missing without being known to be; a save or removal that works clears
    // it.
    [[nodiscard]] bool keyLookupFailed(AIProvider provider) const
    {
        return m_provider->keyLookupFailed(provider);
    }
    [[nodiscard]] std::optional<std::string> windowIconIssue() const
    {
        return m_windowIcon->issue();
    }
    // Queries of the published state, computed once per state.
    [[nodiscard]] const DerivedCache& derived() const { return m_session->derived(); }

    // --- Controllers ---
    [[nodiscard]] AnalysisController& ai() const override { return *m_ai; }
    [[nodiscard]] LiveCallController& live() const override { return *m_live; }
    [[nodiscard]] DiagnosticsController& diagnostics() const override { return *m_diagnostics; }
    [[nodiscard]] EvaluationController& evaluation() const override { return *m_evaluation; }
    [[nodiscard]] ConsentStore& consent() const override { return *m_consent; }
    [[nodiscard]] DraftController& drafts() const override { return *m_drafts; }
    [[nodiscard]] PrepareController& prepare() const override { return *m_prepare; }
    [[nodiscard]] WindowIconController& windowIcon() const { return *m_windowIcon; }
    // The settings, for the screens' remembered states.
    [[nodiscard]] SettingsModel& settings() { return m_settings; }
    [[nodiscard]] const SettingsModel& settings() const { return m_settings; }
    // The provider, its model and key, the coaching mode and the spending limits.
    [[nodiscard]] ProviderSettings& providerSettings() { return *m_provider; }

    // --- Expertise profile operations, for the Settings page's profile editor ---
    static constexpr std::string_view profileSaveFailedPrefix
        = "Could not save your expertise profile: ";
    static constexpr std::string_view profileReadFailedPrefix
        = "Could not read your expertise profile: ";
    // Writes `text` unchanged as the profile file and hands it to the analysis controller; true
    // on success. A text the profile file could not be read back from (over 262,144 bytes) is
    // refused. A failure shows "Could not save your expertise profile: " and the reason.
    bool saveConsultantProfile(const std::string& text);
    // Reads the profile file again (the empty text without one) and hands it to the analysis
    // controller; nothing after showing "Could not read your expertise profile: " and the reason.
    std::optional<std::string> reloadConsultantProfile();
    // Where the profile file is kept; throws when the storage folder is unavailable.
    [[nodiscard]] std::filesystem::path consultantProfileFile() const;

    // Stops cloud analysis, draft and preparation work; false, with the alert, while provider
    // settings are locked.
    bool mayChangeProviderSettings() { return m_provider->mayChange(); }

    // --- Operations ---
    void cancelAnalysis() override;

    // Start-up: runs once; later calls return at once.
    QCoro::Task<> load();
    QCoro::Task<> selectOpportunity(OpportunitySummary summary)
    {
        return m_session->select(std::move(summary));
    }
    QCoro::Task<> createOpportunity(std::string company, std::string title, Language language)
    {
        return m_session->create(std::move(company), std::move(title), language);
    }
    QCoro::Task<> switchToDemo() { return m_session->switchToDemo(); }
    QCoro::Task<> resetDemo() { return m_session->resetDemo(); }
    QCoro::Task<> restoreCopy(OpportunityState restored)
    {
        return m_session->restoreCopy(std::move(restored));
    }

    QCoro::Task<bool> send(Command command) override { return m_session->send(std::move(command)); }
    QCoro::Task<SendResult> submit(Command command) override
    {
        return m_session->submit(std::move(command));
    }
    QCoro::Task<> begin() override;
    QCoro::Task<> refreshCue(std::optional<Checkpoint> focus, CueRequest request) override;
    void recordCueShown(const std::string& cueID);

    // Stops the demo replay.
    void stopReplay() { m_replay->stop(); }

    // The timers, the wall clock and the identifiers the screens' own work runs on.
    [[nodiscard]] Scheduler& scheduler() const { return *m_env.scheduler; }
    [[nodiscard]] const WallClock& wallClock() const { return *m_env.wallClock; }
    [[nodiscard]] IdentifierSource& ids() const { return *m_env.ids; }
    // A new executor for file work that must not hold up the main thread.
    [[nodiscard]] std::shared_ptr<Executor> makeFileExecutor() const
    {
        return m_env.makeExecutor();
    }

    // The opening ticket: changes at the start of every opening.
    [[nodiscard]] std::uint64_t workspaceGeneration() const noexcept
    {
        return m_session->generation();
    }

    // --- Provider settings, keys and spending limits ---
    static constexpr std::string_view settingsLockedText = ProviderSettings::settingsLockedText;
    static constexpr std::string_view keyFormText = ProviderSettings::keyFormText;
    static constexpr std::string_view keySaveFailedText = ProviderSettings::keySaveFailedText;
    static constexpr std::string_view keyRemoveFailedText = ProviderSettings::keyRemoveFailedText;
    static constexpr std::string_view limitsText = SpendingRules::invalidLimitsText;
    static constexpr std::string_view confirmRatesText = SpendingRules::unconfirmableText;

    // Each setter does nothing for an equal value, and nothing more when the settings are
    // locked (the gate still cancels cloud work).
    void setProvider(AIProvider provider) { m_provider->setProvider(provider); }
    void setProviderModel(std::string model) { m_provider->setModel(std::move(model)); }
    void setProviderWorkspaceID(std::string workspaceID)
    {
        m_provider->setWorkspaceID(std::move(workspaceID));
    }
    void setCoachingMode(CoachingMode mode) { m_provider->setCoachingMode(mode); }
    // True once the key is in the keyring; the key is trimmed and checked first.
    QCoro::Task<bool> saveAPIKey(std::string key) { return m_provider->saveAPIKey(std::move(key)); }
    QCoro::Task<bool> removeAPIKey() { return m_provider->removeAPIKey(); }
    bool saveUsagePolicy(UsagePolicy policy, Date validUntil)
    {
        return m_provider->saveUsagePolicy(std::move(policy), validUntil);
    }

    // --- Call control and session notes ---
    static constexpr std::string_view notePausedText = "End or resume the call before adding a "
                                                       "session note. Off-record audio is never "
                                                       "processed later.";
    QCoro::Task<> pause();
    QCoro::Task<> resume();
    QCoro::Task<> end();
    QCoro::Task<> addNote();

    // --- Briefs, exports, drafts and manual analysis ---
    static constexpr std::string_view draftChangedText
        = "The call or provider settings changed. Review the draft request again.";
    static constexpr std::string_view draftLengthText = "Write between 1 and 2,000 characters.";
    static constexpr std::string_view draftQuoteChangedText
        = "This item's quote changed. Dismiss it or draft again.";
    static constexpr std::string_view draftNotSavedText
        = "This item could not be saved. Nothing was changed.";
    void previewImport();
    QCoro::Task<> applyImport();
    // Reads the brief file the consultant chose on a file worker, then makes it the brief text and
    // previews it. Nothing for a cancelled choice; a refused choice and a file that is not a small
    // UTF-8 text show "Could not read this file. …" and leave the text as it is. A read overtaken
    // by a newer choice or by another opening changes nothing.
    QCoro::Task<> loadBriefFile(FileChoice chosen);
    void exportBrief(BriefAudience audience, BriefFile file)
    {
        m_exports->exportBrief(audience, file);
    }
    void exportCallNotes() { m_exports->exportCallNotes(); }
    [[nodiscard]] std::optional<std::string> notesSessionID() const
    {
        return m_exports->notesSessionID();
    }
    [[nodiscard]] std::optional<CallNotes> latestCallNotes() const
    {
        return m_exports->latestCallNotes();
    }
    void suggestQuestions();
    [[nodiscard]] DraftOffer draftOffer() const;
    void draftAgain();
    [[nodiscard]] std::optional<DraftScope> manualDraftScope() const;
    void draftThisCall(const DraftScope& scope);
    // Nothing when applied, else the text to show beside the item.
    QCoro::Task<std::optional<std::string>> applyDraftItem(
        std::string itemID, std::optional<std::string> text);
    void analyzeNotes(NotesAnalysis scope);

    // --- Demo replay ---
    // A step is running; a second one is refused meanwhile.
    [[nodiscard]] bool replayStepping() const { return m_replay->stepping(); }
    QCoro::Task<> stepReplay() { return m_replay->stepOnce(); }
    void toggleReplay() { m_replay->toggle(); }

Q_SIGNALS:
    void stateChanged();
    void pageChanged();
    void appearanceChanged();
    void windowIconChoiceChanged();
    void errorChanged();
    void readyChanged();
    void replayStepChanged();
    void replayPlayingChanged();
    void noteDraftsChanged();
    void importDraftsChanged();
    void importPreviewsChanged();
    void exportDraftChanged();
    void cloudStartingChanged();
    void opportunitiesChanged();
    void selectedProviderChanged();
    void providerModelsChanged();
    void providerWorkspacesChanged();
    void providerKeysChanged();
    void replaySteppingChanged();
    // The window icon's issue text changed.
    void windowIconIssueChanged();
    // The expertise profile was saved or reloaded.
    void consultantProfileChanged();
    void coachingModeChanged();

private:
    void discardPreparationDrafts(const std::string& opportunityID);
    void showPage(WorkspacePage page) { setPage(page); }
    QCoro::Task<> launchAnalysis(std::uint64_t launch, std::uint64_t generation,
        std::string opportunityID, std::set<std::string> ids);

    AppModelEnvironment m_env;

    WorkspacePage m_page;
    SettingsModel m_settings;
    std::optional<std::string> m_error;
    std::map<std::string, std::string> m_noteDrafts;
    std::map<std::string, std::string> m_importDrafts;
    std::map<std::string, BriefPreview> m_importPreviews;
    std::unique_ptr<AnalysisController> m_ai;
    std::unique_ptr<LiveCallController> m_live;
    std::unique_ptr<DiagnosticsController> m_diagnostics;
    std::unique_ptr<EvaluationController> m_evaluation;
    std::unique_ptr<ConsentStore> m_consent;
    std::unique_ptr<DraftController> m_drafts;
    std::unique_ptr<PrepareController> m_prepare;
    bool m_cloudStarting = false;
    bool m_bootstrapped = false;
    std::uint64_t m_analysisLaunch = 0;
    // The ticket of the latest brief file choice.
    std::uint64_t m_briefChoice = 0;
    std::unique_ptr<WindowIconController> m_windowIcon;
    std::unique_ptr<ProviderSettings> m_provider;
    // Destroyed in reverse: the exports read the session's cache, the session stops the replay.
    std::unique_ptr<ReplayPlayer> m_replay;
    std::unique_ptr<OpportunitySession> m_session;
    std::unique_ptr<RecordExports> m_exports;
};

} // namespace norvail
