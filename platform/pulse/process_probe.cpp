#include "platform/pulse/process_probe.h"

#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <thread>

namespace norvail {

namespace {

// The boot time in Unix seconds, from the "btime" line of `proc`/stat.
std::optional<double> readBootTime(const std::filesystem::path& proc)
{
    std::ifstream in(proc / "stat");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("btime ", 0) == 0) {
            try {
                return std::stod(line.substr(6));
            } catch (const std::exception&) {
                return std::nullopt;
            }
        }
    }
    return std::nullopt;
}

// The boot time does not change while the system runs: the real /proc is read once.
std::optional<double> bootTime(const std::filesystem::path& proc)
{
    static const std::filesystem::path system = "/proc";
    if (proc != system)
        return readBootTime(proc);
    static const std::optional<double> boot = readBootTime(system);
    return boot;
}

// Far beyond a stat file: a name of at most 64 bytes and some fifty numbers.
constexpr std::size_t statLimit = 4096;

} // namespace

std::optional<ProcessFacts> readProcess(std::int32_t processID, const std::filesystem::path& proc)
{
    if (processID <= 0)
        return std::nullopt;
    const std::filesystem::path folder = proc / std::to_string(processID);
    // The whole file: the name is whatever the process chose, line feeds included.
    std::ifstream in(folder / "stat", std::ios::binary);
    std::string stat(statLimit, '\0');
    in.read(stat.data(), static_cast<std::streamsize>(stat.size()));
    stat.resize(static_cast<std::size_t>(in.gcount()));
    ProcessFacts facts;
    facts.processID = processID;
    // "pid (comm) state …": the name lies between the first "(" and the last ")" and may hold
    // spaces, parentheses and line feeds, so the fields are read after the last ")".
    const std::size_t open = stat.find('(');
    const std::size_t close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open)
        return std::nullopt;
    std::istringstream fields(stat.substr(close + 1));
    std::string state;
    fields >> state;
    facts.zombie = state == "Z" || state == "X";
    // The start time is field 22; after the state (field 3) come 18 more before it.
    std::string field;
    for (int skipped = 0; skipped < 18 && fields >> field; ++skipped) { }
    unsigned long long ticks = 0;
    const long perSecond = ::sysconf(_SC_CLK_TCK);
    if (fields >> ticks && perSecond > 0) {
        if (const std::optional<double> boot = bootTime(proc))
            facts.startTime = *boot + static_cast<double>(ticks) / static_cast<double>(perSecond)
                - unixEpochOffset;
    }
    std::error_code error;
    const std::filesystem::path executable = std::filesystem::read_symlink(folder / "exe", error);
    if (!error)
        facts.executable = executable.string();
    return facts;
}

std::optional<std::uint32_t> processOwner(std::int32_t processID, const std::filesystem::path& proc)
{
    if (processID <= 0)
        return std::nullopt;
    struct stat facts { };
    if (::stat((proc / std::to_string(processID)).c_str(), &facts) != 0)
        return std::nullopt;
    return static_cast<std::uint32_t>(facts.st_uid);
}

std::int32_t SystemProcessProbe::ownProcessID()
{
    return static_cast<std::int32_t>(::getpid());
}

bool SystemProcessProbe::isRunning(std::int32_t processID)
{
    if (processID <= 0)
        return false;
    return ::kill(processID, 0) == 0 || errno == EPERM;
}

std::optional<AudioApplicationSelection> SystemProcessProbe::identity(std::int32_t processID)
{
    if (processID <= 0 || processID == ownProcessID())
        return std::nullopt;
    const std::optional<ProcessFacts> facts = readProcess(processID);
    if (!facts || facts->zombie || facts->executable.empty() || !facts->startTime)
        return std::nullopt;
    return AudioApplicationSelection { processID, facts->executable, *facts->startTime };
}

namespace {

class PidfdExitWatch final : public ProcessExitWatch {
public:
    PidfdExitWatch(int pidfd, Executor& main, std::function<void()> exited)
        : m_pidfd(pidfd)
        , m_wake(::eventfd(0, EFD_CLOEXEC))
        , m_thread([this, &main, exited = std::move(exited)] {
            pollfd fds[2] = { { m_pidfd, POLLIN, 0 }, { m_wake, POLLIN, 0 } };
            // Without a wake descriptor the destructor cannot interrupt the wait: look for the
            // cancel now and then instead.
            const int timeout = m_wake >= 0 ? -1 : cancelCheckMilliseconds;
            for (;;) {
                const int ready = ::poll(fds, m_wake >= 0 ? 2 : 1, timeout);
                if (ready < 0 && errno == EINTR)
                    continue;
                if (ready == 0) {
                    if (m_cancelled->load())
                        return;
                    continue;
                }
                if (ready > 0 && (fds[0].revents & (POLLIN | POLLHUP)) != 0
                    && (m_wake < 0 || fds[1].revents == 0)) {
                    const auto cancelled = m_cancelled;
                    main.post([cancelled, exited] {
                        if (!cancelled->load())
                            exited();
                    });
                }
                return;
            }
        })
    {
    }
    ~PidfdExitWatch() override
    {
        m_cancelled->store(true);
        if (m_wake >= 0) {
            const std::uint64_t one = 1;
            static_cast<void>(::write(m_wake, &one, sizeof one));
        }
        m_thread.join();
        ::close(m_pidfd);
        if (m_wake >= 0)
            ::close(m_wake);
    }

private:
    static constexpr int cancelCheckMilliseconds = 50;

    int m_pidfd;
    int m_wake;
    std::shared_ptr<std::atomic<bool>> m_cancelled = std::make_shared<std::atomic<bool>>(false);
    std::thread m_thread;
};

} // namespace

std::unique_ptr<ProcessExitWatch> SystemProcessProbe::watchExit(
    std::int32_t processID, std::function<void()> exited)
{
    if (processID <= 0)
        return nullptr;
    const long pidfd = ::syscall(SYS_pidfd_open, processID, 0);
    if (pidfd < 0)
        return nullptr;
    return std::make_unique<PidfdExitWatch>(static_cast<int>(pidfd), m_main, std::move(exited));
}

} // namespace norvail
