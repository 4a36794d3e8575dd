#pragma once

#include "core/concurrency/executor.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <thread>

// Helpers for tests that run against the private sound server of with-pulse.sh.
namespace norvail {
class PulseConnection;
}

namespace norvail::test {

// Runs a shell command (pactl and the like) and returns its standard output; fails the test
// when it exits with an error.
std::string shell(const std::string& command);

// Polls `done` every 10 ms until it holds or `limit` passed; true when it held.
bool eventually(const std::function<bool()>& done,
    std::chrono::milliseconds limit = std::chrono::milliseconds { 30000 });

// The index of the newest record stream (source output) whose media name is `mediaName`, or
// nothing while the server lists none.
std::string sourceOutput(const std::string& mediaName);

// Ends the record stream `index` as the server does when its source goes away: the stream
// fails with "Entity killed".
void killSourceOutput(PulseConnection& connection, const std::string& index);

// A separate process playing a sine tone into the server, ended when the object goes.
class TonePlayer {
public:
    // `reopenEvery` > 0 closes the playback stream and opens a new one at that period.
    TonePlayer(double frequency, double seconds, double reopenEvery = 0, std::string sink = {});
    ~TonePlayer();
    TonePlayer(const TonePlayer&) = delete;
    TonePlayer& operator=(const TonePlayer&) = delete;
    [[nodiscard]] pid_t pid() const noexcept { return m_pid; }
    // The index of this process's newest playback stream, once the server lists one.
    [[nodiscard]] std::string waitForStream() const;

private:
    pid_t m_pid = -1;
};

// The main thread of a test: jobs posted to it run when the test calls `drain` or `runUntil`,
// on the test's own thread, like a GUI event loop.
class TestMainExecutor final : public Executor {
public:
    void post(std::function<void()> job) override;
    void postAfter(Duration delay, std::function<void()> job, CancelToken token) override;
    // Runs posted jobs until `done` holds or `limit` passed; true when it held.
    bool runUntil(const std::function<bool()>& done,
        std::chrono::milliseconds limit = std::chrono::milliseconds { 30000 });
    // Runs the jobs that arrive within `period`.
    void drain(std::chrono::milliseconds period);
    // How many posted jobs wait to run.
    [[nodiscard]] std::size_t pending();

private:
    std::mutex m_mutex;
    std::condition_variable m_posted;
    std::deque<std::function<void()>> m_jobs;
};

// Energy of `frequency` in interleaved float samples (channel 0), relative to full scale: about
// 0.25 for a sine of amplitude 0.5 at that frequency, near 0 for another frequency.
double toneEnergy(
    const float* samples, std::size_t frames, unsigned channels, double rate, double frequency);

} // namespace norvail::test
