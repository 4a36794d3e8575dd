/*
 * Drains an AudioPacketPool built on the reader's own steady clock and capture authority, keeping
 * channel 0's samples and each packet's start and end. The read helpers poll the pool every 10 ms
 * until a frame count, a predicate or a deadline is met. The analysis methods then run toneEnergy
 * over windows of the kept samples.
 */
#include "pool_reader.h"

#include "pulse_test_support.h"

#include <chrono>
#include <cmath>
#include <thread>

namespace norvail::test {

// m_authority is built from m_clock, which works only because the header declares m_clock before
// it.
PoolReader::PoolReader(Channel channel)
    : m_authority(std::make_shared<AudioCaptureAuthority>(m_clock))
    , m_pool(std::make_shared<AudioPacketPool>(channel, m_authority))
{
}

void PoolReader::take()
{
    // Empties the pool now; it returns once take yields nothing.
    while (std::optional<AudioPacket> packet = m_pool->take()) {
        const PcmFormat& format = packet->buffer.format();
        // The rate comes from the latest packet; until one arrives it stays 0, and the energy
        // windows are empty.
        m_rate = format.sampleRate;
        const AudioBuffer& buffer = packet->buffer.bufferList().buffers[0];
        const auto* samples = static_cast<const float*>(buffer.data);
        const std::uint32_t channels = format.channelsPerFrame;
        // Frames are interleaved, so stepping by `channels` picks channel 0 of each frame.
        for (std::uint32_t i = 0; i < packet->buffer.frameLength(); ++i)
            m_samples.push_back(samples[i * channels]);
        m_times.emplace_back(packet->start, packet->end);
    }
}

void PoolReader::read(double seconds, std::size_t frames)
{
    const auto deadline = std::chrono::steady_clock::now()
        + std::chrono::milliseconds(static_cast<long>(seconds * 1000));
    while (std::chrono::steady_clock::now() < deadline && m_samples.size() < frames) {
        take();
        std::this_thread::sleep_for(std::chrono::milliseconds { 10 });
    }
}

bool PoolReader::readUntil(const std::function<bool()>& done, double limit)
{
    const auto deadline = std::chrono::steady_clock::now()
        + std::chrono::milliseconds(static_cast<long>(limit * 1000));
    // done is checked after a take and before the deadline, so even a limit of 0 gets one look at
    // the pool.
    for (;;) {
        take();
        if (done())
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds { 10 });
    }
}

bool PoolReader::readFrames(std::size_t frames, double limit)
{
    return readUntil([&] { return m_samples.size() >= frames; }, limit);
}

double PoolReader::energy(double frequency, double seconds) const
{
    // The window is clipped to the samples held; for example, 2 s at 48000 Hz with 30000 samples
    // held gives 30000.
    const auto window = std::min(m_samples.size(), static_cast<std::size_t>(seconds * m_rate));
    return toneEnergy(m_samples.data() + (m_samples.size() - window), window, 1, m_rate, frequency);
}

double PoolReader::energySince(double frequency, std::size_t first) const
{
    // A `first` past the end becomes an empty range.
    first = std::min(first, m_samples.size());
    return toneEnergy(m_samples.data() + first, m_samples.size() - first, 1, m_rate, frequency);
}

double PoolReader::strongestSince(double frequency, std::size_t first, double seconds) const
{
    const auto window = static_cast<std::size_t>(seconds * m_rate);
    // For example, 0.5 s at 48000 Hz gives a window of 24000 and a step of 2400. If fewer than a
    // window's samples follow `first`, the loop never runs and 0 is returned.
    const std::size_t step = std::max<std::size_t>(window / 10, 1);
    double strongest = 0;
    for (std::size_t at = first; at + window <= m_samples.size(); at += step)
        strongest
            = std::max(strongest, toneEnergy(m_samples.data() + at, window, 1, m_rate, frequency));
    return strongest;
}

double PoolReader::largestStep(std::size_t settle) const
{
    double largest = 0;
    // Compares each packet's start with the previous packet's end; starting at no less than 1
    // keeps i - 1 valid, so a settle of 0 acts like 1.
    for (std::size_t i = std::max<std::size_t>(settle, 1); i < m_times.size(); ++i)
        largest = std::max(largest, std::abs(m_times[i].first - m_times[i - 1].second));
    return largest;
}

} // namespace norvail::test
