#pragma once

#include "core/capture/ports.h"
#include "core/concurrency/executor.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

// Running processes as /proc, signals and process file descriptors tell them.
namespace norvail {

// One process as /proc describes it.
struct ProcessFacts {
    std::int32_t processID = 0;
    std::string executable; // the real path of /proc/<pid>/exe; empty when unreadable
    std::optional<Date> startTime; // when the process started
    bool zombie = false; // ended, not yet reaped
    friend bool operator==(const ProcessFacts&, const ProcessFacts&) = default;
};

// Reads one process from `proc` (normally "/proc"); nothing when it does not exist.
[[nodiscard]] std::optional<ProcessFacts> readProcess(
    std::int32_t processID, const std::filesystem::path& proc = "/proc");

// The user id owning process `processID` in `proc`; nothing when it does not exist.
[[nodiscard]] std::optional<std::uint32_t> processOwner(
    std::int32_t processID, const std::filesystem::path& proc = "/proc");

class SystemProcessProbe final : public ProcessProbe {
public:
    // Exit handlers are posted to `main`, which must outlive every watch.
    explicit SystemProcessProbe(Executor& main)
        : m_main(main)
    {
    }

    [[nodiscard]] std::int32_t ownProcessID() override;
    [[nodiscard]] bool isRunning(std::int32_t processID) override;
    [[nodiscard]] std::optional<AudioApplicationSelection> identity(
        std::int32_t processID) override;
    // Watches through a process file descriptor on a thread of its own, which the watch ends.
    [[nodiscard]] std::unique_ptr<ProcessExitWatch> watchExit(
        std::int32_t processID, std::function<void()> exited) override;

private:
    Executor& m_main;
};

} // namespace norvail
