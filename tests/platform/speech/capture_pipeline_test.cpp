/*
 * Drives AudioSessionWorker end to end, with fakes for the clock, microphone access, process probe
 * and strand, and real speech engines. Pipeline wires one capture authority, mailbox, signal set
 * and microphone packet pool around a fake clock that starts at 1000 host seconds, and a recorder
 * collects the events the mailbox delivers. The first test pushes joined LibriVox audio through
 * the pool in packets while stepping the manual strand, then stops with finalization and checks
 * transcript timing and accuracy. The second checks that a locale with no installed pack is
 * refused in prepare, before anything is captured.
 */
#include "core/capture/audio_session_worker.h"
#include "librivox_clips.h"
#include "platform/speech/composite_speech_engine.h"
#include "platform/speech/model_pack_engine.h"
#include "platform/speech/pocket_sphinx_engine.h"
#include "tests/support/capture_event_recorder.h"
#include "tests/support/fake_capture_ports.h"
#include "tests/support/fake_clock.h"
#include "tests/support/manual_executor.h"
#include "tests/support/temporary_folder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

namespace norvail {
namespace {

// Members are built in declaration order, so the authority has its clock, and the mailbox and pool
// have the authority, before the recorder takes the mailbox.
struct Pipeline {
    test::FakeCaptureClock clock { 1'000.0 };
    std::shared_ptr<AudioCaptureAuthority> authority
        = std::make_shared<AudioCaptureAuthority>(clock);
    std::shared_ptr<AudioEventMailbox> mailbox = std::make_shared<AudioEventMailbox>(authority);
    std::shared_ptr<AudioSourceSignals> signals = std::make_shared<AudioSourceSignals>();
    std::shared_ptr<AudioPacketPool> microphone
        = std::make_shared<AudioPacketPool>(Channel::microphone, authority);
    test::ManualExecutor strand;
    test::FakeMicrophoneAccess access;
    test::FakeProcessProbe probe;
    test::CaptureEventRecorder recorder { mailbox };
    // Refers into the recorder's list so tests can read the collected events directly.
    std::vector<CaptureEvent>& events = recorder.events;

    // Builds a worker over the shared pieces with the given engine and configuration. The fakes
    // and the strand it refers to live as long as the Pipeline.
    std::shared_ptr<AudioSessionWorker> worker(
        SpeechEngine& engine, const CaptureConfiguration& configuration)
    {
        return std::make_shared<AudioSessionWorker>(configuration, authority, microphone, nullptr,
            mailbox, signals, AudioSessionWorker::Ports { engine, access, probe, strand });
    }
};

// Meeting capture and fastSpeechResults are turned off, and the given locale is set.
CaptureConfiguration microphoneOnly(std::string locale)
{
    CaptureConfiguration configuration;
    configuration.meeting = false;
    configuration.localeIdentifier = std::move(locale);
    configuration.fastSpeechResults = false;
    return configuration;
}

// The joined LibriVox clips go through the microphone pool, the worker, the speech channel and
// PocketSphinx, and come back as transcript events in host seconds.
TEST(CapturePipeline, ReadSpeechBecomesTimedTranscriptLines)
{
    const test::JoinedLibrivox audio = test::joinedLibrivox();
    Pipeline pipeline;
    test::TemporaryFolder packs;
    CompositeSpeechEngine engine(std::make_shared<PocketSphinxEngine>(),
        std::make_shared<ModelPackEngine>(packs.path(), nullptr));
    const auto worker = pipeline.worker(engine, microphoneOnly("en-US"));
    // prepare, begin and sourcesDidStart are called in that order. begin is told to await source
    // startup, which sourcesDidStart then reports.
    worker->prepare();
    worker->begin(/*awaitingSourceStartup=*/true);
    worker->sourcesDidStart();

    // Half-second packets: the engine's queue holds all of them, so none is dropped however
    // slowly the decoder runs.
    constexpr std::uint32_t frames = 8'192;
    // 16 kHz mono float32, matching the joined samples, so each frame is 4 bytes.
    const PcmFormat format = makePcmFormat(PcmCommonFormat::float32, 16'000, 1, true);
    std::vector<float> samples(frames);
    // Each pass copies up to 8192 samples. The last packet is shorter, e.g. a remainder of 3000
    // samples gives a count of 3000.
    for (std::size_t offset = 0; offset < audio.samples.size(); offset += frames) {
        const auto count = static_cast<std::uint32_t>(
            std::min<std::size_t>(frames, audio.samples.size() - offset));
        std::copy_n(
            audio.samples.begin() + static_cast<std::ptrdiff_t>(offset), count, samples.begin());
        BufferList list;
        list.count = 1;
        // One channel whose byte size is count × 4 for float32 samples.
        list.buffers[0] = { 1, count * 4, samples.data() };
        // Host time of the packet's first sample is the 1000 s base plus the samples so far over
        // 16 kHz. For example, offset 8192 gives 1000.512 s, passed as both time arguments.
        const double start = 1'000.0 + static_cast<double>(offset) / 16'000;
        pipeline.microphone->copy(list, format, count, start, start);
        // The clock moves to the packet's end before the strand runs, so strand work sees the
        // audio as already arrived.
        pipeline.clock.set(start + count / 16'000.0);
        pipeline.strand.advance(std::chrono::milliseconds(10));
    }
    // Intake is closed before the worker is stopped with finalization.
    pipeline.authority->closeIntake();
    bool stopped = false;
    worker->stop(/*finalize=*/true, [&stopped] { stopped = true; });
    // Drains the strand every millisecond until the stop callback runs, giving up after 120000
    // tries.
    for (int wait = 0; !stopped && wait < 120'000; ++wait) {
        pipeline.strand.runAll();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(stopped);

    std::vector<CaptureEvent::Transcript> lines;
    // Transcripts are collected, and a gap or failure event anywhere fails the test.
    for (const CaptureEvent& event : pipeline.events) {
        if (const auto* line = std::get_if<CaptureEvent::Transcript>(&event.value)) {
            lines.push_back(*line);
        }
        EXPECT_FALSE(std::holds_alternative<CaptureEvent::Gap>(event.value));
        EXPECT_FALSE(std::holds_alternative<CaptureEvent::Failure>(event.value));
    }
    // There is one transcript line per clip, in order, so the index pairs each line with its clip.
    ASSERT_EQ(lines.size(), audio.clips.size());
    std::string reference;
    std::string heard;
    for (std::size_t index = 0; index < lines.size(); ++index) {
        const test::LibrivoxClip& clip = audio.clips[index];
        EXPECT_EQ(lines[index].channel, Channel::microphone);
        // Line times are in host seconds, so subtracting the 1000 s base puts them on the clip
        // timeline. Each edge must land within half a second.
        EXPECT_LT(std::abs(lines[index].startUptime - 1'000.0 - clip.start), 0.5)
            << lines[index].text;
        EXPECT_LT(std::abs(lines[index].endUptime - 1'000.0 - clip.end), 0.5) << lines[index].text;
        reference += clip.transcript + " ";
        heard += lines[index].text + " ";
    }
    // Up to 40 % word errors are allowed overall, but two distinctive words must be heard exactly.
    EXPECT_LE(test::wordErrorRate(reference, heard), 0.40) << heard;
    EXPECT_NE(heard.find("amiable"), std::string::npos);
    EXPECT_NE(heard.find("respectable"), std::string::npos);
    // The authority counted five microphone finals, one per clip.
    EXPECT_EQ(pipeline.authority->diagnostics().microphone.finals.load(), 5);
}

// A Spanish call with no Spanish model pack: the preparation refuses with the folder to fill,
// before any audio source could start.
TEST(CapturePipeline, SpanishWithoutAModelPackIsRefusedBeforeCapture)
{
    Pipeline pipeline;
    test::TemporaryFolder packs;
    CompositeSpeechEngine engine(std::make_shared<PocketSphinxEngine>(),
        std::make_shared<ModelPackEngine>(packs.path(), std::make_shared<VoskRuntime>(VoskApi {})));
    const auto worker = pipeline.worker(engine, microphoneOnly("es-MX"));
    try {
        worker->prepare();
        ADD_FAILURE() << "prepared";
    } catch (const AudioCaptureError& error) {
        // The Mexican locale is reported as es-ES, with the folder to fill and a trailing slash.
        EXPECT_EQ(std::string(error.what()),
            "Local speech assets for es-ES are not installed. Unpack a Vosk model for es-ES into "
                + (packs.path() / "es-ES").string()
                + "/ before starting; audio capture has not begun.");
    }
    // After the refusal the authority still accepts audio, no event was sent and the pool holds no
    // packet.
    EXPECT_TRUE(pipeline.authority->acceptsAudio());
    EXPECT_TRUE(pipeline.events.empty());
    EXPECT_EQ(pipeline.microphone->pending(), 0u);
}

} // namespace
} // namespace norvail
