/*
 * Runs one capture run of a live call. `openCapture` starts the adapter with the call's locale,
 * then either hands the event stream to `consume` or turns a start failure into a pause or an
 * ended call. `consume` reads events one at a time and dispatches on their kind; transcript lines
 * go to `consumeTranscript`, which saves each as a finalized source, records latency samples,
 * flags probable microphone echoes and then holds, releases or enqueues the line. After each await
 * the ticket, the open opportunity and the task's cancellation are checked again, and any mismatch
 * ends the step silently.
 */
#include "app/controllers/live_call/live_call_controller.h"

#include "app/values/workspace_page.h"
#include "core/engine/command.h"
#include "core/provider/ai_provider.h"
#include "core/review/latest_sources.h"
#include "core/text/text.h"

#include <exception>
#include <type_traits>
#include <variant>

namespace norvail {

namespace {

constexpr std::string_view captureStartFailedPrefix = "Could not start capture: ";
constexpr std::string_view unsavedLineText = "The line just heard was not saved.";

// A character is a letter or a digit by its first scalar.
bool hasLetterOrDigit(std::string_view text)
{
    // The boundaries include both ends, so n boundaries delimit n - 1 characters; "a1" gives {0,
    // 1, 2} and two characters to test.
    const std::vector<std::size_t> boundaries = graphemeBoundaries(text);
    for (std::size_t i = 0; i + 1 < boundaries.size(); ++i) {
        const std::string_view character
            = text.substr(boundaries[i], boundaries[i + 1] - boundaries[i]);
        if (characterIsLetter(character) || characterIsNumber(character))
            return true;
    }
    return false;
}

// The last `limit` characters of `text`.
std::string lastCharacters(std::string_view text, std::size_t limit)
{
    const std::vector<std::size_t> boundaries = graphemeBoundaries(text);
    // With a limit of 240 and 300 characters, the cut starts at boundary 60 and keeps characters
    // 60 to 299; no boundaries count as zero characters.
    const std::size_t count = boundaries.empty() ? 0 : boundaries.size() - 1;
    if (count <= limit)
        return std::string(text);
    return std::string(text.substr(boundaries[count - limit]));
}

} // namespace

std::string callSpeechLocale(const OpportunityState& state)
{
    // Spanish opportunities get "es-MX"; every other language gets "en-US".
    return state.language == Language::spanish ? "es-MX" : "en-US";
}

QCoro::Task<> CaptureLiveCallController::openCapture(Ticket ticket)
{
    AppModelServices* services = model();
    if (!services || !m_session)
        co_return;
    setFlag(&CaptureLiveCallController::m_preparing, true);

    // The state, ids and session are copied before the first await because the members and model
    // can change while the start is pending.
    const std::shared_ptr<const OpportunityState> state = services->state();
    const std::string generation = state->generation;
    const std::string opportunityID = state->id;
    const CallSession session = *m_session;
    // The adapter is made once and kept across the runs of a call; the local shared pointer keeps
    // it alive even if `m_adapter` is reset during the await.
    if (!m_adapter)
        m_adapter = m_env.makeAdapter();
    const std::shared_ptr<CaptureAdapter> adapter = m_adapter;
    // The locale is set on a copy that is stored before starting, so the configuration shown
    // matches the one the run used.
    CaptureConfiguration configured = m_configuration;
    configured.localeIdentifier = callSpeechLocale(*state);
    setConfiguration(configured);

    std::unique_ptr<CaptureEvents> events;
    std::optional<std::string> failure;
    try {
        auto starting = adapter->start(configured);
        events = co_await starting;
    } catch (const std::exception& error) {
        failure = error.what();
    }

    if (!failure) {
        // A run that started after the ticket was renewed by a pause, end or another start is
        // abandoned instead of consumed.
        if (m_token != ticket) {
            auto abandoning = abandonCapture(adapter, nullptr);
            co_await abandoning;
            co_return;
        }
        // The model is fetched again because it may be gone after the await.
        services = model();
        if (!services)
            co_return;
        m_running = true;
        m_paused = false;
        m_preparing = false;
        m_status = m_cloudEnabled ? "Listening · local speech → "
                + std::string(displayName(services->provider())) + " text analysis"
                                  : "Listening · local speech and coaching only";
        Q_EMIT changed();
        // `m_consumer` keeps the task so later steps can cancel the consumer; `consume` itself
        // runs detached through `launch`.
        auto task = std::make_shared<CallTask>();
        m_consumer = task;
        launch(consume(task, std::move(events), ticket, opportunityID, generation, session));
        auto refreshing = services->refreshCue(std::nullopt, CueRequest::automatic);
        co_await refreshing;
        co_return;
    }

    // A failure is acted on only while it still belongs to this call, its opportunity and its
    // session.
    if (m_token != ticket || openOpportunityID() != opportunityID || !m_session
        || m_session->id != session.id)
        co_return;
    // If the call was paused while starting, the failure is kept as the last failure and the pause
    // runs instead of ending the call.
    if (m_paused) {
        m_lastFailure = *failure;
        auto pausing = pause();
        co_await pausing;
        co_return;
    }
    // Otherwise the call ends without finalizing, and the status is shown only if no new call
    // engaged meanwhile, with any microphone release warning appended.
    const std::string message = std::string(captureStartFailedPrefix) + *failure;
    m_lastFailure = message;
    auto ending = end(RunEnding::discard);
    co_await ending;
    services = model();
    if (!services || services->state()->id != opportunityID || !m_session
        || m_session->id != session.id || m_engaged)
        co_return;
    const std::optional<std::string> warning = adapter->microphoneShutdownWarning();
    setStatus(warning ? message + " " + *warning : message);
    services->setPage(WorkspacePage::live);
}

bool CaptureLiveCallController::consumerFresh(
    const CallTask& task, Ticket ticket, const std::string& opportunityID) const
{
    // False once the task is cancelled, the model is gone, the ticket was replaced or another
    // opportunity is open.
    return !task.cancelled() && model() && m_token == ticket
        && openOpportunityID() == opportunityID;
}

QCoro::Task<> CaptureLiveCallController::consume(std::shared_ptr<CallTask> task,
    std::unique_ptr<CaptureEvents> events, Ticket ticket, std::string opportunityID,
    std::string generation, CallSession session)
{
    const CallTaskScope finishing(*task);
    // The guard detects destruction of the controller during an await; it is checked before
    // members are touched again.
    const QPointer<CaptureLiveCallController> self(this);
    while (true) {
        auto reading = events->next();
        std::optional<CaptureEvent> event = co_await reading;
        // An empty event means the run is over.
        if (!event || !self || !consumerFresh(*task, ticket, opportunityID))
            co_return;
        AppModelServices* services = model();
        if (const auto* line = std::get_if<CaptureEvent::Transcript>(&event->value)) {
            auto handling
                = consumeTranscript(*line, *task, ticket, opportunityID, generation, session);
            co_await handling;
            if (!self)
                co_return;
        } else if (const auto* partial = std::get_if<CaptureEvent::Partial>(&event->value)) {
            takePartial(*partial);
        } else if (const auto* activity = std::get_if<CaptureEvent::Activity>(&event->value)) {
            auto sending = services->send(commands::Activity { activity->activity });
            co_await sending;
            // A quiet period refreshes the cue, after checking the controller and model survived
            // the send.
            if (activity->activity == Activity::quiet && self && model()) {
                auto refreshing = model()->refreshCue(std::nullopt, CueRequest::automatic);
                co_await refreshing;
            }
        } else if (const auto* meters = std::get_if<CaptureEvent::Meters>(&event->value)) {
            setLevels(meters->microphone, meters->meeting);
        } else if (const auto* gap = std::get_if<CaptureEvent::Gap>(&event->value)) {
            auto sending = services->send(commands::Gap { session.id });
            co_await sending;
            if (!self || !consumerFresh(*task, ticket, opportunityID))
                co_return;
            setStatus("Capture gap: " + gap->text);
        } else if (const auto* notice = std::get_if<CaptureEvent::Status>(&event->value)) {
            setStatus(notice->text);
        } else if (const auto* failure = std::get_if<CaptureEvent::Failure>(&event->value)) {
            // A run failure marks a gap in the session, shows the failure and pauses the call; the
            // consumer then returns instead of reading more.
            m_lastFailure = failure->text;
            auto sending = services->send(commands::Gap { session.id });
            co_await sending;
            if (!self || !consumerFresh(*task, ticket, opportunityID))
                co_return;
            setStatus(std::string(captureStoppedPrefix) + failure->text);
            auto pausing = pause();
            co_await pausing;
            co_return;
        }
    }
}

void CaptureLiveCallController::takePartial(const CaptureEvent::Partial& partial)
{
    // The first-partial time is taken once per channel and only for text with a letter or digit,
    // so an empty or punctuation-only partial starts no measurement.
    if (!m_firstPartial.contains(partial.channel) && hasLetterOrDigit(partial.text))
        m_firstPartial[partial.channel] = m_env.captureClock->now();
    setPartial(lastCharacters(partial.text, partialLimit));
}

QCoro::Task<> CaptureLiveCallController::consumeTranscript(const CaptureEvent::Transcript& line,
    const CallTask& task, Ticket ticket, const std::string& opportunityID,
    const std::string& generation, const CallSession& session)
{
    const QPointer<CaptureLiveCallController> self(this);
    AppModelServices* services = model();
    // Each line becomes a new finalized source at revision 1; its finalized uptime is read on the
    // capture clock so it can be compared with the line's end.
    Source source;
    source.id = m_env.ids->next();
    source.opportunityID = opportunityID;
    source.revision = 1;
    source.text = line.text;
    source.channel = line.channel;
    source.finalized = true;
    source.createdAt = m_env.wallClock->now();
    source.captureStartUptime = line.startUptime;
    source.captureEndUptime = line.endUptime;
    source.sessionID = session.id;
    source.finalizedUptime = m_env.captureClock->now();
    // Speakers are set by channel only when the session declared speakers; otherwise the speaker
    // stays unset.
    if (session.speakersDeclared.value_or(false))
        source.speaker
            = line.channel == Channel::microphone ? Speaker::consultant : Speaker::leadSide;
    bool echo = false;
    // Only microphone lines are tested for echo, against the latest sources and the cached meeting
    // tokens.
    if (line.channel == Channel::microphone) {
        const std::shared_ptr<const OpportunityState> state = services->state();
        const LatestSourceIndex latest(*state);
        echo = EchoGuard::isProbableEcho(source, latest.ordered(), m_echoTokens);
        if (echo) {
            source.probableEcho = true;
            if (source.speaker)
                source.speaker = Speaker::unknown;
        }
    }
    // A copy is kept because the source is moved into the command.
    const Source saved = source;
    auto saving = services->submit(commands::CaptureSource { std::move(source), generation });
    const SendResult result = co_await saving;
    if (!self || !model())
        co_return;
    // An unapplied save with no `unsaved` reason, during an ending, or from a stale consumer ends
    // the step without pausing.
    if (!result.applied) {
        // A line that could not be saved would be heard and shown while nothing keeps it: the
        // call goes off the record, saying why, until the consultant resumes it. An ending call
        // ends all the same.
        if (result.unsaved && !m_ending && consumerFresh(task, ticket, opportunityID)) {
            m_lastFailure = *result.unsaved + std::string(" ") + std::string(unsavedLineText);
            auto pausing = pause();
            co_await pausing;
        }
        co_return;
    }
    services = model();
    // A line that ends at 10.0 s and is finalized at 10.8 s records 0.8 s.
    services->diagnostics().record(
        "Speech end → final text", *saved.finalizedUptime - line.endUptime);
    const auto first = m_firstPartial.find(line.channel);
    if (first != m_firstPartial.end()) {
        const double firstAt = first->second;
        m_firstPartial.erase(first);
        // A partial seen before the line started gives no sample, but the entry is erased either
        // way so the next line measures afresh; start 5.0 and first partial 5.6 give 0.6 s.
        if (line.startUptime <= firstAt)
            services->diagnostics().record(
                "Speech start → first provisional text", firstAt - line.startUptime);
    }
    setPartial({});
    // Echo lines are saved and counted but never enqueued for analysis nor used to refresh the
    // cue.
    if (echo) {
        setEchoLines(m_echoLines + 1);
        co_return;
    }
    // A meeting line first marks earlier microphone lines that repeat it, then releases every held
    // line; a microphone line is held only when cloud analysis and meeting capture are both on.
    if (line.channel == Channel::meeting) {
        auto marking = markEchoes(saved, ticket);
        co_await marking;
        if (!self)
            co_return;
        auto releasing = release(heldIDs(), ticket);
        co_await releasing;
    } else if (m_cloudEnabled && m_configuration.meeting) {
        // The second echo test and the hand-over come with the release.
        hold(saved.id, ticket);
        co_return;
    }
    // Lines reaching here are meeting lines or microphone lines with no hold, and are enqueued
    // only for cloud calls.
    if (!self || !consumerFresh(task, ticket, opportunityID))
        co_return;
    if (m_cloudEnabled)
        model()->ai().enqueue(saved.id);
    auto refreshing = model()->refreshCue(std::nullopt, CueRequest::automatic);
    co_await refreshing;
}

} // namespace norvail
