/*
 * Implements the helpers for sound-server tests. shell runs a command through popen and eventually
 * polls a condition with 10 ms sleeps. lastListed parses pactl listings, which lets sourceOutput
 * and TonePlayer::waitForStream find stream indices by media name or process id. killSourceOutput
 * ends a record stream over the connection, TonePlayer spawns and reaps the player process,
 * TestMainExecutor queues jobs for the test's own thread, and toneEnergy measures one frequency
 * with a Goertzel filter.
 */
#include "pulse_test_support.h"

#include "platform/pulse/pulse_connection.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <numbers>
#include <pulse/introspect.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace norvail::test {

std::string shell(const std::string& command)
{
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        ADD_FAILURE() << "could not run " << command;
        return output;
    }
    char buffer[4096];
    std::size_t read = 0;
    // Reading to the end before pclose collects the whole output and keeps the command from
    // stalling on a full pipe.
    while ((read = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        output.append(buffer, read);
    const int status = pclose(pipe);
    // A nonzero wait status fails the test, but whatever output was read is still returned.
    EXPECT_EQ(status, 0) << command << " failed";
    return output;
}

bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // The condition is checked before the deadline, so one that already holds returns true without
    // sleeping.
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds { 10 });
    }
    return true;
}

// Walks the blocks of a "pactl list" listing: each starts with `header` followed by the object's
// index; returns the index of the last block holding a line that contains `needle`.
static std::string lastListed(
    const std::string& listing, const std::string& header, const std::string& needle)
{
    std::string index;
    std::string current;
    std::size_t at = 0;
    while (at < listing.size()) {
        const std::size_t end = listing.find('\n', at);
        const std::string line
            = listing.substr(at, end == std::string::npos ? std::string::npos : end - at);
        // A last line without a newline is still taken whole, and the loop then ends.
        at = end == std::string::npos ? listing.size() : end + 1;
        // For example, "Sink Input #42" makes current "42"; a later line containing the needle
        // sets index to it. The last matching block in listing order wins, and a match before any
        // header yields an empty index.
        if (line.starts_with(header))
            current = line.substr(header.size());
        else if (line.find(needle) != std::string::npos)
            index = current;
    }
    return index;
}

std::string sourceOutput(const std::string& mediaName)
{
    return lastListed(shell("pactl list source-outputs"), "Source Output #",
        "media.name = \"" + mediaName + "\"");
}

void killSourceOutput(PulseConnection& connection, const std::string& index)
{
    // stoul throws on an empty index, so callers check sourceOutput's result first.
    const auto output = static_cast<std::uint32_t>(std::stoul(index));
    const bool done = connection.roundTrip([&](PulseConnection::Round& round) {
        return pa_context_kill_source_output(
            connection.context(), output,
            [](pa_context*, int, void* userdata) {
                // The kill callback gets &round as its userdata and finishes it; done is what
                // roundTrip reports.
                static_cast<PulseConnection::Round*>(userdata)->finish();
            },
            &round);
    });
    EXPECT_TRUE(done) << "could not end source output " << index;
}

TonePlayer::TonePlayer(double frequency, double seconds, double reopenEvery, std::string sink)
{
    std::vector<std::string> arguments { NORVAIL_TEST_PLAYER, std::to_string(frequency),
        std::to_string(seconds), std::to_string(reopenEvery) };
    // Without a sink, the player gets only three arguments and opens its stream on the server's
    // default sink.
    if (!sink.empty())
        arguments.push_back(sink);
    std::vector<char*> argv;
    // argv points into the strings held by arguments, which stay alive until posix_spawn returns.
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    if (posix_spawn(&m_pid, NORVAIL_TEST_PLAYER, nullptr, nullptr, argv.data(), environ) != 0) {
        ADD_FAILURE() << "could not start the test player";
        m_pid = -1;
    }
}

TonePlayer::~TonePlayer()
{
    // The guard keeps kill from ever receiving 0 or -1, which would signal a whole group of
    // processes rather than one.
    if (m_pid <= 0)
        return;
    kill(m_pid, SIGTERM);
    int status = 0;
    // Waiting reaps the child, so no zombie remains after the object goes.
    waitpid(m_pid, &status, 0);
}

std::string TonePlayer::waitForStream() const
{
    std::string index;
    const std::string pid = std::to_string(m_pid);
    // eventually's result is dropped: after 30 seconds with no match the empty index tells the
    // caller.
    eventually([&] {
        index = lastListed(shell("pactl list sink-inputs"), "Sink Input #",
            "application.process.id = \"" + pid + "\"");
        return !index.empty();
    });
    return index;
}

void TestMainExecutor::post(std::function<void()> job)
{
    {
        const std::lock_guard lock(m_mutex);
        m_jobs.push_back(std::move(job));
    }
    // The job is pushed under the lock, and waiters are notified after the lock is released.
    m_posted.notify_all();
}

void TestMainExecutor::postAfter(Duration delay, std::function<void()> job, CancelToken token)
{
    // Tests that need timers run them on real time through a helper thread.
    std::thread([this, delay, job = std::move(job), token]() mutable {
        std::this_thread::sleep_for(delay);
        if (!token.isCancelled())
            post(std::move(job));
    }).detach();
}

bool TestMainExecutor::runUntil(const std::function<bool()>& done, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        std::function<void()> job;
        {
            std::unique_lock lock(m_mutex);
            // Each wait lasts at most 10 ms, so done is rechecked even when no jobs come. The
            // predicate guards against spurious wakeups.
            if (!m_posted.wait_until(lock,
                    std::min(deadline,
                        std::chrono::steady_clock::now() + std::chrono::milliseconds { 10 }),
                    [&] { return !m_jobs.empty(); })) {
                if (std::chrono::steady_clock::now() >= deadline)
                    return done();
                continue;
            }
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        // The job runs outside the lock, so it may post further jobs without deadlocking.
        job();
    }
    return true;
}

void TestMainExecutor::drain(std::chrono::milliseconds period)
{
    // The condition never holds, so every job that arrives is run until the period passes.
    static_cast<void>(runUntil([] { return false; }, period));
}

std::size_t TestMainExecutor::pending()
{
    const std::lock_guard lock(m_mutex);
    return m_jobs.size();
}

double toneEnergy(
    const float* samples, std::size_t frames, unsigned channels, double rate, double frequency)
{
    // Goertzel filter over channel 0, normalised so a full-scale sine gives 1.
    if (frames == 0)
        return 0;
    // omega is the target's phase step per sample: 440 Hz at 44,100 Hz gives about 0.0627 radians.
    const double omega = 2 * std::numbers::pi * frequency / rate;
    const double coefficient = 2 * std::cos(omega);
    double previous = 0;
    double beforePrevious = 0;
    for (std::size_t i = 0; i < frames; ++i) {
        // The stride of `channels` reads channel 0 of each interleaved frame.
        const double current = samples[i * channels] + coefficient * previous - beforePrevious;
        beforePrevious = previous;
        previous = current;
    }
    const double power = previous * previous + beforePrevious * beforePrevious
        - coefficient * previous * beforePrevious;
    // For a sine of amplitude A over N frames, sqrt(power) is about A·N/2, so this gives back A,
    // and its square is 0.25 for A = 0.5. Clamping at 0 keeps rounding from taking the root of a
    // negative number.
    const double amplitude = 2 * std::sqrt(std::max(power, 0.0)) / static_cast<double>(frames);
    return amplitude * amplitude;
}

} // namespace norvail::test
