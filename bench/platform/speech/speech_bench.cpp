// Throughput of transcription: the joined LibriVox clips through our capture path (pool,
// worker, speech channel, session and PocketSphinx) against PocketSphinx alone on the same
// 16 kHz samples, with one channel and with two channels live at once. Each iteration runs both
// with the same number of decoders side by side, PocketSphinx alone first, each decoder loaded
// before its clock starts and freed before it stops, configured as the engine configures it.
// "rtf" is the capture path's decoding time divided by the audio's length, "alone_rtf" the same
// for PocketSphinx alone, and "ratio" the capture path's time over PocketSphinx alone's, per
// channel.
#include "core/capture/audio_session_worker.h"
#include "platform/speech/pocket_sphinx_engine.h"
#include "tests/platform/speech/librivox_clips.h"
#include "tests/support/fake_capture_ports.h"
#include "tests/support/fake_clock.h"
#include "tests/support/manual_executor.h"

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <pocketsphinx.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace norvail {
namespace {

using Clock = std::chrono::steady_clock;

const test::JoinedLibrivox& audio()
{
    static const test::JoinedLibrivox joined = test::joinedLibrivox();
    return joined;
}

const std::vector<std::int16_t>& samples16()
{
    static const std::vector<std::int16_t> samples = [] {
        std::vector<std::int16_t> converted;
        for (const float sample : audio().samples) {
            converted.push_back(static_cast<std::int16_t>(std::lround(sample * 32767.0F)));
        }
        return converted;
    }();
    return samples;
}

double audioSeconds()
{
    return static_cast<double>(audio().samples.size()) / 16'000;
}

// The engine's decoder without the engine: its model, its dictionary and its end of speech,
// fed the same slices, an utterance closed whenever speech ends.
class BareDecoder {
public:
    BareDecoder(const PocketSphinxModel& model, const LanguageModelDictionary& dictionary)
    {
        const std::string dictionaryPath = dictionary.path();
        m_config = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", model.acousticModel.c_str(), "-lm",
            model.languageModel.c_str(), "-dict", dictionaryPath.c_str(), "-logfn", "/dev/null",
            "-vad_postspeech", "50", nullptr);
        m_decoder = ps_init(m_config);
    }
    ~BareDecoder()
    {
        ps_free(m_decoder);
        cmd_ln_free_r(m_config);
    }
    BareDecoder(const BareDecoder&) = delete;
    BareDecoder& operator=(const BareDecoder&) = delete;

    [[nodiscard]] bool loaded() const { return m_decoder != nullptr; }

    void decode(const std::vector<std::int16_t>& samples)
    {
        ps_start_utt(m_decoder);
        bool inSpeech = false;
        for (std::size_t offset = 0; offset < samples.size(); offset += 512) {
            const std::size_t count = std::min<std::size_t>(512, samples.size() - offset);
            ps_process_raw(m_decoder, samples.data() + offset, count, FALSE, FALSE);
            const bool now = ps_get_in_speech(m_decoder) != 0;
            if (inSpeech && !now) {
                ps_end_utt(m_decoder);
                std::int32_t score = 0;
                benchmark::DoNotOptimize(ps_get_hyp(m_decoder, &score));
                ps_start_utt(m_decoder);
            }
            inSpeech = now;
        }
        ps_end_utt(m_decoder);
    }

private:
    cmd_ln_t* m_config = nullptr;
    ps_decoder_t* m_decoder = nullptr;
};

// Seconds for `channels` bare decoders, each on its own thread, to decode the audio.
double alone(int channels, const LanguageModelDictionary& dictionary)
{
    const PocketSphinxModel model;
    std::vector<std::unique_ptr<BareDecoder>> decoders;
    for (int channel = 0; channel < channels; ++channel) {
        decoders.push_back(std::make_unique<BareDecoder>(model, dictionary));
        if (!decoders.back()->loaded()) {
            return -1;
        }
    }
    const auto began = Clock::now();
    std::vector<std::thread> threads;
    for (const auto& decoder : decoders) {
        threads.emplace_back([&decoder] { decoder->decode(samples16()); });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    // The capture path's run ends with its sessions freeing their decoders and handing their
    // memory back; so does this one, inside the clock. Handing it back also leaves the capture
    // path's decoders no pages already mapped.
    decoders.clear();
    malloc_trim(0);
    return std::chrono::duration<double>(Clock::now() - began).count();
}

// The run's strand on the benchmark's thread, which sleeps until something is posted to it, as
// the application's strand does; polling it would wake that thread thousands of times a second
// on the cores the decoders need.
class WakingStrand final : public Executor {
public:
    void post(std::function<void()> job) override
    {
        m_queue.post(std::move(job));
        {
            const std::lock_guard lock(m_mutex);
            m_posted = true;
        }
        m_wake.notify_one();
    }
    void postAfter(Duration delay, std::function<void()> job, CancelToken token) override
    {
        m_queue.postAfter(delay, std::move(job), std::move(token));
    }

    void advance(Duration by) { m_queue.advance(by); }
    void runAll() { m_queue.runAll(); }
    // Sleeps until a job was posted since the last wait.
    void waitForPost()
    {
        std::unique_lock lock(m_mutex);
        m_wake.wait(lock, [this] { return m_posted; });
        m_posted = false;
    }

private:
    test::ManualExecutor m_queue;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_posted = false;
};

// Seconds for the capture path to transcribe the audio on `channels` channels, from the first
// packet to the end of the run; -1 when it left out any of the audio.
double throughCapture(int channels)
{
    const bool twoChannels = channels == 2;
    test::FakeCaptureClock clock { 1'000.0 };
    auto authority = std::make_shared<AudioCaptureAuthority>(clock);
    auto mailbox = std::make_shared<AudioEventMailbox>(authority);
    auto signals = std::make_shared<AudioSourceSignals>();
    auto microphone = std::make_shared<AudioPacketPool>(Channel::microphone, authority);
    auto meeting
        = twoChannels ? std::make_shared<AudioPacketPool>(Channel::meeting, authority) : nullptr;
    WakingStrand strand;
    test::FakeMicrophoneAccess access;
    test::FakeProcessProbe probe;
    PocketSphinxEngine engine;
    CaptureConfiguration configuration;
    configuration.meeting = twoChannels;
    configuration.fastSpeechResults = false;
    auto worker = std::make_shared<AudioSessionWorker>(configuration, authority, microphone,
        meeting, mailbox, signals, AudioSessionWorker::Ports { engine, access, probe, strand });
    worker->prepare();
    worker->begin(/*awaitingSourceStartup=*/false);

    const auto began = Clock::now();
    constexpr std::uint32_t frames = 8'192;
    const PcmFormat format = makePcmFormat(PcmCommonFormat::float32, 16'000, 1, true);
    std::vector<float> block(frames);
    for (std::size_t offset = 0; offset < audio().samples.size(); offset += frames) {
        const auto count = static_cast<std::uint32_t>(
            std::min<std::size_t>(frames, audio().samples.size() - offset));
        std::copy_n(
            audio().samples.begin() + static_cast<std::ptrdiff_t>(offset), count, block.begin());
        BufferList list;
        list.count = 1;
        list.buffers[0] = { 1, count * 4, block.data() };
        const double start = 1'000.0 + static_cast<double>(offset) / 16'000;
        microphone->copy(list, format, count, start, start);
        if (meeting) {
            meeting->copy(list, format, count, start, start);
        }
        clock.set(start + count / 16'000.0);
        strand.advance(std::chrono::milliseconds(10));
    }
    authority->closeIntake();
    bool stopped = false;
    worker->stop(/*finalize=*/true, [&stopped] { stopped = true; });
    strand.runAll();
    while (!stopped) {
        strand.waitForPost();
        strand.runAll();
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - began).count();
    const auto& counted = authority->diagnostics();
    const auto fed = static_cast<std::int64_t>(audio().samples.size());
    if (counted.microphone.enqueuedFrames < fed
        || (twoChannels && counted.meeting.enqueuedFrames < fed)) {
        return -1;
    }
    return seconds;
}

void CaptureAgainstPocketSphinx(benchmark::State& state)
{
    const int channels = static_cast<int>(state.range(0));
    const LanguageModelDictionary dictionary { PocketSphinxModel {} };
    double aloneSeconds = 0;
    double captureSeconds = 0;
    for (auto _ : state) {
        const double bare = alone(channels, dictionary);
        if (bare < 0) {
            state.SkipWithError("PocketSphinx could not load its model");
            return;
        }
        const double captured = throughCapture(channels);
        if (captured < 0) {
            state.SkipWithError("the capture path did not hand all of the audio to speech");
            return;
        }
        aloneSeconds += bare;
        captureSeconds += captured;
    }
    const auto iterations = static_cast<double>(state.iterations());
    // The channels decode side by side, so each took the whole time for its audio.
    state.counters["alone_rtf"] = aloneSeconds / iterations / audioSeconds();
    state.counters["rtf"] = captureSeconds / iterations / audioSeconds();
    state.counters["ratio"] = captureSeconds / aloneSeconds;
}

BENCHMARK(CaptureAgainstPocketSphinx)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kSecond)
    ->Iterations(3)
    ->UseRealTime();

} // namespace
} // namespace norvail
