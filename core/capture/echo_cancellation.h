#pragma once

#include "core/capture/audio_packet_pool.h"
#include "core/capture/pcm_converter.h"
#include "core/capture/ports.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

// Echo cancellation of one capture run, done in the process: the meeting audio the run records
// is the far end, the microphone the near end. The microphone source switches it on for an
// attempt with voice processing; the session worker cancels as it pumps the two pools.
namespace norvail {

// Whether the run's microphone audio is to be cancelled now, and with which canceller.
// Thread-safe: switched on the main thread, read on the worker's strand.
class EchoCancellationSwitch {
public:
    // `factory` may be null (this system cannot cancel); `hasReference`: the run records the
    // meeting audio that is to be removed.
    EchoCancellationSwitch(EchoCancellerFactory* factory, bool hasReference);

    // Switches a new canceller on; false when there is no reference or none can be made.
    bool engage();
    void disengage();
    // The canceller switched on now, or null.
    [[nodiscard]] std::shared_ptr<EchoCanceller> current() const;

private:
    EchoCancellerFactory* m_factory;
    const bool m_hasReference;
    mutable std::mutex m_mutex;
    std::shared_ptr<EchoCanceller> m_current;
};

// Puts the two pools' packets on one host timeline and runs the canceller over them frame by
// frame: each microphone frame goes after the meeting audio up to its end and the canceller's
// reference lead beyond. A microphone frame waits for that meeting audio while the meeting pool
// still holds packets, or for `referenceWait` after its end; then it goes on with the meeting
// audio there is, missing meeting audio up to its end counting as silence, and when it
// comes after all, the part of it that time already had is dropped. Packets come out as mono
// float at the canceller's rate with the times of the packets they were made from.
//
// The canceller follows one fixed pairing of the two streams and must relearn whenever it
// moves, so the pairing counts samples. The sources' stamps creep against their samples while
// their clocks settle; a stream moves on the timeline only where its stamps break (a step of
// more than `contiguity` from one packet to the next), or when the two streams' creeping has
// taken them more than `driftLimit` apart (clocks of two devices that drift).
class AudioEchoStage {
public:
    static constexpr double referenceWait = 0.3;
    // Timestamp jitter under which packets count as contiguous.
    static constexpr double contiguity = 0.1;
    // How far the two streams' stamps may creep apart before the meeting audio is moved.
    static constexpr double driftLimit = 0.05;
    // The most meeting audio held ahead of the microphone.
    static constexpr double farLimit = 2;
    // Cancelled microphone audio goes on to speech in packets of at least this length, joined
    // from the packets it came in: the speech input holds a fixed number of packets, and a
    // busy decoder that falls behind while the canceller works must not lose audio on account
    // of packet sizes.
    static constexpr double outputSeconds = 0.1;

    struct Output {
        AudioPacket packet;
        std::int64_t lostCallbacks = 0;
    };

    explicit AudioEchoStage(std::shared_ptr<EchoCanceller> canceller);

    [[nodiscard]] const std::shared_ptr<EchoCanceller>& canceller() const noexcept
    {
        return m_canceller;
    }
    // The canceller failed; later audio passes unchanged.
    [[nodiscard]] bool failed() const noexcept { return m_failed; }

    // A meeting packet. Throws AudioCaptureError::unavailable when it cannot be converted.
    void reference(const AudioPacket& packet);
    // A microphone packet and the callbacks lost before it. Throws as `reference`.
    void capture(const AudioPacket& packet, std::int64_t lostCallbacks);
    // The microphone audio that is ready, cancelled, in order. `referencePending`: the meeting
    // pool still holds packets.
    [[nodiscard]] std::vector<Output> release(double now, bool referencePending);
    // Everything held, cancelled with the meeting audio there is.
    [[nodiscard]] std::vector<Output> flush();

private:
    // One microphone packet as converted: its times and what it brings along.
    struct Segment {
        struct Source {
            double start = 0; // placed contiguous with the previous segment when it was
            std::int64_t sequence = 0;
            bool estimatedClock = false;
        } source;
        // Where the canceller's pairing puts it: contiguous with the previous segment unless
        // the stamps broke.
        double pairStart = 0;
        std::size_t frames = 0;
        std::int64_t lostCallbacks = 0;
    };

    [[nodiscard]] std::vector<float> convert(
        AudioPCMConverter& converter, const AudioPacket& packet);
    // Feeds the meeting audio up to `end`, padding with silence when `pad`; false when it is
    // not there yet.
    bool feedFar(double end, bool pad);
    // Pairing time of the first microphone sample not processed yet.
    [[nodiscard]] double nearTime() const;
    // Appends meeting audio, `skip` samples of it dropped, and keeps at most `farLimit` held.
    void holdFar(const std::vector<float>& samples, std::size_t skip);
    void processFrame(std::span<float> frame);
    // Gives out the processed packets, joined while they follow on from each other; with `all`
    // also a last join shorter than `outputSeconds`.
    void emit(std::vector<Output>& out, bool all);

    std::shared_ptr<EchoCanceller> m_canceller;
    const double m_rate;
    const std::size_t m_frame;
    const double m_lead; // the canceller's reference lead
    // What the canceller and the packets it gives out hold: mono float at its rate, the form the
    // converter makes without resampling.
    const PcmFormat m_format;
    AudioPCMConverter m_farConverter;
    AudioPCMConverter m_nearConverter;
    // Meeting audio not fed yet, from `m_farStart` on.
    std::deque<float> m_far;
    double m_farStart = 0;
    bool m_farStarted = false;
    // Silence given to the canceller for meeting audio that had not come yet; that much of the
    // next contiguous audio is dropped.
    std::size_t m_farDebt = 0;
    // How far each stream's stamps have crept ahead of its samples' place on the timeline.
    double m_farDrift = 0;
    double m_nearDrift = 0;
    std::optional<double> m_nearPairEnd; // pairing time of the end of the last segment
    // Microphone audio: segments not yet emitted; samples from `m_nearDone` on are not processed.
    std::deque<Segment> m_segments;
    std::vector<float> m_near;
    std::size_t m_nearDone = 0;
    std::int64_t m_carriedLoss = 0;
    std::optional<double> m_lastEnd; // of the last emitted packet
    std::optional<double> m_lastStampEnd; // the source's end of the last microphone packet
    std::vector<float> m_scratch; // one far-end frame on its way
    std::vector<float> m_original; // the near-end frame before the canceller touched it
    bool m_failed = false;
};

} // namespace norvail
