#include "app/controllers/async/qt_main_executor.h"
#include "app/controllers/live_call/system_capture_adapter.h"
#include "app/screens/live/pulse/pulse_call_devices.h"
#include "app/values/workspace_page.h"
#include "core/capture/audio_capture_adapter.h"
#include "core/capture/strand.h"
#include "platform/pulse/playing_applications.h"
#include "platform/pulse/process_probe.h"
#include "platform/pulse/pulse_capture_sources.h"
#include "platform/pulse/pulse_connection.h"
#include "platform/speech/composite_speech_engine.h"
#include "platform/speech/model_pack_engine.h"
#include "platform/speech/pocket_sphinx_engine.h"
#include "tests/app/controllers/live_call/live_call_harness.h"
#include "tests/platform/pulse/clip_player.h"
#include "tests/platform/speech/librivox_clips.h"
#include "tests/support/fake_capture_ports.h"
#include "tests/support/temporary_folder.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <set>
#include <sstream>
#include <unistd.h>

namespace norvail {
namespace {

// Runs the Qt event loop until `done` holds or `limit` passed.
bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds limit)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > limit.count())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    return true;
}

// Whether the line [start, end], in seconds into the audio, lies within one clip, give or take
// half a second.
bool withinAClip(double start, double end, const std::vector<test::LibrivoxClip>& clips)
{
    return std::ranges::any_of(clips, [&](const test::LibrivoxClip& clip) {
        return start > clip.start - 0.5 && end < clip.end + 0.5;
    });
}

// Where the clips lie on the host clock: the offset (host seconds less seconds into the audio)
// that places the most lines within a clip. Taken from every line rather than from the first: a
// first line whose opening words a starved decoder lost starts late and would shift all the
// others.
double clipOffset(const std::vector<CaptureEvent::Transcript>& lines,
    const std::vector<test::LibrivoxClip>& clips)
{
    // Each line lies within a clip for offsets just inside an interval that starts at its end
    // less the clip's end and half a second; those starts are the candidates.
    double best = 0;
    std::size_t mostPlaced = 0;
    for (const CaptureEvent::Transcript& candidate : lines) {
        for (const test::LibrivoxClip& clip : clips) {
            const double offset = candidate.endUptime - clip.end - 0.5 + 1e-6;
            const auto placed = static_cast<std::size_t>(
                std::ranges::count_if(lines, [&](const CaptureEvent::Transcript& line) {
                    return withinAClip(line.startUptime - offset, line.endUptime - offset, clips);
                }));
            if (placed > mostPlaced) {
                mostPlaced = placed;
                best = offset;
            }
        }
    }
    return best;
}

// The capture stack of the application over the private sound server: PocketSphinx and no model
// packs, the sound server's sources and a chooser that is never asked. The strand comes last, so
// that it is joined first: a start still preparing on it uses everything above.
struct RealCapture {
    QtMainExecutor main;
    SteadyCaptureClock clock;
    test::TemporaryFolder packs;
    CompositeSpeechEngine engine { std::make_shared<PocketSphinxEngine>(),
        std::make_shared<ModelPackEngine>(packs.path(), nullptr) };
    SystemMicrophoneAccess microphoneAccess;
    SystemCaptureAccessGate captureAccess;
    test::FakeContentPicker picker;
    SystemProcessProbe probe { main };
    PulseCaptureSources sources { { probe, picker, captureAccess, microphoneAccess, main, clock } };
    Strand strand;
};

// Read speech played by another process reaches the consumer on the Qt main thread as finalized
// transcript lines, in order, through the sound server, the process source and the adapter.
TEST(CaptureEndToEnd, APlayingApplicationsSpeechBecomesTranscriptLinesOnTheMainThread)
{
    int argc = 1;
    char name[] = "capture_end_to_end_test";
    char* argv[] = { name, nullptr };
    QCoreApplication application(argc, argv);

    // The joined clips after a lead of silence: the server's first data comes about 2 s after
    // the capture stream connects.
    constexpr double lead = 2.5;
    test::JoinedLibrivox audio = test::joinedLibrivox();
    audio.samples.insert(audio.samples.begin(), static_cast<std::size_t>(lead * 16'000), 0.0F);
    const char* work = std::getenv("NORVAIL_TEST_WORK");
    ASSERT_NE(work, nullptr) << "run under with-pulse.sh";
    const std::string file = std::string(work) + "/meeting.wav";
    test::writeWave(file, audio.samples);

    RealCapture real;
    auto& [main, clock, packs, engine, microphoneAccess, captureAccess, picker, probe, sources,
        strand]
        = real;
    AudioCaptureAdapter adapter({ main, strand, clock, engine, microphoneAccess, probe, sources });

    // The player is listed among the applications playing audio, by its own process.
    const std::unique_ptr<PulseConnection> connection = PulseConnection::connect("Norvail test");
    test::ClipPlayer player(file);
    ASSERT_GT(player.pid(), 0);
    std::vector<PlayingApplication> playing;
    ASSERT_TRUE(runUntil(
        [&] {
            playing = playingApplications(*connection, real.probe.ownProcessID());
            return !playing.empty();
        },
        std::chrono::seconds(30)));
    ASSERT_EQ(playing.size(), 1u);
    EXPECT_EQ(playing[0].processID, player.pid());
    EXPECT_EQ(playing[0].name, "meeting");
    // paplay is pacat under another name; the listing shows the real program.
    const std::string program = std::filesystem::path(playing[0].executable).filename();
    EXPECT_TRUE(program == "paplay" || program == "pacat") << program;
    EXPECT_FALSE(playing[0].terminated);

    CaptureConfiguration configuration;
    configuration.backend = CaptureBackend::process;
    configuration.processID = player.pid();
    configuration.microphone = false;
    configuration.fastSpeechResults = false;
    std::optional<AudioCaptureAdapter::StartResult> started;
    adapter.start(configuration,
        [&started](AudioCaptureAdapter::StartResult result) { started = std::move(result); });
    ASSERT_TRUE(runUntil([&] { return started.has_value(); }, std::chrono::seconds(60)));
    ASSERT_FALSE(started->error) << started->error->what();
    const double capturing = clock.now();

    std::vector<CaptureEvent> events;
    bool ended = false;
    bool offMainThread = false;
    std::function<void()> listen = [&] {
        started->stream->next([&](std::optional<CaptureEvent> event) {
            offMainThread |= QThread::currentThread() != application.thread();
            if (!event) {
                ended = true;
                return;
            }
            events.push_back(std::move(*event));
            listen();
        });
    };
    listen();

    // Stop once the player has played the whole file, its closing second of silence included;
    // losing its stream leaves the run going.
    ASSERT_TRUE(runUntil([&] { return ended || player.finished(); }, std::chrono::seconds(120)));
    ASSERT_FALSE(ended) << "the run ended early";
    adapter.stopAcquisition();
    bool stopped = false;
    adapter.stop(/*finalize=*/true, [&stopped] { stopped = true; });
    ASSERT_TRUE(runUntil([&] { return stopped && ended; }, std::chrono::seconds(60)));
    EXPECT_FALSE(offMainThread);

    std::vector<CaptureEvent::Transcript> lines;
    int gaps = 0;
    for (const CaptureEvent& event : events) {
        if (const auto* line = std::get_if<CaptureEvent::Transcript>(&event.value))
            lines.push_back(*line);
        if (const auto* failure = std::get_if<CaptureEvent::Failure>(&event.value))
            ADD_FAILURE() << failure->text;
        // A decoder that falls behind on a starved machine drops input, as a live call must,
        // and says so.
        gaps += std::holds_alternative<CaptureEvent::Gap>(event.value) ? 1 : 0;
    }
    ASSERT_FALSE(lines.empty());
    const double offset = clipOffset(lines, audio.clips);
    std::string reference;
    for (const test::LibrivoxClip& clip : audio.clips)
        reference += clip.transcript + " ";
    std::string heard;
    for (std::size_t index = 0; index < lines.size(); ++index) {
        const CaptureEvent::Transcript& line = lines[index];
        EXPECT_EQ(line.channel, Channel::meeting);
        if (index > 0) {
            EXPECT_GE(line.startUptime, lines[index - 1].endUptime - 0.05) << line.text;
        }
        // Every line lies within one clip at the same offset: none reaches across the pause
        // between two clips, or back across audio that was dropped.
        EXPECT_TRUE(withinAClip(line.startUptime - offset, line.endUptime - offset, audio.clips))
            << line.text << " at " << line.startUptime - offset << "–" << line.endUptime - offset;
        heard += line.text + " ";
    }
    const double errorRate = test::wordErrorRate(reference, heard);
    // The speech began after the lead of silence; on a starved machine the start can take
    // longer than that, and what played before it was never the call's to hear.
    const double late = capturing - (audio.clips.front().start + offset);
    std::printf("word error rate %.1f %%, %zu lines, %d gap notices, started %.2f s %s the "
                "speech: %s\n",
        errorRate * 100, lines.size(), gaps, std::abs(late), late > 0 ? "after" : "before",
        heard.c_str());
    EXPECT_FALSE(adapter.hasSession());
    // Accuracy is judged only on a run that heard all of the audio: with input dropped, or the
    // capture started after the speech, which words survive depends on how starved the machine
    // was, not on the pipeline.
    if (gaps > 0 || late > 0)
        return;
    EXPECT_GE(lines.size(), audio.clips.size() - 1);
    EXPECT_LE(errorRate, 0.40) << heard;
    EXPECT_NE(heard.find("amiable"), std::string::npos) << heard;
    EXPECT_NE(heard.find("respectable"), std::string::npos) << heard;
}

// The live call page offers the applications of our own user that play sound, by process, with
// what /proc says of each; never our own process.
TEST(CaptureEndToEnd, TheLiveCallListsTheApplicationsPlayingSound)
{
    const char* work = std::getenv("NORVAIL_TEST_WORK");
    ASSERT_NE(work, nullptr) << "run under with-pulse.sh";
    const std::string file = std::string(work) + "/tone.wav";
    std::vector<float> tone(16'000 * 10);
    for (std::size_t i = 0; i < tone.size(); ++i)
        tone[i] = 0.1F * static_cast<float>(std::sin(2 * 3.14159265358979 * 440 * i / 16'000.0));
    test::writeWave(file, tone);

    const std::unique_ptr<PulseConnection> connection = PulseConnection::connect("Norvail test");
    const std::unique_ptr<RunningApplications> applications = pulseRunningApplications(*connection);
    EXPECT_EQ(applications->ownProcessID(), static_cast<std::int32_t>(getpid()));
    EXPECT_TRUE(applications->list().empty());

    test::ClipPlayer player(file);
    ASSERT_GT(player.pid(), 0);
    std::vector<audiosources::RunningApplication> listed;
    ASSERT_TRUE(runUntil(
        [&] {
            listed = applications->list();
            return !listed.empty();
        },
        std::chrono::seconds(30)));
    ASSERT_EQ(listed.size(), 1u);
    const audiosources::RunningApplication& entry = listed[0];
    EXPECT_EQ(entry.processID, player.pid());
    EXPECT_EQ(entry.name, std::optional<std::string>("meeting"));
    const std::string program = std::filesystem::path(entry.executablePath).filename();
    EXPECT_TRUE(program == "paplay" || program == "pacat") << program;
    const std::optional<ProcessFacts> facts = readProcess(player.pid());
    ASSERT_TRUE(facts && facts->startTime);
    EXPECT_EQ(entry.launchDate, facts->startTime);
    EXPECT_FALSE(entry.terminated);
    // Choosing it records the process.
    const std::optional<AudioApplicationSelection> selection
        = audiosources::applicationSelection(entry);
    ASSERT_TRUE(selection);
    EXPECT_EQ(selection->processID, player.pid());

    // Another user's processes are not offered.
    const std::vector<PlayingApplication> playing
        = playingApplications(*connection, static_cast<std::int32_t>(getpid()));
    EXPECT_EQ(ownApplications(playing, static_cast<std::uint32_t>(getuid())).size(), 1u);
    EXPECT_TRUE(ownApplications(playing, static_cast<std::uint32_t>(getuid()) + 1).empty());
}

// A local-only call of the real controller, recording a playing process through the sound
// server, the capture library and the built-in speech model, saves what was said as meeting
// lines of the open opportunity and ends on the After the call page.
TEST(CaptureEndToEnd, ALocalOnlyCallSavesAPlayingApplicationsSpeechAsMeetingLines)
{
    int argc = 1;
    char name[] = "capture_end_to_end_test";
    char* argv[] = { name, nullptr };
    QCoreApplication application(argc, argv);

    // The first clip, said four times with a second of silence after each, after the server's
    // start-up delay. The player must be playing before the call can choose it, and on a
    // starved machine the call may start after the first saying: it hears a later one whole.
    constexpr double lead = 2.5;
    constexpr int sayings = 4;
    const test::JoinedLibrivox joined = test::joinedLibrivox();
    const test::LibrivoxClip clip = joined.clips.front();
    const auto clipBegin
        = joined.samples.begin() + static_cast<std::ptrdiff_t>(clip.start * 16'000);
    const auto clipEnd = joined.samples.begin() + static_cast<std::ptrdiff_t>(clip.end * 16'000);
    std::vector<float> samples(static_cast<std::size_t>(lead * 16'000), 0.0F);
    for (int saying = 0; saying < sayings; ++saying) {
        samples.insert(samples.end(), clipBegin, clipEnd);
        samples.insert(samples.end(), 16'000, 0.0F);
    }
    const char* work = std::getenv("NORVAIL_TEST_WORK");
    ASSERT_NE(work, nullptr) << "run under with-pulse.sh";
    const std::string file = std::string(work) + "/call.wav";
    test::writeWave(file, samples);

    // The clip's words of more than two letters that `text` holds.
    std::set<std::string> spoken;
    std::istringstream reference(clip.transcript);
    for (std::string word; reference >> word;)
        if (word.size() > 2)
            spoken.insert(word);
    const auto matched = [&spoken](const std::string& text) {
        std::set<std::string> found;
        std::istringstream said(text);
        for (std::string word; said >> word;)
            if (spoken.contains(word))
                found.insert(word);
        return found.size();
    };

    RealCapture real;
    test::LiveCallHarness harness;
    std::shared_ptr<SystemCaptureAdapter> adapter;
    harness.factory.makeAdapter = [&adapter, &real] {
        adapter = std::make_shared<SystemCaptureAdapter>(
            AudioCaptureAdapter::Ports { real.main, real.strand, real.clock, real.engine,
                real.microphoneAccess, real.probe, real.sources });
        return adapter;
    };
    // The controller reads the capture clock the lines are timed on.
    const auto pump = [&](const std::function<bool()>& done, std::chrono::seconds limit) {
        return runUntil(
            [&] {
                harness.fixture.captureClock().set(real.clock.now());
                harness.fixture.settle();
                return done();
            },
            limit);
    };

    test::ClipPlayer player(file);
    ASSERT_GT(player.pid(), 0);
    auto& live = harness.live();
    CaptureConfiguration configuration = live.configuration();
    configuration.backend = CaptureBackend::process;
    configuration.processID = player.pid();
    configuration.meeting = true;
    configuration.microphone = false;
    live.setConfiguration(configuration);
    live.setNoticeConfirmed(true);
    launch(live.start(harness.model()));
    ASSERT_TRUE(pump([&] { return live.running() || !live.engaged(); }, std::chrono::seconds(60)))
        << live.status();
    ASSERT_TRUE(live.running()) << live.status();

    // What was said so far, as saved meeting lines.
    const auto heard = [&harness] {
        std::string text;
        for (const Source& line : harness.lines(Channel::meeting))
            text += line.text + " ";
        return text;
    };
    // The call runs until it saved at least three of the clip's words (the decoder's accuracy is
    // the test above's concern), or the player played every saying.
    ASSERT_TRUE(pump([&] { return !live.running() || matched(heard()) >= 3 || player.finished(); },
        std::chrono::seconds(180)));
    ASSERT_TRUE(live.running()) << live.status();
    launch(live.end(RunEnding::finalize));
    ASSERT_TRUE(pump([&] { return !live.engaged(); }, std::chrono::seconds(30)));
    EXPECT_FALSE(adapter->hasSession());

    const std::string saved = heard();
    std::printf("heard: %s\n", saved.c_str());
    EXPECT_GE(matched(saved), 3u) << saved << " / " << clip.transcript;
    EXPECT_TRUE(harness.lines(Channel::microphone).empty());
    ASSERT_FALSE(harness.sessions().empty());
    EXPECT_TRUE(harness.sessions().back().endedAt.has_value());
    EXPECT_EQ(harness.model().page(), WorkspacePage::afterCall);
}

} // namespace
} // namespace norvail
