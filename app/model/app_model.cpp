/*
 * Sits at the centre of the application model: it builds the controllers through a factory, owns
 * the session, replay player, exports and provider settings, and re-emits their signals as its
 * own. Note drafts, import drafts and import previews are kept in maps keyed by the current
 * opportunity's id. load runs start-up once, in order: window icon, keys, consent, usage,
 * consultant profile and the opportunity list, then reopens the last opportunity. begin and
 * refreshCue pick a cue, time it from the sources it cites and send it through the model's command
 * path.
 */
#include "app/model/app_model.h"

#include "app/model/failure_text.h"

#include "app/controllers/requests/draft_controller.h"
#include "app/controllers/requests/prepare_controller.h"
#include "core/coaching/cue_selector.h"
#include "core/json/json_coding.h"
#include "core/record/consultant_profile.h"
#include "core/review/quick_pick_currency.h"
#include "platform/consent/consent_store.h"
#include "platform/storage/consultant_profile_store.h"

#include <algorithm>
#include <exception>
#include <fmt/format.h>
#include <stdexcept>
#include <string_view>
#include <utility>

namespace norvail {

namespace {

// Drops each carriage return that directly precedes a line feed, so "a\r\nb" becomes "a\nb" while
// a lone "\r" is kept.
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

} // namespace

AppModel::AppModel(AppModelEnvironment environment, ControllerFactory& factory, QObject* parent)
    : QObject(parent)
    , m_env(std::move(environment))
    , m_page(WorkspacePage::live)
    , m_settings(*m_env.settings)
{
    connect(&m_settings, &SettingsModel::appearanceChanged, this, &AppModel::appearanceChanged);
    connect(&m_settings, &SettingsModel::windowIconChoiceChanged, this,
        &AppModel::windowIconChoiceChanged);
    connect(&m_settings, &SettingsModel::providerChanged, this, &AppModel::selectedProviderChanged);
    connect(
        &m_settings, &SettingsModel::providerModelsChanged, this, &AppModel::providerModelsChanged);
    connect(&m_settings, &SettingsModel::providerWorkspacesChanged, this,
        &AppModel::providerWorkspacesChanged);
    // The factory's controllers come first; the replay player must exist before the session, which
    // takes it by reference, and the session before the exports, which read its derived values.
    m_ai = factory.makeAnalysis();
    m_live = factory.makeLiveCall();
    m_diagnostics = factory.makeDiagnostics();
    m_evaluation = factory.makeEvaluation();
    m_consent = std::make_unique<ConsentStore>(*m_env.wallClock);
    m_drafts = factory.makeDrafts();
    m_prepare = factory.makePrepare();
    m_replay = std::make_unique<ReplayPlayer>(*this, *m_env.scheduler,
        EngineEnvironment { m_env.wallClock, m_env.captureClock, m_env.ids });
    m_session = std::make_unique<OpportunitySession>(
        OpportunitySessionEnvironment { .settings = &m_settings,
            .wallClock = m_env.wallClock,
            .captureClock = m_env.captureClock,
            .ids = m_env.ids,
            .storageFolder = m_env.storageFolder,
            .makeExecutor = m_env.makeExecutor },
        *this, *m_replay);
    connect(m_session.get(), &OpportunitySession::stateChanged, this, &AppModel::stateChanged);
    connect(m_session.get(), &OpportunitySession::readyChanged, this, &AppModel::readyChanged);
    connect(m_session.get(), &OpportunitySession::opportunitiesChanged, this,
        &AppModel::opportunitiesChanged);
    // When the session discards an opportunity's drafts, its note, import text and preview held
    // here go too.
    connect(m_session.get(), &OpportunitySession::draftsDiscarded, this,
        [this](const std::string& opportunityID) { discardPreparationDrafts(opportunityID); });
    connect(m_replay.get(), &ReplayPlayer::stepChanged, this, &AppModel::replayStepChanged);
    connect(m_replay.get(), &ReplayPlayer::playingChanged, this, &AppModel::replayPlayingChanged);
    connect(m_replay.get(), &ReplayPlayer::steppingChanged, this, &AppModel::replaySteppingChanged);
    m_exports = std::make_unique<RecordExports>(
        *this, m_session->derived(), *m_env.wallClock, *m_env.ids);
    connect(m_exports.get(), &RecordExports::draftChanged, this, &AppModel::exportDraftChanged);
    m_provider = std::make_unique<ProviderSettings>(
        m_settings, *this, *m_env.keys, *m_env.secretsExecutor, *m_env.wallClock);
    connect(m_provider.get(), &ProviderSettings::keysChanged, this, &AppModel::providerKeysChanged);
    connect(m_provider.get(), &ProviderSettings::coachingModeChanged, this,
        &AppModel::coachingModeChanged);

    // The window icon controller is only created here; the saved choice is first applied in load.
    m_windowIcon = factory.makeWindowIcon();
    connect(m_windowIcon.get(), &WindowIconController::changed, this,
        &AppModel::windowIconIssueChanged);
}

AppModel::~AppModel()
{
    // The replay loop holds its player weakly; ending its wait lets it finish.
    m_replay.reset();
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
    m_settings.setAppearance(appearance);
}

void AppModel::setWindowIconChoice(WindowIconChoice choice)
{
    // Settings and the icon controller are touched only on a real change, whereas setAppearance
    // always passes the value on.
    if (choice == windowIconChoice())
        return;
    m_settings.setWindowIconChoice(choice);
    m_windowIcon->apply(rawValue(choice));
}

void AppModel::setError(std::optional<std::string> text)
{
    if (text == m_error)
        return;
    m_error = std::move(text);
    Q_EMIT errorChanged();
}

void AppModel::setImportPreviews(std::map<std::string, BriefPreview> previews)
{
    // No equality check: every call replaces all previews and signals.
    m_importPreviews = std::move(previews);
    Q_EMIT importPreviewsChanged();
}

void AppModel::setExportDraft(std::optional<ExportDraft> draft)
{
    m_exports->setDraft(std::move(draft));
}

void AppModel::setCloudStarting(bool starting)
{
    if (starting == m_cloudStarting)
        return;
    m_cloudStarting = starting;
    Q_EMIT cloudStartingChanged();
}

// --- Per-opportunity texts ---

std::string AppModel::noteText() const
{
    // The session's current state is dereferenced, so a state must exist; an opportunity without a
    // draft reads as empty text.
    const auto found = m_noteDrafts.find(m_session->state()->id);
    return found == m_noteDrafts.end() ? std::string() : found->second;
}

void AppModel::setNoteText(std::string text)
{
    // Unlike setImportText, an equal note is still stored and signalled.
    m_noteDrafts[m_session->state()->id] = std::move(text);
    Q_EMIT noteDraftsChanged();
}

std::string AppModel::importText() const
{
    const auto found = m_importDrafts.find(m_session->state()->id);
    return found == m_importDrafts.end() ? std::string() : found->second;
}

void AppModel::setImportText(std::string text)
{
    if (text == importText())
        return;
    m_importDrafts[m_session->state()->id] = std::move(text);
    Q_EMIT importDraftsChanged();
    // The old preview was built from the previous text, so a changed import text drops the current
    // opportunity's preview.
    m_importPreviews.erase(m_session->state()->id);
    Q_EMIT importPreviewsChanged();
}

std::optional<BriefPreview> AppModel::importPreview() const
{
    const auto found = m_importPreviews.find(m_session->state()->id);
    // A stored preview is returned only while its original equals the import text with CRLF turned
    // into LF; for example, the text "a\r\nb" matches the original "a\nb", and any later edit
    // hides the preview.
    if (found == m_importPreviews.end() || found->second.original != crlfAsLF(importText()))
        return std::nullopt;
    return found->second;
}

void AppModel::setImportPreview(std::optional<BriefPreview> preview)
{
    // A null preview clears the current opportunity's entry; in both cases importPreviewsChanged
    // fires.
    if (preview)
        m_importPreviews[m_session->state()->id] = std::move(*preview);
    else
        m_importPreviews.erase(m_session->state()->id);
    Q_EMIT importPreviewsChanged();
}

void AppModel::discardPreparationDrafts(const std::string& opportunityID)
{
    // Each map signals its change even when it held nothing for this id.
    m_noteDrafts.erase(opportunityID);
    Q_EMIT noteDraftsChanged();
    m_importDrafts.erase(opportunityID);
    Q_EMIT importDraftsChanged();
    m_importPreviews.erase(opportunityID);
    Q_EMIT importPreviewsChanged();
}

// --- Provider settings and derived values ---

bool AppModel::cloudBusy() const
{
    // Cloud work counts as busy while a start is pending or while analysis, a quick pick, drafting
    // or preparation runs.
    return m_cloudStarting || m_ai->busy() || m_ai->pickBusy() || m_drafts->busy()
        || m_prepare->busy();
}

bool AppModel::hasConsultantProfile() const
{
    // A profile that sanitizes to nothing counts as no profile.
    return !ConsultantProfile::sanitized(m_ai->consultantProfile()).empty();
}

void AppModel::cancelAnalysis()
{
    // The launch counter moves on and the pending-start flag clears before evaluation and then
    // analysis are cancelled.
    ++m_analysisLaunch;
    setCloudStarting(false);
    m_evaluation->cancel();
    m_ai->cancel();
}

// --- Start-up and opening ---

QCoro::Task<> AppModel::load()
{
    // Runs once: a second call returns at once, even while the first is still suspended.
    if (m_bootstrapped)
        co_return;
    m_bootstrapped = true;

    m_windowIcon->apply(rawValue(windowIconChoice()));

    // Keys are looked up before storage is touched; the coroutine suspends here.
    auto keyLookup = m_provider->lookUpKeys();
    co_await keyLookup;

    try {
        // Any failure to load consent is reported as storage that could not be located, and
        // start-up carries on.
        m_consent->load(m_session->storageRoot());
    } catch (...) {
        m_consent->failedToLocateStorage();
    }

    // A failure in usage loading or listing sets the list failure text, while a profile failure
    // sets an empty profile and its own error and still lets the listing run. setError replaces
    // the text, so a settings-reset message set below overwrites either one.
    try {
        const std::filesystem::path root = m_session->storageRoot();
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
        auto listing = m_session->readList(root);
        co_await listing;
    } catch (...) {
        setError(std::string(listFailedText));
    }
    if (const auto& reset = m_settings.reset())
        setError(settingsResetText(*reset));

    // The last opportunity is reopened even after the failures above.
    co_await m_session->openLast();
}

// --- Write path and cue refresh ---

QCoro::Task<> AppModel::begin()
{
    // For an engaged call, begin resumes it when paused or asks for a cue when running, and never
    // sends Start again; a call that is engaged but neither paused nor running is left alone.
    if (m_live->engaged()) {
        if (m_live->paused())
            co_await m_live->resume();
        else if (m_live->running())
            co_await refreshCue(std::nullopt, CueRequest::asked);
        co_return;
    }
    // A demo opportunity starts in demo mode, any other in manual mode.
    const ProcessingMode mode
        = m_session->state()->isDemo ? ProcessingMode::demo : ProcessingMode::manual;
    auto starting = send(commands::Start { mode });
    const bool started = co_await starting;
    if (started)
        co_await refreshCue(std::nullopt, CueRequest::automatic);
}

QCoro::Task<> AppModel::refreshCue(std::optional<Checkpoint> focus, CueRequest request)
{
    // Capture-clock time at entry; the local-candidate diagnostic measures from here.
    const double start = m_env.captureClock->now();
    const std::shared_ptr<const OpportunityState> state = m_session->state();
    const bool caughtUp = m_ai->caughtUp(*state);
    const bool cloudActive
        = m_ai->coaching() && state->mode == ProcessingMode::cloud && m_live->engaged();
    std::optional<CueOffer> offer = CueSelector::next(*state, caughtUp, cloudActive, focus,
        request == CueRequest::asked, m_env.wallClock->now(), *m_env.ids);
    if (!offer)
        co_return;
    Cue cue = offer->cue;
    const std::optional<std::string> session = m_live->activeSessionID();
    const std::vector<Source> latest = latestSources(*state);
    // A source counts as cited when it belongs to the active live session and a cue reference
    // names both its id and its revision; without an active session nothing is cited.
    const auto cited = [&](const Source& source) {
        return source.sessionID && session && *source.sessionID == *session
            && std::any_of(cue.refs.begin(), cue.refs.end(), [&](const SourceRef& ref) {
                   return ref.id == source.id && ref.revision == source.revision;
               });
    };
    if (offer->fromModel) {
        // A model cue without its own input end takes the latest capture end among the cited
        // sources; for example, ends of 4.0 and 7.5 give 7.5.
        if (!cue.inputEndUptime) {
            for (const Source& source : latest) {
                if (cited(source) && source.captureEndUptime)
                    cue.inputEndUptime
                        = std::max(cue.inputEndUptime.value_or(*source.captureEndUptime),
                            *source.captureEndUptime);
            }
        }
    } else {
        // A local candidate is stamped with its ready time and timed from the cited, finalized,
        // non-echo source that has the latest capture end.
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
        // When no source qualifies, both input times are cleared.
        cue.inputEndUptime = best ? best->captureEndUptime : std::nullopt;
        cue.inputFinalizedUptime = best ? best->finalizedUptime : std::nullopt;
        if (!state->isDemo)
            m_diagnostics->record("Local event → candidate", m_env.captureClock->now() - start);
    }
    // Id and text are copied because the cue is moved into the command below.
    const std::string cueID = cue.id;
    const std::string text = cue.text;
    auto sending = request == CueRequest::asked ? send(commands::CueNow { std::move(cue) })
                                                : send(commands::Cue { std::move(cue) });
    const bool sent = co_await sending;
    // The model hears that its text was shown only when the send succeeded and the session's
    // current cue is still this one, because another cue may have replaced it during the wait.
    if (sent && offer->fromModel && m_session->state()->cue && m_session->state()->cue->id == cueID)
        m_ai->noteShown(text);
}

void AppModel::recordCueShown(const std::string& cueID)
{
    // Display is recorded only for a non-demo engaged call whose current cue is the named one; a
    // stale id is ignored.
    if (m_session->state()->isDemo || !m_live->engaged() || !m_session->state()->cue
        || m_session->state()->cue->id != cueID)
        return;
    const Cue& cue = *m_session->state()->cue;
    const std::optional<QuickPick> pick = currentQuickPick(*m_session->state());
    // The cue counts as a quick pick when the current quick pick has a question and matches the
    // cue's deduplication key and candidate ready time.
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
        ConsultantProfileStore(m_session->storageRoot()).save(text);
    } catch (...) {
        // Any failure, the size check included, reports an error with the save prefix and leaves
        // the in-memory profile as it was.
        setError(fmt::format(
            "{}{}", profileSaveFailedPrefix, describeFailure(std::current_exception())));
        return false;
    }
    // Only after a successful save does analysis receive the text and consultantProfileChanged
    // fire.
    m_ai->setConsultantProfile(text);
    Q_EMIT consultantProfileChanged();
    return true;
}

std::optional<std::string> AppModel::reloadConsultantProfile()
{
    std::string text;
    try {
        // A read failure returns nullopt and keeps the profile in memory; on success the loaded
        // text replaces it and is signalled.
        text = ConsultantProfileStore(m_session->storageRoot()).load();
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
    return ConsultantProfileStore(m_session->storageRoot()).url();
}

} // namespace norvail

#include "moc_app_model.cpp"
