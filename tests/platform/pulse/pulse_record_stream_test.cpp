/*
 * Exercises PulseRecordStream against a live sound server: each test attaches a Collector as the
 * stream's PulseStreamHandler, drives the server with TonePlayer processes or pactl, and then
 * inspects what arrived under the main-loop lock. The Collector copies float samples into a buffer
 * sized up front and counts fragments, holes and moves, keeping the last failure code in an
 * atomic. monitorOptions builds the shared stereo 44.1 kHz options on ci_sink's monitor,
 * optionally narrowed to one sink input. The tests cover per-process monitoring, loss of the
 * followed stream, a missing device and a stream that starts corked.
 */
#include "platform/pulse/pulse_record_stream.h"

#include "pulse_test_support.h"

#include <gtest/gtest.h>
#include <pulse/def.h>

#include <atomic>
#include <cstring>

using namespace norvail;
using namespace norvail::test;

namespace {

// Keeps what a stream delivers in memory reserved up front; reads happen under the main-loop
// lock, which the test takes before it looks.
class Collector final : public PulseStreamHandler {
public:
    // Room for 20 seconds at 48 kHz is reserved, so fragment never allocates: for stereo that is
    // 1,920,000 floats, which lasts about 21.8 seconds at the 44.1 kHz these tests use.
    explicit Collector(unsigned channels)
        : m_channels(channels)
        , m_samples(48'000 * 20 * channels)
    {
    }
    void fragment(const void* data, std::size_t bytes, std::optional<double>) noexcept override
    {
        // The count is in floats and clamped to the remaining room; once the buffer is full, later
        // fragments copy nothing but are still counted. For example, 3,528 bytes become 882
        // floats, or 441 stereo frames.
        const std::size_t count = std::min(bytes / sizeof(float), m_samples.size() - m_used);
        std::memcpy(m_samples.data() + m_used, data, count * sizeof(float));
        m_used += count;
        ++m_fragments;
    }
    void hole() noexcept override { ++m_holes; }
    // The failure code is atomic because failure() reads it without the main-loop lock, unlike the
    // other readers.
    void failed(int error) noexcept override { m_failure.store(error); }
    void moved() noexcept override { ++m_moves; }

    std::size_t frames(PulseConnection& connection)
    {
        // Holding the main-loop lock keeps fragment from changing m_used while it is read;
        // dividing by the channel count gives whole frames.
        PulseLock lock(connection.mainloop());
        return m_used / m_channels;
    }
    // Energy of `frequency` over the last `seconds` of what arrived.
    double energy(PulseConnection& connection, double frequency, double rate, double seconds)
    {
        PulseLock lock(connection.mainloop());
        const std::size_t frames = m_used / m_channels;
        // The window is clamped to what arrived: half a second at 44,100 Hz asks for 22,050
        // frames, or fewer if less came, and it ends at the newest frame.
        const auto window = std::min(frames, static_cast<std::size_t>(seconds * rate));
        return toneEnergy(
            m_samples.data() + (frames - window) * m_channels, window, m_channels, rate, frequency);
    }
    // Energy of `frequency` from frame `first` on.
    double energySince(
        PulseConnection& connection, double frequency, double rate, std::size_t first)
    {
        PulseLock lock(connection.mainloop());
        const std::size_t frames = m_used / m_channels;
        // A mark beyond what arrived becomes an empty range, for which toneEnergy returns 0.
        first = std::min(first, frames);
        return toneEnergy(
            m_samples.data() + first * m_channels, frames - first, m_channels, rate, frequency);
    }
    int failure() const { return m_failure.load(); }
    int moves(PulseConnection& connection)
    {
        PulseLock lock(connection.mainloop());
        return m_moves;
    }

private:
    unsigned m_channels;
    std::vector<float> m_samples;
    std::size_t m_used = 0;
    int m_fragments = 0;
    int m_holes = 0;
    int m_moves = 0;
    std::atomic<int> m_failure { 0 };
};

// With no sink input the stream records the whole sink's monitor; with one it is narrowed to that
// input. The stream is also opened with dontMove set.
PulseRecordOptions monitorOptions(std::optional<std::uint32_t> sinkInput)
{
    PulseRecordOptions options;
    options.streamName = "Norvail test capture";
    options.rate = 44'100;
    options.channels = 2;
    options.device = "ci_sink.monitor";
    options.monitorOfSinkInput = sinkInput;
    options.dontMove = true;
    return options;
}

} // namespace

TEST(PulseRecordStream, ASinkInputMonitorHearsOnlyThatProcess)
{
    const auto connection = PulseConnection::connect("Norvail test");
    TonePlayer meeting(440, 120);
    TonePlayer other(1000, 120);
    const std::string meetingStream = meeting.waitForStream();
    ASSERT_FALSE(meetingStream.empty());
    ASSERT_FALSE(other.waitForStream().empty());

    Collector onlyMeeting(2);
    PulseRecordStream perProcess(*connection, onlyMeeting);
    // waitForStream returns the sink input index as decimal text. The two strings label the open's
    // steps in any PulseError it throws.
    perProcess.open(
        monitorOptions(static_cast<std::uint32_t>(std::stoul(meetingStream))), "new", "connect");
    Collector everything(2);
    PulseRecordStream allOutput(*connection, everything);
    allOutput.open(monitorOptions(std::nullopt), "new", "connect");
    EXPECT_EQ(allOutput.deviceName(), "ci_sink.monitor");

    // The first audio of a null sink's monitor takes a while: wait until both tones are heard,
    // then hear a second more of the one process alone.
    const auto heard = [&](Collector& collector, double frequency) {
        // toneEnergy gives about 0.25 for the players' amplitude-0.5 sine, so 0.1 means the tone
        // is clearly present in the last 22,050 frames.
        return collector.energy(*connection, frequency, 44'100, 0.5) > 0.1;
    };
    ASSERT_TRUE(eventually(
        [&] {
            return heard(onlyMeeting, 440) && heard(everything, 440) && heard(everything, 1000);
        },
        std::chrono::seconds { 60 }));
    // Waiting for 44,100 more frames after the mark gives one second heard only after both tones
    // were established. energySince then measures just that second: 440 Hz must be present, and
    // 1,000 Hz from the other process must be almost absent.
    const std::size_t mark = onlyMeeting.frames(*connection);
    ASSERT_TRUE(eventually([&] { return onlyMeeting.frames(*connection) > mark + 44'100; }));
    EXPECT_GT(onlyMeeting.energySince(*connection, 440, 44'100, mark), 0.1);
    EXPECT_LT(onlyMeeting.energySince(*connection, 1000, 44'100, mark), 0.001);
    EXPECT_EQ(onlyMeeting.failure(), 0);

    // After close, deviceName is back to empty, as the checks below require.
    perProcess.close();
    allOutput.close();
    EXPECT_FALSE(perProcess.isOpen());
    EXPECT_EQ(perProcess.deviceName(), "");
}

TEST(PulseRecordStream, LosingTheFollowedStreamFailsTheCapture)
{
    const auto connection = PulseConnection::connect("Norvail test");
    auto meeting = std::make_unique<TonePlayer>(440, 20);
    const std::string stream = meeting->waitForStream();
    ASSERT_FALSE(stream.empty());
    Collector collector(2);
    PulseRecordStream capture(*connection, collector);
    capture.open(monitorOptions(static_cast<std::uint32_t>(std::stoul(stream))), "new", "connect");

    // Destroying the TonePlayer sends SIGTERM to the player and reaps it, so the sink input the
    // capture follows goes away.
    meeting.reset();
    EXPECT_TRUE(eventually([&] { return collector.failure() != 0; }));
    EXPECT_EQ(collector.failure(), PA_ERR_KILLED);
}

TEST(PulseRecordStream, AMissingDeviceIsAConnectFailure)
{
    const auto connection = PulseConnection::connect("Norvail test");
    Collector collector(2);
    PulseRecordStream capture(*connection, collector);
    PulseRecordOptions options = monitorOptions(std::nullopt);
    options.device = "no_such_source";
    try {
        // The missing device fails at the second, connecting step, so the error carries that label
        // rather than the first one, and the stream stays closed.
        capture.open(options, "set the selected microphone format", "bind the selected microphone");
        ADD_FAILURE() << "opened a missing device";
    } catch (const PulseError& error) {
        EXPECT_EQ(error.operation(), "bind the selected microphone");
        EXPECT_EQ(error.code(), PA_ERR_NOENTITY);
    }
    EXPECT_FALSE(capture.isOpen());
}

TEST(PulseRecordStream, ACorkedStreamDeliversOnlyOnceUncorked)
{
    const auto connection = PulseConnection::connect("Norvail test");
    TonePlayer feed(440, 120, 0, "mic_sink");
    Collector collector(2);
    PulseRecordStream capture(*connection, collector);
    PulseRecordOptions options = monitorOptions(std::nullopt);
    options.device = "ci_mic";
    // A corked stream is connected but delivers nothing until cork(false) is called.
    options.startCorked = true;
    capture.open(options, "new", "connect");
    // An uncorked stream on the same input, opened after it, hears half a second meanwhile.
    Collector witness(2);
    PulseRecordStream running(*connection, witness);
    options.startCorked = false;
    running.open(options, "new", "connect");
    // 22,050 frames is half a second at 44,100 Hz on the uncorked witness, which proves the input
    // was live while the corked stream stayed silent.
    EXPECT_TRUE(eventually([&] { return witness.frames(*connection) > 22'050; }));
    EXPECT_EQ(collector.frames(*connection), 0u);
    capture.cork(false, "start the selected microphone");
    // 4,410 frames is a tenth of a second after uncorking.
    EXPECT_TRUE(eventually([&] { return collector.frames(*connection) > 4'410; }));
    EXPECT_EQ(capture.deviceName(), "ci_mic");
}
