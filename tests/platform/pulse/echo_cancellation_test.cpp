#include "core/capture/audio_packet_pool.h"
#include "core/capture/echo_cancellation.h"
#include "core/capture/microphone_attempt.h"
#include "core/capture/pcm_converter.h"
#include "platform/echo/webrtc_echo_canceller.h"
#include "platform/pulse/pulse_connection.h"
#include "platform/pulse/pulse_meeting_stream.h"
#include "platform/pulse/pulse_microphone.h"
#include "platform/speech/pocket_sphinx_engine.h"
#include "tests/platform/pulse/clip_player.h"
#include "tests/platform/pulse/pulse_test_support.h"
#include "tests/platform/speech/librivox_clips.h"
#include "tests/platform/speech/session_results.h"
#include "tests/support/fake_capture_ports.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <future>
#include <iterator>
#include <sstream>
#include <unistd.h>

// The meeting's echo on the microphone, cancelled in the process: a meeting clip plays into the
// private server's default output, a loopback carries that output into the virtual microphone
// (as loudspeakers would), and a second clip, the consultant's voice, joins it there. Both
// channels are recorded through the sound server's streams and cancelled as the session worker
// does.
namespace norvail {
namespace {

constexpr int rate = 16'000;

// Audio on the host timeline, mono at 16 kHz, packet by packet.
class Track {
public:
    void add(const AudioPacket& packet, const std::vector<float>& samples)
    {
        if (!samples.empty())
            m_pieces.push_back({ packet.start, samples });
    }
    void add(const AudioPacket& packet)
    {
        const std::span<const float> samples = packet.buffer.floatChannel(0);
        add(packet, { samples.begin(), samples.end() });
    }
    // Where the track has got to.
    [[nodiscard]] double end() const
    {
        return m_pieces.empty()
            ? 0
            : m_pieces.back().start + static_cast<double>(m_pieces.back().samples.size()) / rate;
    }
    // Mean square of the samples between `from` and `to`.
    [[nodiscard]] double power(double from, double to) const
    {
        double sum = 0;
        std::size_t count = 0;
        forEach(from, to, [&](float sample) {
            sum += static_cast<double>(sample) * sample;
            ++count;
        });
        return count == 0 ? 0 : sum / static_cast<double>(count);
    }
    [[nodiscard]] std::vector<float> samples(double from, double to) const
    {
        std::vector<float> kept;
        forEach(from, to, [&](float sample) { kept.push_back(sample); });
        return kept;
    }
    // The start of the first packet louder than `level` (RMS).
    [[nodiscard]] std::optional<double> onset(double level) const
    {
        for (const Piece& piece : m_pieces) {
            double sum = 0;
            for (const float sample : piece.samples)
                sum += static_cast<double>(sample) * sample;
            if (std::sqrt(sum / static_cast<double>(piece.samples.size())) > level)
                return piece.start;
        }
        return std::nullopt;
    }

private:
    struct Piece {
        double start;
        std::vector<float> samples;
    };
    template <typename Visit> void forEach(double from, double to, const Visit& visit) const
    {
        for (const Piece& piece : m_pieces) {
            for (std::size_t index = 0; index < piece.samples.size(); ++index) {
                const double at = piece.start + static_cast<double>(index) / rate;
                if (at >= from && at < to)
                    visit(piece.samples[index]);
            }
        }
    }
    std::vector<Piece> m_pieces;
};

std::size_t wordCount(const std::string& text)
{
    std::istringstream words(text);
    return static_cast<std::size_t>(std::distance(
        std::istream_iterator<std::string>(words), std::istream_iterator<std::string>()));
}

double decibels(double power)
{
    return 10 * std::log10(std::max(power, 1e-12));
}

// What PocketSphinx hears in mono 16 kHz samples, as one line.
std::string transcribe(const std::vector<float>& samples)
{
    PocketSphinxEngine engine;
    const std::unique_ptr<SpeechSession> session = engine.makeSession({ "en-US", false });
    session->prepareToAnalyze(*session->bestAvailableAudioFormat());
    test::SessionResults results;
    session->start(results.sink());
    test::feedAll(*session, samples, rate, 341);
    EXPECT_EQ(results.finalize(*session), std::nullopt);
    std::string heard;
    for (const SpeechResult& result : results.finals())
        heard += result.text + " ";
    return heard;
}

// The word error rate of what PocketSphinx hears in `samples` against `said`, averaged over three
// starts within one of its 10 ms frames: where the frames fall moves a few words between
// otherwise equal recordings (single readings of one recording spread over 12 points), which one
// reading would count for or against the canceller.
struct ErrorRate {
    double mean = 0;
    std::string readings;
    std::string heard; // at the first start
};

ErrorRate meanErrorRate(const std::string& said, const std::vector<float>& samples)
{
    constexpr std::size_t starts[] = { 0, 53, 107 };
    std::vector<std::future<std::string>> heard;
    for (const std::size_t start : starts) {
        heard.push_back(std::async(std::launch::async, [&samples, start] {
            const auto from = static_cast<std::ptrdiff_t>(std::min(start, samples.size()));
            return transcribe({ samples.begin() + from, samples.end() });
        }));
    }
    ErrorRate result;
    for (std::future<std::string>& reading : heard) {
        const std::string text = reading.get();
        const double value = test::wordErrorRate(said, text);
        result.mean += value / static_cast<double>(std::size(starts));
        result.readings
            += fmt::format("{}{:.1f}", result.readings.empty() ? "" : ", ", value * 100);
        if (result.heard.empty())
            result.heard = text;
    }
    return result;
}

// Where the meeting's echo lies on the microphone against the meeting audio, on the host
// timeline: the lag of the largest cross-correlation within ±0.5 s. The canceller can only
// remove an echo that comes after its reference.
double echoLag(const std::vector<float>& reference, const std::vector<float>& microphone)
{
    constexpr int reach = rate / 2;
    const std::size_t count = std::min(reference.size(), microphone.size());
    double best = -1;
    int bestLag = 0;
    for (int lag = -reach; lag <= reach; lag += 8) {
        double sum = 0;
        for (std::size_t index = reach; index + reach < count; index += 2) {
            sum += static_cast<double>(reference[index])
                * microphone[static_cast<std::size_t>(static_cast<std::ptrdiff_t>(index) + lag)];
        }
        if (sum > best) {
            best = sum;
            bestLag = lag;
        }
    }
    return static_cast<double>(bestLag) / rate;
}

// Half a second of silence before each recording of PocketSphinx's test data (16-bit mono at
// 16 kHz without a header), one second after the last: other voices than the LibriVox reader's.
std::vector<float> meetingSpeech()
{
    std::vector<float> samples;
    for (const char* name : { "goforward", "numbers", "something" }) {
        samples.insert(samples.end(), rate / 2, 0.0F);
        std::ifstream file(
            std::string("/usr/share/pocketsphinx/test/data/") + name + ".raw", std::ios::binary);
        std::int16_t sample = 0;
        while (file.read(reinterpret_cast<char*>(&sample), sizeof sample))
            samples.push_back(static_cast<float>(sample) / 32768.0F);
    }
    samples.insert(samples.end(), rate, 0.0F);
    return samples;
}

TEST(EchoCancellation, TheMeetingsEchoLeavesTheMicrophoneAndTheConsultantIsStillUnderstood)
{
    const char* work = std::getenv("NORVAIL_TEST_WORK");
    ASSERT_NE(work, nullptr) << "run under with-pulse.sh";
    const std::string meetingFile = std::string(work) + "/meeting.wav";
    const std::string consultantFile = std::string(work) + "/consultant.wav";
    const std::vector<float> meetingClip = meetingSpeech();
    ASSERT_GT(meetingClip.size(), 10u * rate) << "PocketSphinx's test recordings are missing";
    test::writeWave(meetingFile, meetingClip);
    const test::JoinedLibrivox consultantClip = test::joinedLibrivox();
    test::writeWave(consultantFile, consultantClip.samples);
    std::string consultantSaid;
    for (const test::LibrivoxClip& clip : consultantClip.clips)
        consultantSaid += clip.transcript + " ";

    // The loudspeaker: what the default output plays reaches the microphone.
    const std::unique_ptr<PulseConnection> connection = PulseConnection::connect("Norvail test");
    const std::uint32_t loopback = connection->loadModule("module-loopback",
        "source=ci_sink.monitor sink=mic_sink latency_msec=60 source_dont_move=true "
        "sink_dont_move=true",
        "route the output into the microphone");

    SteadyCaptureClock clock;
    const auto authority = std::make_shared<AudioCaptureAuthority>(clock);
    const auto microphonePool = std::make_shared<AudioPacketPool>(Channel::microphone, authority);
    const auto meetingPool = std::make_shared<AudioPacketPool>(Channel::meeting, authority);
    test::TestMainExecutor main;
    test::FakeProcessProbe probe;
    probe.ownPid = getpid();
    PulseMeetingStreamFactory meetingStreams(*connection, probe, clock);
    const std::unique_ptr<MeetingStream> meeting
        = meetingStreams.makeStream(MeetingStreamScope {}, meetingPool,
            MeetingStreamEvents {
                [](std::string reason) { ADD_FAILURE() << reason; }, [] {}, [] {}, nullptr });
    meeting->start();
    PulseMicrophoneBackend microphones(*connection, main, clock);
    MicrophoneStreamRequest request;
    request.voiceProcessing = true;
    request.pool = microphonePool;
    request.attempt = std::make_shared<MicrophoneAttempt>(true, clock);
    const std::shared_ptr<MicrophoneAttempt> attempt = request.attempt;
    const std::unique_ptr<MicrophoneStream> microphone = microphones.open(std::move(request));
    microphone->start();
    ASSERT_TRUE(attempt->commit());

    WebRtcEchoCancellerFactory cancellers;
    std::shared_ptr<EchoCanceller> canceller = cancellers.make();
    ASSERT_TRUE(canceller);
    AudioEchoStage stage(canceller);
    AudioPCMConverter toMono;
    const PcmFormat mono = makePcmFormat(PcmCommonFormat::float32, rate, 1, false);
    Track raw;
    Track heard;
    Track played;
    AudioPCMConverter meetingToMono;
    // The session worker's part: both pools into the stage, the cancelled audio out of it.
    const auto pump = [&] {
        while (std::optional<AudioPacket> packet = microphonePool->take()) {
            const ConvertedAudio converted = toMono.convert(packet->buffer, mono);
            const std::span<const float> samples = converted.buffer.floatChannel(0);
            raw.add(*packet, { samples.begin(), samples.end() });
            stage.capture(*packet, 0);
        }
        while (std::optional<AudioPacket> packet = meetingPool->take()) {
            const ConvertedAudio converted = meetingToMono.convert(packet->buffer, mono);
            const std::span<const float> samples = converted.buffer.floatChannel(0);
            played.add(*packet, { samples.begin(), samples.end() });
            stage.reference(*packet);
        }
        for (const AudioEchoStage::Output& output :
            stage.release(clock.now(), meetingPool->pending() > 0))
            heard.add(output.packet);
    };
    const auto pumpUntil = [&](const std::function<bool()>& done) {
        return test::eventually(
            [&] {
                pump();
                return done();
            },
            std::chrono::seconds(60));
    };

    // The meeting speaks alone for six seconds, then the consultant joins, talking over the end
    // of it and going on after it.
    test::ClipPlayer meetingPlayer(meetingFile);
    std::optional<double> meetingOnset;
    ASSERT_TRUE(pumpUntil([&] { return (meetingOnset = played.onset(0.01)).has_value(); }));
    // The stamps of the played audio may run a little ahead of the clock: the consultant starts
    // only once both have passed the six seconds the echo is measured over.
    ASSERT_TRUE(pumpUntil(
        [&] { return played.end() >= *meetingOnset + 6 && clock.now() > *meetingOnset + 6; }));
    const double consultantStart = clock.now();
    double consultantEnd = 0;
    {
        test::ClipPlayer consultant(consultantFile, "consultant", "mic_sink");
        ASSERT_TRUE(pumpUntil([&] { return consultant.finished(); }));
        consultantEnd = clock.now();
    }
    ASSERT_TRUE(pumpUntil([&] { return meetingPlayer.finished(); }));
    // Then the consultant alone, through the same path, for the comparison.
    const double aloneStart = clock.now();
    double aloneEnd = 0;
    {
        test::ClipPlayer alone(consultantFile, "consultant", "mic_sink");
        ASSERT_TRUE(pumpUntil([&] { return alone.finished(); }));
        aloneEnd = clock.now();
    }
    ASSERT_TRUE(pumpUntil([&] { return heard.end() >= aloneEnd + 0.5; }));
    microphone->close();
    meeting->stop();
    connection->unloadModule(loopback);
    EXPECT_FALSE(stage.failed());

    // The echo alone, after two seconds of convergence.
    const double from = *meetingOnset + 2;
    const double to = *meetingOnset + 6;
    ASSERT_LT(to, consultantStart);
    const double rawLevel = decibels(raw.power(from, to));
    const double heardLevel = decibels(heard.power(from, to));
    std::printf("meeting echo on the microphone: %.1f dBFS raw, %.1f dBFS cancelled (%.1f dB); "
                "%.1f ms after the meeting audio\n",
        rawLevel, heardLevel, heardLevel - rawLevel,
        echoLag(played.samples(from - 1, to), raw.samples(from - 1, to)) * 1'000);
    EXPECT_GT(rawLevel, -40) << "the loopback carried no echo";
    EXPECT_LE(heardLevel - rawLevel, -20);
    // What the meeting said alone is heard on the raw microphone, not on the cancelled one. What
    // the recogniser makes of the faint remainder is not the meeting's words, so only those count.
    const std::string echoRaw = transcribe(raw.samples(*meetingOnset, consultantStart));
    const std::string echoHeard = transcribe(heard.samples(*meetingOnset, consultantStart));
    std::printf(
        "the meeting alone, raw: \"%s\"; cancelled: \"%s\"\n", echoRaw.c_str(), echoHeard.c_str());
    EXPECT_GE(wordCount(echoRaw), 5u);
    EXPECT_LT(test::wordsInCommon(echoRaw, echoHeard) * 2, wordCount(echoRaw)) << echoHeard;

    // The consultant, over the meeting: understood within five points of the consultant alone
    // through the same path, or of the raw microphone, whichever is looser. One word is about a
    // point and a half and the live server's timing moves a word or two between runs, so a
    // tighter bound would judge that luck rather than the canceller.
    const ErrorRate alone
        = meanErrorRate(consultantSaid, heard.samples(aloneStart, aloneEnd + 0.5));
    const ErrorRate over
        = meanErrorRate(consultantSaid, heard.samples(consultantStart, consultantEnd + 0.5));
    const ErrorRate overRaw
        = meanErrorRate(consultantSaid, raw.samples(consultantStart, consultantEnd + 0.5));
    std::printf("consultant word error rate: %.1f %% alone (%s), %.1f %% over the cancelled "
                "meeting (%s), %.1f %% over the raw one (%s)\nalone: %s\nover the meeting: %s\n",
        alone.mean * 100, alone.readings.c_str(), over.mean * 100, over.readings.c_str(),
        overRaw.mean * 100, overRaw.readings.c_str(), alone.heard.c_str(), over.heard.c_str());
    EXPECT_LE(over.mean, std::max(overRaw.mean, alone.mean) + 0.05) << over.heard;
}

} // namespace
} // namespace norvail
