#pragma once

#include "core/capture/analyzer_timeline.h"
#include "core/capture/audio_packet_pool.h"
#include "core/capture/capture_authority.h"
#include "core/capture/event_mailbox.h"
#include "core/capture/pcm_converter.h"
#include "core/capture/speech_engine.h"
#include "core/concurrency/executor.h"

#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

// Transcribes one captured channel on the machine: places each packet on the analyzer timeline,
// feeds the engine's session and turns its results into partial and transcript events, with
// notices about audio that was lost or dropped. Confined to the run's strand: every operation is
// called there, and results of the decoder thread are posted there.
namespace norvail {

// Holds the speech sessions that were cancelled while they may still be decoding, until each
// reports that it stopped. A session never holds itself: its report reaches the keeper through a
// weak reference, so a session that never reports lives only as long as its keeper. Thread-safe.
class SpeechSessionKeeper : public std::enable_shared_from_this<SpeechSessionKeeper> {
public:
    // Keeps `session` and asks it to stop; once it reports, it is released on `strand`.
    void cancel(std::shared_ptr<SpeechSession> session, Executor& strand);
    // Sessions asked to stop that have not reported yet.
    [[nodiscard]] std::size_t kept() const;

private:
    void release(std::uint64_t id);

    mutable std::mutex m_mutex;
    std::map<std::uint64_t, std::shared_ptr<SpeechSession>> m_sessions;
    std::uint64_t m_next = 0;
};

class AudioSpeechChannel : public std::enable_shared_from_this<AudioSpeechChannel> {
public:
    static constexpr std::size_t inputCapacity = 2 * AudioPacketPool::capacity;
    static constexpr double partialInterval = 0.1;
    static constexpr std::size_t maximumCharacters = 4'000;
    static constexpr double finishLimit = 12;
    static constexpr double onsetLevel = 0.015;
    static constexpr double onsetQuiet = 0.3;
    static constexpr double clockNoticeInterval = 10;

    // Cancelled sessions go to `keeper`; without one, the channel keeps them itself.
    AudioSpeechChannel(Channel channel, std::shared_ptr<AudioCaptureAuthority> authority,
        std::shared_ptr<AudioEventMailbox> mailbox, std::shared_ptr<AudioSourceSignals> signals,
        double origin, SpeechEngine& engine, Executor& strand,
        std::shared_ptr<SpeechSessionKeeper> keeper = nullptr);
    ~AudioSpeechChannel();
    AudioSpeechChannel(const AudioSpeechChannel&) = delete;
    AudioSpeechChannel& operator=(const AudioSpeechChannel&) = delete;

    // Builds the engine's session and starts analysis. Throws AudioCaptureError.
    void prepare(const std::string& locale, bool fastResults);
    // Feeds one packet; returns its level (0 when it was not processed). Throws
    // AudioCaptureError.
    double offer(const AudioPacket& packet, std::int64_t lostCallbacks);
    void receive(SpeechResult result);
    void resultsEnded(std::optional<std::string> error);
    void emit(CaptureEvent event);
    // Works off the buffered audio for at most 12 s; `done` runs on the strand once the outcome
    // is known.
    void finish(std::function<void()> done);
    // Drops everything at once.
    void cancel();

    [[nodiscard]] bool acceptsChannelResults() const noexcept { return m_acceptsChannelResults; }
    [[nodiscard]] const AudioAnalyzerTimeline& timeline() const noexcept { return m_timeline; }

private:
    enum class Finish { finished, failed, timedOut };

    double feed(const AudioPacket& packet);
    [[nodiscard]] bool open() const noexcept;
    void notice(CaptureEvent event);
    void concludeFinish(Finish outcome, std::optional<std::string> message);
    void requestNativeCancellation();
    void sendTranscripts(const std::string& text, double start, double end);
    [[nodiscard]] std::string named(std::string_view rest) const;

    Channel m_channel;
    std::shared_ptr<AudioCaptureAuthority> m_authority;
    std::shared_ptr<AudioEventMailbox> m_mailbox;
    std::shared_ptr<AudioSourceSignals> m_signals;
    double m_origin;
    SpeechEngine& m_engine;
    Executor& m_strand;
    std::unique_ptr<AudioPCMConverter> m_converter;
    AudioAnalyzerTimeline m_timeline;
    std::shared_ptr<SpeechSession> m_session;
    std::optional<PcmFormat> m_format;
    bool m_inputOpen = false;
    bool m_cancellationRequested = false;
    bool m_finishing = false;
    bool m_acceptsChannelResults = true;
    std::optional<double> m_firstAudio;
    std::optional<double> m_lastAudio;
    double m_lastPartial = 0;
    std::string m_lastFinalKey;
    AudioCaptureAuthority::Diagnostics::Channel& m_meter;
    double m_lastLoud = -std::numeric_limits<double>::infinity();
    std::optional<double> m_pendingOnset;
    double m_lastClockNotice = -std::numeric_limits<double>::infinity();
    // The finish race: its decision and the 12 s timer.
    std::optional<CancelToken> m_finishTimer;
    bool m_finishDecided = false;
    std::function<void()> m_finishDone;
    std::shared_ptr<SpeechSessionKeeper> m_keeper;
};

// The shortest decimal that reads back as exactly `value` (C locale).
[[nodiscard]] std::string shortestDecimal(double value);

} // namespace norvail
