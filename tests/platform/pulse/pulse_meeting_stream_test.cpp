#include "platform/pulse/pulse_meeting_stream.h"

#include "platform/pulse/pulse_capture_sources.h"

#include "core/capture/event_mailbox.h"

#include "pool_reader.h"
#include "pulse_test_support.h"
#include "tests/support/fake_capture_ports.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <unistd.h>

using namespace norvail;
using namespace norvail::test;

namespace {

// What a stream reported, from the sound server's thread.
struct Reports {
    std::mutex mutex;
    std::vector<std::string> failures;
    std::atomic<int> inactive { 0 };
    std::atomic<int> active { 0 };

    MeetingStreamEvents events()
    {
        return {
            [this](std::string reason) {
                const std::lock_guard lock(mutex);
                failures.push_back(std::move(reason));
            },
            [this] { ++inactive; },
            [this] { ++active; },
            {},
        };
    }
    std::vector<std::string> failed()
    {
        const std::lock_guard lock(mutex);
        return failures;
    }
};

struct MeetingFixture {
    std::unique_ptr<PulseConnection> connection = PulseConnection::connect("Norvail test");
    FakeProcessProbe probe;
    PoolReader reader { Channel::meeting };
    PulseMeetingStreamFactory factory { *connection, probe, reader.clock() };
    Reports reports;

    MeetingFixture() { probe.ownPid = getpid(); }
    std::unique_ptr<MeetingStream> stream(std::optional<std::int32_t> processID,
        MeetingRouteChange routeChange = MeetingRouteChange::endsRun)
    {
        if (processID)
            probe.running.insert(*processID);
        return factory.makeStream({ processID, routeChange }, reader.pool(), reports.events());
    }
};

std::string startFailure(MeetingStream& stream)
{
    try {
        stream.start();
    } catch (const AudioCaptureError& error) {
        return error.what();
    }
    return "started";
}

} // namespace

TEST(PulseMeetingStream, HearsTheChosenProcessAloneWithSteadyPacketTimes)
{
    MeetingFixture f;
    TonePlayer meeting(440, 120);
    TonePlayer other(1000, 120);
    ASSERT_FALSE(meeting.waitForStream().empty());
    ASSERT_FALSE(other.waitForStream().empty());

    const auto stream = f.stream(meeting.pid());
    stream->start();
    // First audio of a null sink's monitor comes late; once the tone is heard, two seconds of
    // steady playback follow.
    ASSERT_TRUE(f.reader.readUntil([&] { return f.reader.energy(440, 0.5) > 0.1; }));
    const std::size_t mark = f.reader.frames();
    ASSERT_TRUE(f.reader.readFrames(mark + 44'100 * 2));
    EXPECT_GT(f.reader.energySince(440, mark), 0.1);
    EXPECT_LT(f.reader.energySince(1000, mark), 0.001);
    // Packet times run on without a step the timeline would call a gap. A loaded machine can
    // stall the sound server for longer than the re-anchoring lead, which rightly shows as a
    // gap; such a stretch is measured again, for up to a minute of playback: a steady fault
    // shows in every one.
    double step = f.reader.largestStep(/*settle=*/4);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds { 60 };
    while (step >= 0.002 && std::chrono::steady_clock::now() < deadline) {
        f.reader.forgetTimes();
        ASSERT_TRUE(f.reader.readFrames(f.reader.frames() + 44'100 * 3));
        step = f.reader.largestStep(/*settle=*/1);
    }
    EXPECT_LT(step, 0.002);
    EXPECT_EQ(f.reports.failed(), std::vector<std::string> {});
    EXPECT_EQ(f.reports.inactive.load(), 0);
    stream->stop();
    stream->stop();
}

TEST(PulseMeetingStream, AllOutputHearsEveryProcess)
{
    MeetingFixture f;
    TonePlayer meeting(440, 30);
    TonePlayer other(1000, 30);
    ASSERT_FALSE(meeting.waitForStream().empty());
    ASSERT_FALSE(other.waitForStream().empty());
    const auto stream = f.stream(std::nullopt);
    stream->start();
    EXPECT_TRUE(f.reader.readUntil(
        [&] { return f.reader.energy(440, 0.5) > 0.1 && f.reader.energy(1000, 0.5) > 0.1; }));
}

TEST(PulseMeetingStream, AllOutputFollowsTheDefaultOutputAsItChangesOrGoesAway)
{
    MeetingFixture f;
    const std::uint32_t headset
        = f.connection->loadModule("module-null-sink", "sink_name=headset", "test output");
    TonePlayer speakers(440, 120, 0, "ci_sink");
    TonePlayer headphones(1000, 120, 0, "headset");
    ASSERT_FALSE(speakers.waitForStream().empty());
    ASSERT_FALSE(headphones.waitForStream().empty());
    const auto stream = f.stream(std::nullopt);
    stream->start();
    ASSERT_TRUE(f.reader.readUntil([&] { return f.reader.energy(440, 0.25) > 0.1; }));
    std::size_t mark = f.reader.frames();
    ASSERT_TRUE(f.reader.readFrames(mark + 44'100));
    EXPECT_GT(f.reader.energySince(440, mark), 0.1);
    EXPECT_LT(f.reader.energySince(1000, mark), 0.001);

    // Headphones plugged in: their audio arrives and goes on. (The server moves the first tone's
    // stream along with the default; only the headphones' monitor holds the second tone.)
    shell("pactl set-default-sink headset");
    ASSERT_TRUE(f.reader.readUntil([&] { return f.reader.energy(1000, 0.25) > 0.1; }));
    mark = f.reader.frames();
    ASSERT_TRUE(f.reader.readFrames(mark + 44'100));
    EXPECT_GT(f.reader.energySince(1000, mark), 0.1);

    // Unplugged: the output the server falls back on is recorded (both other outputs play the
    // first tone, whichever it picks).
    TonePlayer feed(440, 120, 0, "mic_sink");
    ASSERT_FALSE(feed.waitForStream().empty());
    f.connection->unloadModule(headset);
    ASSERT_TRUE(f.reader.readUntil([&] { return f.reader.energy(440, 0.25) > 0.1; }));
    mark = f.reader.frames();
    ASSERT_TRUE(f.reader.readFrames(mark + 44'100));
    EXPECT_GT(f.reader.energySince(440, mark), 0.1);
    EXPECT_EQ(f.reports.failed(), std::vector<std::string> {});
    EXPECT_EQ(f.reports.inactive.load(), 0);
    shell("pactl set-default-sink ci_sink");
}

// A stream lost while its output stays is taken up again once; lost again, the run ends with
// the sound server's reason.
TEST(PulseMeetingStream, AllOutputLostTwiceWithoutAnOutputChangeEndsWithTheServersReason)
{
    MeetingFixture f;
    TonePlayer meeting(440, 120);
    ASSERT_FALSE(meeting.waitForStream().empty());
    const auto stream = f.stream(std::nullopt);
    stream->start();
    const std::string first = sourceOutput("Norvail meeting capture");
    ASSERT_FALSE(first.empty());
    ASSERT_TRUE(f.reader.readFrames(44'100));

    killSourceOutput(*f.connection, first);
    std::string second;
    ASSERT_TRUE(eventually([&] {
        second = sourceOutput("Norvail meeting capture");
        return !second.empty() && second != first;
    }));
    const std::size_t mark = f.reader.frames();
    ASSERT_TRUE(f.reader.readFrames(mark + 44'100));
    EXPECT_GT(f.reader.energySince(440, mark), 0.1);
    EXPECT_EQ(f.reports.failed(), std::vector<std::string> {});

    killSourceOutput(*f.connection, second);
    ASSERT_TRUE(eventually([&] { return !f.reports.failed().empty(); }));
    EXPECT_EQ(f.reports.failed(),
        std::vector<std::string> { "Meeting output stopped: Entity killed. Permission or source "
                                   "availability may have changed; start again after checking "
                                   "the selected source." });
}

TEST(PulseMeetingStream, RefusesOurOwnProcessAndProcessesWithoutPlayback)
{
    MeetingFixture f;
    try {
        static_cast<void>(f.factory.makeStream({ getpid() }, f.reader.pool(), f.reports.events()));
        ADD_FAILURE() << "our own process was accepted";
    } catch (const AudioCaptureError& error) {
        EXPECT_STREQ(error.what(), "Select a meeting process other than Norvail.");
    }

    TonePlayer other(1000, 30);
    ASSERT_FALSE(other.waitForStream().empty());
    // Running but silent, and not running at all: neither falls back to all output.
    const auto silent = f.stream(999'999);
    EXPECT_EQ(startFailure(*silent),
        "The selected process 999999 has no audio playback stream. Capture scope was not "
        "broadened.");
    const auto gone = f.factory.makeStream({ 888'888 }, f.reader.pool(), f.reports.events());
    EXPECT_EQ(startFailure(*gone),
        "The selected process 888888 has no audio playback stream. Capture scope was not "
        "broadened.");
    f.reader.read(0.3);
    EXPECT_EQ(f.reader.frames(), 0u);
}

TEST(PulseMeetingStream, FollowsAProcessThatClosesAndReopensItsStream)
{
    MeetingFixture f;
    TonePlayer meeting(440, 120, /*reopenEvery=*/1.5);
    ASSERT_FALSE(meeting.waitForStream().empty());
    const auto stream = f.stream(meeting.pid());
    stream->start();
    ASSERT_TRUE(f.reader.readUntil([&] { return f.reports.active.load() >= 1; }));
    EXPECT_GE(f.reports.inactive.load(), f.reports.active.load());
    // The earlier stream was let go before a later one was taken up: once the pool is emptied,
    // whatever arrives comes from a later stream, and it holds the tone.
    f.reader.take();
    const std::size_t mark = f.reader.frames();
    ASSERT_TRUE(f.reader.readFrames(mark + 44'100));
    EXPECT_GT(f.reader.strongestSince(440, mark, 0.25), 0.1);
    EXPECT_EQ(f.reports.failed(), std::vector<std::string> {});
}

TEST(PulseMeetingStream, RouteChangesEndAProcessRunUnlessIntakeClosed)
{
    const std::string routeChanged = "The system output route changed. Capture stopped; confirm "
                                     "the selected meeting source and start again.";
    {
        SCOPED_TRACE("the followed stream moves to another output");
        MeetingFixture f;
        TonePlayer meeting(440, 30);
        const std::string input = meeting.waitForStream();
        ASSERT_FALSE(input.empty());
        const auto stream = f.stream(meeting.pid());
        stream->start();
        shell("pactl move-sink-input " + input + " mic_sink");
        EXPECT_TRUE(eventually([&] { return !f.reports.failed().empty(); }));
        EXPECT_EQ(f.reports.failed(), std::vector<std::string> { routeChanged });
    }
    {
        SCOPED_TRACE("the default output changes");
        MeetingFixture f;
        TonePlayer meeting(440, 30);
        ASSERT_FALSE(meeting.waitForStream().empty());
        const auto stream = f.stream(meeting.pid());
        stream->start();
        shell("pactl set-default-sink mic_sink");
        EXPECT_TRUE(eventually([&] { return !f.reports.failed().empty(); }));
        EXPECT_EQ(f.reports.failed(), std::vector<std::string> { routeChanged });
        shell("pactl set-default-sink ci_sink");
    }
    {
        SCOPED_TRACE("the default output changes after intake closed");
        MeetingFixture f;
        TonePlayer meeting(440, 30);
        ASSERT_FALSE(meeting.waitForStream().empty());
        const auto stream = f.stream(meeting.pid());
        stream->start();
        f.reader.authority().closeIntake();
        // Subscribers hear a change in the order they subscribed: once this one has, the
        // stream has judged it.
        std::atomic<bool> seen { false };
        const PulseConnection::SubscriptionId watcher
            = f.connection->subscribe([&seen](const PulseChange& change) {
                  if (change.event == PulseEvent::defaultSinkChanged)
                      seen = true;
              });
        shell("pactl set-default-sink mic_sink");
        EXPECT_TRUE(eventually([&] { return seen.load(); }));
        f.connection->unsubscribe(watcher);
        EXPECT_EQ(f.reports.failed(), std::vector<std::string> {});
        shell("pactl set-default-sink ci_sink");
    }
}

// Headphones plugged in during a call with a chosen application: the server moves its playback to
// them, and the recording goes on there; so it does when the stream is moved by hand, and when
// the headphones go away again. Nothing but the application is recorded throughout.
TEST(PulseMeetingStream, AFollowedProcessIsRecordedOnWhicheverOutputThePlaybackMovesTo)
{
    MeetingFixture f;
    const std::uint32_t headset
        = f.connection->loadModule("module-null-sink", "sink_name=headset", "test output");
    TonePlayer meeting(440, 120);
    TonePlayer other(1000, 120, 0, "headset");
    const std::string input = meeting.waitForStream();
    ASSERT_FALSE(input.empty());
    ASSERT_FALSE(other.waitForStream().empty());
    const auto stream = f.stream(meeting.pid(), MeetingRouteChange::followed);
    stream->start();
    ASSERT_TRUE(f.reader.readUntil([&] { return f.reader.energy(440, 0.25) > 0.1; }));

    const auto heardOnlyTheMeeting = [&] {
        f.reader.take();
        // Once the tone is back, a second of it follows, and nothing of the other player.
        if (!f.reader.readUntil([&] { return f.reader.energy(440, 0.25) > 0.1; }))
            return false;
        const std::size_t mark = f.reader.frames();
        if (!f.reader.readFrames(mark + 44'100))
            return false;
        return f.reader.energySince(440, mark) > 0.1 && f.reader.energySince(1000, mark) < 0.001;
    };
    const auto outputOf = [&] {
        return shell("pactl list short sink-inputs | awk '$1 == " + input + " { print $2 }'");
    };
    const auto playsOn = [&](const std::string& sink) {
        return eventually([&] {
            return outputOf()
                == shell("pactl list short sinks | awk '$2 == \"" + sink + "\" { print $1 }'");
        });
    };
    {
        SCOPED_TRACE("the default output changes, and the server moves the playback");
        shell("pactl set-default-sink headset");
        ASSERT_TRUE(playsOn("headset"));
        EXPECT_TRUE(heardOnlyTheMeeting());
    }
    {
        SCOPED_TRACE("the playback is moved by hand");
        shell("pactl move-sink-input " + input + " mic_sink");
        ASSERT_TRUE(playsOn("mic_sink"));
        EXPECT_TRUE(heardOnlyTheMeeting());
        shell("pactl move-sink-input " + input + " headset");
        ASSERT_TRUE(playsOn("headset"));
        EXPECT_TRUE(heardOnlyTheMeeting());
    }
    {
        SCOPED_TRACE("the headphones go away; the server plays on another output");
        const std::string headphones = outputOf();
        f.connection->unloadModule(headset);
        ASSERT_TRUE(eventually([&] {
            const std::string now = outputOf();
            return !now.empty() && now != headphones;
        }));
        EXPECT_TRUE(heardOnlyTheMeeting());
    }
    EXPECT_EQ(f.reports.failed(), std::vector<std::string> {});
    EXPECT_EQ(f.reports.inactive.load(), 0);
    EXPECT_EQ(f.reports.active.load(), 0);
    stream->stop();
}

// A process stream that fails for good tells it in the words of the engine that recorded it. The
// server is made unreachable (every client's connection ends with the protocol module), so each
// engine needs a server of its own: a test of its own.
static std::vector<std::string> failuresWhenTheServerGoes(MeetingRouteChange routeChange)
{
    MeetingFixture f;
    TonePlayer meeting(440, 30);
    EXPECT_FALSE(meeting.waitForStream().empty());
    const auto stream = f.stream(meeting.pid(), routeChange);
    stream->start();
    EXPECT_TRUE(f.reader.readFrames(4'410));
    std::optional<std::uint32_t> protocol;
    for (const ModuleFacts& module : f.connection->modules())
        if (module.name == "module-native-protocol-unix")
            protocol = module.index;
    EXPECT_TRUE(protocol);
    if (protocol)
        f.connection->unloadModule(*protocol);
    EXPECT_TRUE(eventually([&] { return !f.reports.failed().empty(); }));
    stream->stop();
    return f.reports.failed();
}

TEST(PulseMeetingStream, AProcessEngineStreamLostNamesTheCapture)
{
    EXPECT_EQ(failuresWhenTheServerGoes(MeetingRouteChange::endsRun),
        std::vector<std::string> { "The meeting process's playback stream changed availability. "
                                   "Capture stopped; start again after checking the output "
                                   "route." });
}

TEST(PulseMeetingStream, AFollowedProcessStreamLostGivesTheServersReason)
{
    EXPECT_EQ(failuresWhenTheServerGoes(MeetingRouteChange::followed),
        std::vector<std::string> { "Meeting output stopped: Connection terminated. Permission or "
                                   "source availability may have changed; start again after "
                                   "checking the selected source." });
}

TEST(PulseMeetingStream, ACancelledRunStartsNothing)
{
    MeetingFixture f;
    TonePlayer meeting(440, 30);
    ASSERT_FALSE(meeting.waitForStream().empty());
    f.reader.authority().revoke();
    const auto stream = f.stream(meeting.pid());
    EXPECT_EQ(
        startFailure(*stream), "Capture was cancelled. Start a new capture explicitly to resume.");
}

// A source uses the connection it was made on for as long as it lives, also when its maker has
// let go of it (as after the server went away and came back).
TEST(PulseCaptureSources, ASourceKeepsTheConnectionItWasMadeOn)
{
    FakeProcessProbe probe;
    probe.ownPid = getpid();
    FakeContentPicker picker;
    SystemCaptureAccessGate gate;
    SystemMicrophoneAccess access;
    TestMainExecutor main;
    PoolReader reader { Channel::meeting };
    auto sources = std::make_unique<PulseCaptureSources>(
        PulseCaptureSources::Ports { probe, picker, gate, access, main, reader.clock() });
    const std::shared_ptr<AudioNativeSource> source = sources->makeMeetingSource(
        CaptureConfiguration(), reader.pool(), std::make_shared<AudioSourceSignals>());
    sources.reset();

    TonePlayer meeting(440, 30);
    ASSERT_FALSE(meeting.waitForStream().empty());
    bool started = false;
    std::optional<std::string> failure;
    source->start([&](std::optional<AudioCaptureError> error) {
        started = true;
        if (error)
            failure = error->what();
    });
    ASSERT_TRUE(started);
    EXPECT_EQ(failure, std::nullopt);
    EXPECT_TRUE(reader.readUntil([&] { return reader.energy(440, 0.5) > 0.1; }));
    bool stopped = false;
    source->stop([&stopped] { stopped = true; });
    EXPECT_TRUE(stopped);
}
