#pragma once

#include "core/capture/capture_types.h"
#include "core/capture/speech_engine.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

// Collects what a speech session delivers from its decoder thread, and feeds it without losing
// input to a full queue.
namespace norvail::test {

// How long a test waits for a decoder thread before it gives up and fails.
inline constexpr std::chrono::minutes decoderPatience { 1 };

// Polls `ready` every millisecond until it holds; false when it still did not after `patience`.
template <typename Ready>
[[nodiscard]] bool waitUntil(Ready ready, std::chrono::milliseconds patience = decoderPatience)
{
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (!ready()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

class SessionResults {
public:
    ResultSink sink()
    {
        return { [this](SpeechResult result) {
                    std::lock_guard lock(m_lock);
                    results.push_back(std::move(result));
                },
            [this](std::optional<std::string> error) {
                std::lock_guard lock(m_lock);
                ended = true;
                endError = std::move(error);
                m_changed.notify_all();
            } };
    }

    // Finalises and waits (at most a minute) for the session's answer; a session that never
    // answers gives an error saying so.
    std::optional<std::string> finalize(SpeechSession& session)
    {
        session.finalizeAndFinishThroughEndOfInput([this](std::optional<std::string> error) {
            std::lock_guard lock(m_lock);
            finalized = true;
            finalizeError = std::move(error);
            m_changed.notify_all();
        });
        std::unique_lock lock(m_lock);
        if (!m_changed.wait_for(lock, decoderPatience, [this] { return finalized; }))
            return "the session did not finalize within a minute";
        return finalizeError;
    }

    std::vector<SpeechResult> finals()
    {
        std::lock_guard lock(m_lock);
        std::vector<SpeechResult> kept;
        for (const SpeechResult& result : results) {
            if (result.isFinal) {
                kept.push_back(result);
            }
        }
        return kept;
    }

    std::vector<SpeechResult> results;
    bool ended = false;
    std::optional<std::string> endError;
    bool finalized = false;
    std::optional<std::string> finalizeError;

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
};

// Feeds `samples` (mono float at `sampleRate`) in `chunk`-sample buffers starting at tick `first`,
// waiting whenever the queue is full; throws when it stays full for a minute.
inline void feedAll(SpeechSession& session, const std::vector<float>& samples, int sampleRate,
    std::size_t chunk, std::int64_t first = 0)
{
    const PcmFormat format = makePcmFormat(PcmCommonFormat::float32, sampleRate, 1, false);
    for (std::size_t offset = 0; offset < samples.size(); offset += chunk) {
        const std::size_t frames = std::min(chunk, samples.size() - offset);
        std::optional<PcmBuffer> buffer
            = PcmBuffer::make(format, static_cast<std::uint32_t>(frames));
        buffer->setFrameLength(static_cast<std::uint32_t>(frames));
        std::copy_n(samples.begin() + static_cast<std::ptrdiff_t>(offset), frames,
            buffer->floatChannel(0).begin());
        const Ticks start = Ticks::make(first + static_cast<std::int64_t>(offset), sampleRate);
        if (!waitUntil([&] { return session.yield(*buffer, start) != Enqueue::dropped; }))
            throw std::runtime_error("the session's queue stayed full for a minute");
    }
}

} // namespace norvail::test
