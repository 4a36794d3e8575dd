// Real-time factor of transcription: the joined LibriVox clips through our capture path
// (pool, worker, speech channel, session and PocketSphinx) against PocketSphinx alone on the
// same 16 kHz samples, and with two channels live at once. The "rtf" counter is decoding time
// divided by audio time; compare the rows of one run.
#include "core/capture/audio_session_worker.h"
#include "platform/speech/pocket_sphinx_engine.h"
#include "tests/platform/speech/librivox_clips.h"
#include "tests/support/fake_capture_ports.h"
#include "tests/support/fake_clock.h"
#include "tests/support/manual_executor.h"

#include <benchmark/benchmark.h>
#include <pocketsphinx.h>

#include <chrono>
#include <cmath>
#include <thread>

namespace norvail {
namespace {

const test::JoinedLibrivox& audio()
{
    static const test::JoinedLibrivox joined = test::joinedLibrivox();
    return joined;
}

double audioSeconds()
{
    return static_cast<double>(audio().samples.size()) / 16'000;
}

void PocketSphinxAlone(benchmark::State& state)
{
    std::vector<std::int16_t> samples;
    for (const float sample : audio().samples) {
        samples.push_back(static_cast<std::int16_t>(std::lround(sample * 32767.0F)));
    }
    const PocketSphinxModel model;
    cmd_ln_t* config = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", model.acousticModel.c_str(),
        "-lm", model.languageModel.c_str(), "-dict", model.dictionary.c_str(), "-logfn",
        "/dev/null", "-vad_postspeech", "50", nullptr);
    ps_decoder_t* decoder = ps_init(config);
    double seconds = 0;
    for (auto _ : state) {
        const auto began = std::chrono::steady_clock::now();
        ps_start_utt(decoder);
        bool inSpeech = false;
        for (std::size_t offset = 0; offset < samples.size(); offset += 512) {
            const std::size_t count = std::min<std::size_t>(512, samples.size() - offset);
            ps_process_raw(decoder, samples.data() + offset, count, FALSE, FALSE);
            const bool now = ps_get_in_speech(decoder) != 0;
            if (inSpeech && !now) {
                ps_end_utt(decoder);
                std::int32_t score = 0;
                benchmark::DoNotOptimize(ps_get_hyp(decoder, &score));
                ps_start_utt(decoder);
            }
            inSpeech = now;
        }
        ps_end_utt(decoder);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    }
    ps_free(decoder);
    cmd_ln_free_r(config);
    state.counters["rtf"] = seconds / static_cast<double>(state.iterations()) / audioSeconds();
}

// Runs `channels` captured channels of the same audio through the whole path at once.
void ThroughCapture(benchmark::State& state)
{
    const bool twoChannels = state.range(0) == 2;
    double seconds = 0;
    for (auto _ : state) {
        test::FakeCaptureClock clock { 1'000.0 };
        auto authority = std::make_shared<AudioCaptureAuthority>(clock);
        auto mailbox = std::make_shared<AudioEventMailbox>(authority);
        auto signals = std::make_shared<AudioSourceSignals>();
        auto microphone = std::make_shared<AudioPacketPool>(Channel::microphone, authority);
        auto meeting = twoChannels ? std::make_shared<AudioPacketPool>(Channel::meeting, authority)
                                   : nullptr;
        test::ManualExecutor strand;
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

        const auto began = std::chrono::steady_clock::now();
        constexpr std::uint32_t frames = 8'192;
        const PcmFormat format = makePcmFormat(PcmCommonFormat::float32, 16'000, 1, true);
        std::vector<float> block(frames);
        for (std::size_t offset = 0; offset < audio().samples.size(); offset += frames) {
            const auto count = static_cast<std::uint32_t>(
                std::min<std::size_t>(frames, audio().samples.size() - offset));
            std::copy_n(audio().samples.begin() + static_cast<std::ptrdiff_t>(offset), count,
                block.begin());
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
        while (!stopped) {
            strand.runAll();
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    }
    // Per channel: the channels decode side by side, so each took the whole time for its audio.
    state.counters["rtf"] = seconds / static_cast<double>(state.iterations()) / audioSeconds();
}

BENCHMARK(PocketSphinxAlone)->Unit(benchmark::kSecond)->Iterations(2)->UseRealTime();
BENCHMARK(ThroughCapture)->Arg(1)->Arg(2)->Unit(benchmark::kSecond)->Iterations(2)->UseRealTime();

} // namespace
} // namespace norvail
