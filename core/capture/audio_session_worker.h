#pragma once

#include "core/capture/audio_packet_pool.h"
#include "core/capture/audio_speech_channel.h"
#include "core/capture/capture_authority.h"
#include "core/capture/capture_types.h"
#include "core/capture/echo_cancellation.h"
#include "core/capture/event_mailbox.h"
#include "core/capture/ports.h"
#include "core/capture/speech_engine.h"
#include "core/concurrency/executor.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

// The speech side of one capture run: prepares speech, pumps packets from the pools into the two
// speech channels every 10 ms, watches the sources, publishes activity and meters, and stops
// the run. Confined to the run's strand: every operation is called there.
namespace norvail {

class AudioSessionWorker : public std::enable_shared_from_this<AudioSessionWorker> {
public:
    static constexpr auto pumpPeriod = std::chrono::milliseconds(10);
    static constexpr std::size_t packetsPerTick = 8;
    static constexpr double speechLevel = 0.015;
    static constexpr double speechHold = 0.2;
    static constexpr double publicationInterval = 0.2;
    static constexpr double freshness = 1;
    static constexpr double probeInterval = 1;
    static constexpr double silenceLimit = 4;
    static constexpr double rejectedNoticeDelay = 1;

    struct Ports {
        SpeechEngine& engine;
        MicrophoneAccess& microphoneAccess;
        ProcessProbe& processProbe;
        Executor& strand;
        // Where cancelled speech sessions wait until they stopped; the worker keeps its own when
        // none is given.
        std::shared_ptr<SpeechSessionKeeper> keeper = nullptr;
        // The run's echo cancellation, switched by the microphone source; none: never.
        std::shared_ptr<EchoCancellationSwitch> echo = nullptr;
    };

    AudioSessionWorker(CaptureConfiguration configuration,
        std::shared_ptr<AudioCaptureAuthority> authority,
        std::shared_ptr<AudioPacketPool> microphone, std::shared_ptr<AudioPacketPool> meeting,
        std::shared_ptr<AudioEventMailbox> mailbox, std::shared_ptr<AudioSourceSignals> signals,
        Ports ports);
    ~AudioSessionWorker();

    // Throws AudioCaptureError; from the fast-results step on it stops the run first.
    void prepare();
    void begin(bool awaitingSourceStartup = false);
    void sourcesDidStart();
    // `done` gets false when no pump was started, else the pump's result once it ended (true
    // when it ended by reporting a failure); on the strand.
    void waitForPump(std::function<void(bool)> done);
    // Ends the pump, finishes or cancels the channels, releases everything and sends the
    // closing events; `done` runs on the strand when all of that is over.
    void stop(bool finalize, std::function<void()> done);

    [[nodiscard]] const std::optional<std::string>& locale() const noexcept { return m_locale; }
    [[nodiscard]] bool ownsReservation() const noexcept { return m_ownsReservation; }

private:
    struct Timing {
        std::optional<double> lastPacketEnd;
        std::optional<std::int64_t> lastSequence;
        double level = 0;
        double speechUntil = 0;
        bool warnedMissing = false;
        bool warnedClock = false;
        std::int64_t unplacedDropped = 0;
        std::int64_t unplacedMalformed = 0;
        double unplacedSince = 0;
        bool noticedRejected = false;
    };

    void tick();
    void endPump(bool result);
    void fail(const std::string& text);
    void drain(std::size_t maximumPerSource, bool flushLosses);
    void drain(AudioPacketPool& pool, AudioSpeechChannel& speech, Timing& state,
        std::size_t maximum, bool flushLosses);
    // Starts, ends or keeps the echo stage as the switch says.
    void followEchoSwitch();
    // Hands the microphone audio the echo stage has ready (all it holds with `flush`) to speech.
    void releaseEcho(bool flush);
    void checkAvailability();
    void publishTiming();
    void countUnplacedLosses(AudioPacketPool* pool, Timing& state);
    void completeStop(std::function<void()> done);
    [[nodiscard]] double now() const { return m_authority->clock().now(); }

    CaptureConfiguration m_configuration;
    std::shared_ptr<AudioCaptureAuthority> m_authority;
    std::shared_ptr<AudioPacketPool> m_microphone;
    std::shared_ptr<AudioPacketPool> m_meeting;
    std::shared_ptr<AudioEventMailbox> m_mailbox;
    std::shared_ptr<AudioSourceSignals> m_signals;
    Ports m_ports;
    std::shared_ptr<AudioSpeechChannel> m_microphoneSpeech;
    std::shared_ptr<AudioSpeechChannel> m_meetingSpeech;
    Timing m_microphoneTiming;
    Timing m_meetingTiming;
    std::optional<std::string> m_locale;
    bool m_ownsReservation = false;
    bool m_pumpStarted = false;
    std::optional<bool> m_pumpResult;
    std::vector<std::function<void(bool)>> m_pumpWaiters;
    CancelToken m_nextTick;
    bool m_running = false;
    std::optional<double> m_sourcesStartedAt;
    double m_lastMeter = 0;
    double m_lastPermissionCheck = 0;
    bool m_permissionChecked = false;
    std::optional<Activity> m_lastActivity;
    std::unique_ptr<AudioEchoStage> m_echoStage;
    bool m_echoFailureNoted = false;
};

} // namespace norvail
