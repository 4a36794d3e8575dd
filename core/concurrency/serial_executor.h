#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

// What an actor is here: one worker thread that runs posted jobs one at a time, in the order in
// which they were posted.
namespace norvail {

class SerialExecutor {
public:
    SerialExecutor();
    // Runs every job posted before it, then ends the worker. Blocks until the last job is done,
    // so an owner whose members the jobs use must destroy its executor first.
    ~SerialExecutor();
    SerialExecutor(const SerialExecutor&) = delete;
    SerialExecutor& operator=(const SerialExecutor&) = delete;

    // Queues `job` behind every earlier one and returns at once, without waiting for any job.
    // A job must not throw: an escaping exception ends the process, as it is a fault of ours.
    void post(std::function<void()> job);

private:
    void run() noexcept;

    std::mutex m_mutex;
    std::condition_variable m_posted;
    std::deque<std::function<void()>> m_jobs;
    bool m_stopping = false;
    std::thread m_worker; // last: starts once the members above exist
};

} // namespace norvail
