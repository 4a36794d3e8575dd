#pragma once

#include "core/capture/audio_packet_pool.h"
#include "core/capture/capture_authority.h"
#include "core/clock/clock.h"

#include <functional>
#include <memory>
#include <vector>

namespace norvail::test {

// One run's packet pool and the test's consumer of it: takes every packet as it arrives and
// keeps channel 0 of the audio and the packets' times, as the session worker would.
class PoolReader {
public:
    explicit PoolReader(Channel channel);

    [[nodiscard]] const std::shared_ptr<AudioPacketPool>& pool() const noexcept { return m_pool; }
    [[nodiscard]] AudioCaptureAuthority& authority() noexcept { return *m_authority; }
    [[nodiscard]] const CaptureClock& clock() const noexcept { return m_clock; }

    // Takes packets for `seconds`, or until `frames` frames arrived in all when that is sooner.
    void read(double seconds, std::size_t frames = SIZE_MAX);
    // Takes packets until `done` holds, checked after each look at the pool, or `limit` passed;
    // true when it held.
    bool readUntil(const std::function<bool()>& done, double limit = 60);
    // Takes packets until `frames` frames arrived in all; true when they did within `limit`.
    bool readFrames(std::size_t frames, double limit = 60);
    // Takes what the pool holds now.
    void take();
    [[nodiscard]] std::size_t frames() const noexcept { return m_samples.size(); }
    [[nodiscard]] double rate() const noexcept { return m_rate; }
    // Energy of `frequency` in the last `seconds` of channel 0.
    [[nodiscard]] double energy(double frequency, double seconds) const;
    // Energy of `frequency` in channel 0 from frame `first` on.
    [[nodiscard]] double energySince(double frequency, std::size_t first) const;
    // The largest energy of `frequency` in any stretch of `seconds` from frame `first` on,
    // taken in steps of a tenth of it.
    [[nodiscard]] double strongestSince(double frequency, std::size_t first, double seconds) const;
    // Largest distance between one packet's end and the next one's start, skipping the first
    // `settle` packets, in seconds.
    [[nodiscard]] double largestStep(std::size_t settle) const;
    // Forgets the packet times taken so far; the audio stays.
    void forgetTimes() noexcept { m_times.clear(); }

private:
    SteadyCaptureClock m_clock;
    std::shared_ptr<AudioCaptureAuthority> m_authority;
    std::shared_ptr<AudioPacketPool> m_pool;
    std::vector<float> m_samples;
    std::vector<std::pair<double, double>> m_times;
    double m_rate = 0;
};

} // namespace norvail::test
