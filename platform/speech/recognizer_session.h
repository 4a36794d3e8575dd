#pragma once

#include "core/capture/speech_engine.h"
#include "core/speech/input_timeline_map.h"
#include "platform/speech/recognizer.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

// A speech session on one of our recognisers: a bounded input queue drained by its own decoder
// thread, which maps the recogniser's fed-sample ranges back onto the input tick timeline.
namespace norvail {

class RecognizerSession final : public SpeechSession {
public:
    static constexpr std::size_t inputCapacity = 64;

    // `makeRecognizer` builds the recogniser when the session is prepared; it may throw
    // std::runtime_error, which preparation reports as AudioCaptureError.
    RecognizerSession(int sampleRate, std::function<std::unique_ptr<Recognizer>()> makeRecognizer);
    // Cancels and waits for the decoder thread. Never destroy a session from its own sink.
    ~RecognizerSession() override;
    RecognizerSession(const RecognizerSession&) = delete;
    RecognizerSession& operator=(const RecognizerSession&) = delete;

    std::optional<PcmFormat> bestAvailableAudioFormat() override;
    void prepareToAnalyze(const PcmFormat& format) override;
    void start(ResultSink sink) override;
    Enqueue yield(PcmBuffer buffer, Ticks start) override;
    void finishInput() override;
    void finalizeAndFinishThroughEndOfInput(
        std::function<void(std::optional<std::string>)> done) override;
    void cancelAndFinishNow(std::function<void()> done) override;

private:
    struct Input {
        PcmBuffer buffer;
        std::int64_t start;
    };

    void run() noexcept;
    void process(const Input& input, std::vector<RecognizerResult>& results);
    void deliver(std::vector<RecognizerResult>& results);

    const int m_rate;
    std::function<std::unique_ptr<Recognizer>()> m_makeRecognizer;
    std::unique_ptr<Recognizer> m_recognizer; // used only by the decoder thread once started
    InputTimelineMap m_map; // decoder thread only
    std::vector<std::int16_t> m_samples; // decoder thread only
    ResultSink m_sink;

    std::mutex m_lock;
    std::condition_variable m_wake;
    std::deque<Input> m_inputs;
    bool m_inputFinished = false;
    bool m_cancelled = false;
    bool m_ended = false; // the decoder stopped (finished, cancelled or failed)
    std::function<void(std::optional<std::string>)> m_finalized;
    std::function<void()> m_cancelledDone;
    std::optional<std::string> m_failure;
    std::thread m_decoder;
};

} // namespace norvail
