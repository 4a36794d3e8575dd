#pragma once

#include "app/controllers/app_model_services.h"
#include "app/controllers/async/async.h"
#include "app/controllers/controllers.h"
#include "app/controllers/live_call/capture_port.h"
#include "app/controllers/live_call/live_call_task.h"
#include "app/controllers/provider/request_lane.h"
#include "core/clock/clock.h"
#include "core/coaching/echo_guard.h"
#include "core/record/call_session.h"
#include "core/record/source.h"

#include <QObject>
#include <QPointer>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace norvail {

class SettingsStore;

// What the live call controller runs on; everything must outlive it.
struct LiveCallEnvironment {
    // Where the chosen microphone is remembered.
    SettingsStore* preferences = nullptr;
    Scheduler* scheduler = nullptr;
    const WallClock* wallClock = nullptr;
    const CaptureClock* captureClock = nullptr;
    IdentifierSource* ids = nullptr;
    // Makes the capture adapter when a call first opens capture.
    std::function<std::shared_ptr<CaptureAdapter>()> makeAdapter;
};

// The locale local speech transcribes a call of `state`'s opportunity in.
[[nodiscard]] std::string callSpeechLocale(const OpportunityState& state);

// Runs one live call at a time for the open opportunity: the explicit start, the capture
// stream, the echo hold, off-record pauses and the end of the call. Main thread only. Every
// asynchronous step carries the call ticket it began with and ends silently once the ticket was
// replaced (by a start, pause, resume or end) or the call's opportunity is no longer open.
class CaptureLiveCallController final : public LiveCallController,
                                        public AssignsChanged<CaptureLiveCallController> {
    Q_OBJECT
public:
    // How long a clean microphone line waits for its second echo test.
    static constexpr std::chrono::milliseconds echoHold { 1'200 };
    // Microphone lines ending this long before a meeting line may repeat it.
    static constexpr double echoWindowSeconds = 15;
    // How long the end of a call may finalize before it is taken off the record.
    static constexpr std::chrono::seconds endDeadline { 25 };
    static constexpr double finalPassSeconds = 20;
    // Provisional text kept, in characters.
    static constexpr std::size_t partialLimit = 240;

    explicit CaptureLiveCallController(LiveCallEnvironment environment, QObject* parent = nullptr);
    ~CaptureLiveCallController() override;

    [[nodiscard]] const CaptureConfiguration& configuration() const override
    {
        return m_configuration;
    }
    void setConfiguration(CaptureConfiguration configuration) override;
    [[nodiscard]] bool cloudEnabled() const override { return m_cloudEnabled; }
    void setCloudEnabled(bool enabled) override;
    [[nodiscard]] bool includeExistingNotes() const override { return m_includeExistingNotes; }
    void setIncludeExistingNotes(bool include) override;
    [[nodiscard]] bool labelSpeakers() const override { return m_labelSpeakers; }
    void setLabelSpeakers(bool label) override;
    [[nodiscard]] bool noticeConfirmed() const override { return m_noticeConfirmed; }
    void setNoticeConfirmed(bool confirmed) override;
    [[nodiscard]] std::string selectedProcessName() const override { return m_processName; }
    void setSelectedProcessName(std::string name) override;

    [[nodiscard]] std::int64_t echoLines() const override { return m_echoLines; }
    [[nodiscard]] std::string status() const override { return m_status; }
    [[nodiscard]] bool engaged() const override { return m_engaged; }
    [[nodiscard]] bool running() const override { return m_running; }
    [[nodiscard]] bool paused() const override { return m_paused; }
    [[nodiscard]] bool preparing() const override { return m_preparing; }
    [[nodiscard]] bool startupPending() const override { return m_startupPending; }
    [[nodiscard]] bool ending() const override { return m_ending; }
    [[nodiscard]] bool pausePending() const override { return m_pauseTask != nullptr; }
    [[nodiscard]] double microphoneLevel() const override { return m_microphoneLevel; }
    [[nodiscard]] double meetingLevel() const override { return m_meetingLevel; }
    [[nodiscard]] std::string partial() const override { return m_partial; }
    [[nodiscard]] std::optional<std::string> activeSessionID() const override;

    [[nodiscard]] bool canSelectMicrophone() const override;
    [[nodiscard]] std::optional<std::string> microphoneSelection() const override
    {
        return m_configuration.microphoneDeviceUID;
    }
    void selectMicrophone(std::optional<std::string> uid) override;
    void setMicrophoneSelection(std::optional<std::string> uid) override
    {
        selectMicrophone(std::move(uid));
    }

    QCoro::Task<> start(AppModelServices& model) override;
    QCoro::Task<> pause() override;
    QCoro::Task<> resume() override;
    QCoro::Task<> end(RunEnding ending) override;

private:
    using Ticket = std::uint64_t;

    // The application model of the current call, or null once it is gone.
    [[nodiscard]] AppModelServices* model() const;
    [[nodiscard]] std::string openOpportunityID() const;
    Ticket renewTicket() { return ++m_token; }
    [[nodiscard]] bool cloudReady(AppModelServices& model) const;

    // Capture (live_call_capture.cpp).
    QCoro::Task<> openCapture(Ticket ticket);
    QCoro::Task<> consume(std::shared_ptr<CallTask> task, std::unique_ptr<CaptureEvents> events,
        Ticket ticket, std::string opportunityID, std::string generation, CallSession session);
    // False when the consumer must end before handling another event.
    [[nodiscard]] bool consumerFresh(
        const CallTask& task, Ticket ticket, const std::string& opportunityID) const;
    QCoro::Task<> consumeTranscript(const CaptureEvent::Transcript& line, const CallTask& task,
        Ticket ticket, const std::string& opportunityID, const std::string& generation,
        const CallSession& session);
    void takePartial(const CaptureEvent::Partial& partial);

    // Echo hold (live_call_echo.cpp).
    void hold(const std::string& sourceID, Ticket ticket);
    QCoro::Task<> holdLine(std::string sourceID, Ticket ticket, CancelToken cancel);
    QCoro::Task<> release(std::vector<std::string> ids, Ticket ticket);
    QCoro::Task<> markEchoes(Source meetingLine, Ticket ticket);
    void dropHeld();
    // Tests the lines a pause or an end dropped from the hold once more and marks the echoes;
    // ends early when `stillCurrent` turns false after an await.
    QCoro::Task<> markDroppedEchoes(std::function<bool()> stillCurrent);
    [[nodiscard]] std::vector<std::string> heldIDs() const;
    // The preparation sources of `state` the consultant chose to bring into the call.
    [[nodiscard]] std::set<std::string> chosenPreparationIDs(const OpportunityState& state) const;

    // Pause, resume and end (live_call_ending.cpp).
    QCoro::Task<> runPause(std::shared_ptr<CallTask> task, std::string opportunityID,
        std::shared_ptr<CaptureAdapter> adapter, std::optional<std::string> sessionID,
        Ticket ticket);
    QCoro::Task<> finishCall(std::shared_ptr<CallTask> task, std::string opportunityID,
        std::optional<std::string> sessionID, double cutoff, bool finalize);
    // Cancels the consumer, then invalidates the run and stops it without finalizing.
    static QCoro::Task<> abandonCapture(
        std::shared_ptr<CaptureAdapter> adapter, std::shared_ptr<CallTask> consumer);
    QCoro::Task<> abandonForeign(std::shared_ptr<CaptureAdapter> adapter,
        std::shared_ptr<CallTask> consumer, std::optional<std::string> sessionID);
    // True while the call is `current` (its opportunity and session still the open ones);
    // otherwise the call is abandoned as foreign first, and false.
    QCoro::Task<bool> keepOrAbandon(bool current, std::shared_ptr<CaptureAdapter> adapter,
        std::shared_ptr<CallTask> consumer, std::optional<std::string> sessionID);
    QCoro::Task<> watchDeadline(Ticket ticket, CancelToken cancel);
    // Resets the call's own state and shows the closing status.
    void closeCall();
    void recordDiagnostics(
        const std::shared_ptr<CaptureAdapter>& adapter, const std::optional<std::string>& id);

    // Setters that notify only on a change (and `assign`).
    void setStatus(std::string status);
    void setFlag(bool CaptureLiveCallController::*flag, bool value);
    void setEchoLines(std::int64_t value);
    void setLevels(double microphone, double meeting);
    void setPartial(std::string text);

    LiveCallEnvironment m_env;

    CaptureConfiguration m_configuration;
    bool m_cloudEnabled = false;
    bool m_includeExistingNotes = false;
    bool m_labelSpeakers = true;
    std::int64_t m_echoLines = 0;
    // Held microphone lines in the order they were held, each with the cancel of its hold.
    std::vector<std::pair<std::string, CancelToken>> m_heldMicrophone;
    // Lines a pause or an end dropped from the hold, not yet tested again.
    std::vector<std::string> m_droppedHeld;
    bool m_noticeConfirmed = false;
    std::string m_status = std::string(idleStatusText);
    bool m_engaged = false;
    bool m_running = false;
    bool m_paused = false;
    bool m_preparing = false;
    bool m_startupPending = false;
    bool m_ending = false;
    double m_microphoneLevel = 0;
    double m_meetingLevel = 0;
    std::string m_partial;
    std::string m_processName = std::string(allSystemAudioName);
    std::shared_ptr<CaptureAdapter> m_adapter;
    std::shared_ptr<CallTask> m_consumer;
    std::optional<CallSession> m_session;
    std::set<std::string> m_preparationIDs;
    Ticket m_token = 0;
    std::optional<std::string> m_lastFailure;
    std::map<Channel, double> m_firstPartial;
    std::shared_ptr<CallTask> m_endTask;
    std::shared_ptr<CallTask> m_pauseTask;
    // The application model of the current call, held weakly.
    // The model of the current start, held weakly when it is a QObject.
    std::optional<ModelHandle> m_model;
    // The opportunity the current call was started for.
    std::string m_callOpportunityID;
    // Folded meeting lines of the current call for the echo tests.
    EchoGuard::TokenCache m_echoTokens;
};

} // namespace norvail
