/*
 * Holds the state of the live call controller, its setters and the start of a call. `start` checks
 * preconditions, engages the call under a new ticket, cancels other model work, saves a new call
 * session through `BeginCall`, shows an opening cue, authorizes cloud analysis with the chosen
 * preparation sources and then opens capture. The engaged, preparing, startup, ending and
 * pause-task states together gate `start` and microphone selection.
 */
#include "app/controllers/live_call/live_call_controller.h"

#include "core/engine/command.h"
#include "core/engine/opening_cue.h"
#include "core/grounding/preparation_sources.h"
#include "core/provider/ai_provider.h"
#include "platform/settings/settings_keys.h"
#include "platform/settings/settings_store.h"

#include <algorithm>

namespace norvail {

namespace {

constexpr std::string_view noticeText
    = "Confirm participant notice and select at least one source.";
constexpr std::string_view startupFailedText
    = "Could not save call startup. Capture did not begin; start again explicitly.";

} // namespace

// The configuration starts from the remembered microphone, or none when there is no settings
// store.
CaptureLiveCallController::CaptureLiveCallController(
    LiveCallEnvironment environment, QObject* parent)
    : LiveCallController(parent)
    , m_env(std::move(environment))
    , m_configuration(m_env.preferences ? m_env.preferences->text(SettingsKeys::microphoneDeviceUID)
                                        : std::nullopt)
{
}

CaptureLiveCallController::~CaptureLiveCallController()
{
    // Every pending hold is cancelled and the run invalidated so its stream ends without further
    // events.
    for (auto& [id, cancel] : m_heldMicrophone)
        cancel.cancel();
    if (m_adapter)
        m_adapter->invalidate();
}

void CaptureLiveCallController::setStatus(std::string status)
{
    assign(m_status, std::move(status));
}

// A pointer to member lets one helper set and notify for every boolean flag.
void CaptureLiveCallController::setFlag(bool CaptureLiveCallController::*flag, bool value)
{
    assign(this->*flag, value);
}

void CaptureLiveCallController::setEchoLines(std::int64_t value)
{
    assign(m_echoLines, value);
}

void CaptureLiveCallController::setLevels(double microphone, double meeting)
{
    // Both levels are compared together, so a change to either emits one `levelsChanged`.
    if (microphone == m_microphoneLevel && meeting == m_meetingLevel)
        return;
    m_microphoneLevel = microphone;
    m_meetingLevel = meeting;
    Q_EMIT levelsChanged();
}

void CaptureLiveCallController::setPartial(std::string text)
{
    if (assignChanged(m_partial, std::move(text)))
        Q_EMIT partialChanged();
}

void CaptureLiveCallController::setConfiguration(CaptureConfiguration configuration)
{
    assign(m_configuration, std::move(configuration));
}

void CaptureLiveCallController::setCloudEnabled(bool enabled)
{
    setFlag(&CaptureLiveCallController::m_cloudEnabled, enabled);
}

void CaptureLiveCallController::setIncludeExistingNotes(bool include)
{
    setFlag(&CaptureLiveCallController::m_includeExistingNotes, include);
}

void CaptureLiveCallController::setLabelSpeakers(bool label)
{
    setFlag(&CaptureLiveCallController::m_labelSpeakers, label);
}

void CaptureLiveCallController::setNoticeConfirmed(bool confirmed)
{
    setFlag(&CaptureLiveCallController::m_noticeConfirmed, confirmed);
}

void CaptureLiveCallController::setSelectedProcessName(std::string name)
{
    assign(m_processName, std::move(name));
}

std::optional<std::string> CaptureLiveCallController::activeSessionID() const
{
    if (!m_session)
        return std::nullopt;
    return m_session->id;
}

bool CaptureLiveCallController::canSelectMicrophone() const
{
    // The microphone can change only when microphone capture is on, the call is idle or paused,
    // and no start, pause or end step is in flight.
    return m_configuration.microphone && (!m_engaged || m_paused) && !m_preparing
        && !m_startupPending && !m_pauseTask && !m_ending;
}

void CaptureLiveCallController::selectMicrophone(std::optional<std::string> uid)
{
    // Selecting the current device does nothing; an empty selection forgets the remembered device.
    if (!canSelectMicrophone() || uid == m_configuration.microphoneDeviceUID)
        return;
    CaptureConfiguration changedConfiguration = m_configuration;
    changedConfiguration.microphoneDeviceUID = uid;
    setConfiguration(std::move(changedConfiguration));
    if (!m_env.preferences)
        return;
    if (uid)
        m_env.preferences->setText(SettingsKeys::microphoneDeviceUID, *uid);
    else
        m_env.preferences->remove(SettingsKeys::microphoneDeviceUID);
}

AppModelServices* CaptureLiveCallController::model() const
{
    // Empty before the first start, so null until a call begins.
    return m_model ? m_model->get() : nullptr;
}

std::string CaptureLiveCallController::openOpportunityID() const
{
    AppModelServices* services = model();
    // An empty id when the model is gone makes comparisons with a saved opportunity id fail.
    return services ? services->state()->id : std::string();
}

bool CaptureLiveCallController::cloudReady(AppModelServices& services) const
{
    // The rates are not asked about without a key.
    return services.hasAPIKey()
        && isConfirmed(services.ai().policy(), services.providerModel(), services.provider(),
            m_env.wallClock->now());
}

QCoro::Task<> CaptureLiveCallController::start(AppModelServices& services)
{
    // Silent refusals: nothing changes, not even the status.
    if (m_engaged || m_preparing || m_startupPending || m_ending || m_pauseTask)
        co_return;
    // Demo opportunities and a model that is not ready are refused silently as well.
    if (services.state()->isDemo || !services.ready())
        co_return;

    // A call needs the participant notice confirmed and at least one of microphone or meeting
    // capture.
    if (!m_noticeConfirmed || (!m_configuration.microphone && !m_configuration.meeting)) {
        setStatus(std::string(noticeText));
        co_return;
    }
    if (m_cloudEnabled && !cloudReady(services)) {
        setStatus("Save a " + std::string(displayName(services.provider()))
            + " key and confirm this provider and model’s budget rates in Settings, or choose "
              "local-only coaching.");
        co_return;
    }

    // The model is stored before any await so `model()` resolves throughout this call.
    m_model.emplace(services);
    m_lastFailure.reset();
    m_preparing = true;
    m_engaged = true;
    // The new ticket makes the pending steps of any earlier call end silently.
    const Ticket ticket = renewTicket();
    m_status = std::string(preparingStatusText);
    Q_EMIT changed();

    // Other model work is cancelled and diagnostics cleared so the call's samples start empty.
    services.cancelAnalysis();
    services.drafts().cancel();
    services.prepare().cancel();
    services.diagnostics().reset();

    const std::shared_ptr<const OpportunityState> state = services.state();
    const std::string opportunityID = state->id;
    m_callOpportunityID = opportunityID;
    m_preparationIDs.clear();
    // Preparation ids are taken only for cloud calls that include existing notes;
    // `chosenPreparationIDs` later keeps those still present.
    if (m_cloudEnabled && m_includeExistingNotes) {
        for (const Source& source : preparationSources(*state))
            m_preparationIDs.insert(source.id);
    }
    // With process name "Calls" and both inputs the description is "Calls + microphone";
    // microphone alone gives " + microphone".
    std::string description = m_configuration.meeting ? m_processName : std::string();
    if (m_configuration.microphone)
        description += " + microphone";

    CallSession session = CallSession::make(m_env.ids->next(), std::move(description),
        m_cloudEnabled, /*noticeConfirmed=*/true, *m_env.wallClock);
    session.speakersDeclared = m_labelSpeakers;
    const std::string sessionID = session.id;
    m_droppedHeld.clear();
    m_echoTokens.clear();
    setEchoLines(0);
    m_session = session;
    // Until `BeginCall` resolves, the pending startup refuses another start and microphone
    // selection.
    setFlag(&CaptureLiveCallController::m_startupPending, true);

    const ProcessingMode mode = m_cloudEnabled ? ProcessingMode::cloud : ProcessingMode::manual;
    auto beginning = services.send(commands::BeginCall { mode, std::move(session) });
    const bool saved = co_await beginning;

    // Captures by reference and answers whether this same call is still current after an await.
    const auto stillThisStart = [&] {
        return model() && openOpportunityID() == opportunityID && m_session
            && m_session->id == sessionID && !m_ending;
    };
    // When the session could not be saved, any consumer and run are abandoned, the pending flag is
    // cleared in every case, and the call state is rolled back only if this start is still
    // current.
    if (!saved) {
        if (stillThisStart()) {
            const std::shared_ptr<CallTask> consumer = std::exchange(m_consumer, nullptr);
            services.cancelAnalysis();
            auto abandoning = abandonCapture(m_adapter, consumer);
            co_await abandoning;
        }
        setFlag(&CaptureLiveCallController::m_startupPending, false);
        if (stillThisStart()) {
            m_preparing = false;
            m_running = false;
            m_engaged = false;
            m_paused = false;
            m_session.reset();
            m_adapter.reset();
            m_preparationIDs.clear();
            m_status = std::string(startupFailedText);
            Q_EMIT changed();
        }
        co_return;
    }

    setFlag(&CaptureLiveCallController::m_startupPending, false);
    // A pause or end during the save renewed the ticket, so the start stops here.
    if (m_token != ticket || !model())
        co_return;

    const std::optional<Cue> opening = openingCue(*services.state(),
        services.ai().consultantProfile(), m_env.wallClock->now(), openingCueLifetime, *m_env.ids);
    if (opening) {
        auto showing = services.send(commands::OpeningCue { *opening });
        co_await showing;
        if (m_token != ticket || !model())
            co_return;
    }

    // For cloud calls, an opening cue that the model is allowed to see is noted as already shown.
    if (m_cloudEnabled) {
        services.ai().authorize(
            services, chosenPreparationIDs(*services.state()), sessionID, std::nullopt);
        const std::shared_ptr<const OpportunityState> authorized = services.state();
        if (authorized->cue && authorized->cue->origin == CueOrigin::opening
            && cueVisibleToModel(*authorized, services.ai().allowedIDs()))
            services.ai().noteShown(authorized->cue->text);
    }

    auto opening_capture = openCapture(ticket);
    co_await opening_capture;
}

std::set<std::string> CaptureLiveCallController::chosenPreparationIDs(
    const OpportunityState& state) const
{
    // Only sources still among the state's preparation sources are kept, so ones removed since the
    // start drop out.
    std::set<std::string> ids;
    for (const Source& source : preparationSources(state)) {
        if (m_preparationIDs.contains(source.id))
            ids.insert(source.id);
    }
    return ids;
}

} // namespace norvail

#include "moc_live_call_controller.cpp"
