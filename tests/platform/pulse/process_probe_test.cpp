#include "platform/pulse/playing_applications.h"
#include "platform/pulse/process_probe.h"

#include "tests/support/manual_executor.h"
#include "tests/support/temporary_folder.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <future>
#include <thread>

namespace norvail {
namespace {

// A stand-in for /proc: the boot time and, per process, its stat line and executable.
class FakeProc {
public:
    explicit FakeProc(double boot)
    {
        std::ofstream(m_folder.path() / "stat") << "cpu  1 2 3\nbtime " << boot << "\n";
    }
    void add(std::int32_t pid, const std::string& name, char state, unsigned long long startTicks,
        const std::string& executable)
    {
        const auto folder = m_folder.path() / std::to_string(pid);
        std::filesystem::create_directories(folder);
        std::ofstream(folder / "stat")
            << pid << " (" << name << ") " << state
            << " 1 1 1 0 -1 4194304 0 0 0 0 0 0 0 0 20 0 1 0 " << startTicks << " 0 0\n";
        if (!executable.empty())
            std::filesystem::create_symlink(executable, folder / "exe");
    }
    [[nodiscard]] const std::filesystem::path& path() const { return m_folder.path(); }

private:
    test::TemporaryFolder m_folder;
};

TEST(ProcessFacts, ReadsStateStartTimeAndExecutableEvenFromAnAwkwardName)
{
    const double ticks = static_cast<double>(::sysconf(_SC_CLK_TCK));
    FakeProc proc(1'700'000'000);
    proc.add(10, "we) ird (name", 'S', 250 * static_cast<unsigned long long>(ticks),
        "/usr/lib/meet/meet");
    proc.add(11, "gone", 'Z', 0, "");
    proc.add(13, "call\n) S 1 (\n", 'S', 250 * static_cast<unsigned long long>(ticks),
        "/usr/lib/meet/meet");
    for (const std::int32_t pid : { 10, 13 }) {
        SCOPED_TRACE(pid);
        const std::optional<ProcessFacts> meet = readProcess(pid, proc.path());
        ASSERT_TRUE(meet);
        EXPECT_EQ(meet->executable, "/usr/lib/meet/meet");
        EXPECT_FALSE(meet->zombie);
        ASSERT_TRUE(meet->startTime);
        EXPECT_DOUBLE_EQ(*meet->startTime, 1'700'000'250.0 - unixEpochOffset);
    }
    const std::optional<ProcessFacts> zombie = readProcess(11, proc.path());
    ASSERT_TRUE(zombie);
    EXPECT_TRUE(zombie->zombie);
    EXPECT_EQ(zombie->executable, "");
    EXPECT_EQ(readProcess(12, proc.path()), std::nullopt);
    EXPECT_EQ(readProcess(0, proc.path()), std::nullopt);
}

TEST(ProcessFacts, PlayingApplicationsAreGroupedByProcessWithoutOurOwn)
{
    FakeProc proc(1'700'000'000);
    proc.add(20, "meet", 'S', 100, "/usr/lib/meet/meet");
    proc.add(30, "paplay", 'Z', 100, "");
    const auto input = [](std::uint32_t index, std::optional<std::int32_t> pid, std::string name) {
        SinkInputFacts facts;
        facts.index = index;
        facts.processID = pid;
        facts.applicationName = std::move(name);
        return facts;
    };
    const std::vector<PlayingApplication> list = playingApplications(
        {
            input(1, 20, "Meet (ringing)"),
            input(4, 20, "Meet"),
            input(2, 30, ""),
            input(3, std::nullopt, "Anonymous"),
            input(5, 99, "Norvail"),
        },
        /*ownProcessID=*/99, proc.path());
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].processID, 30);
    EXPECT_EQ(list[0].name, ""); // no stream name, no readable executable
    EXPECT_TRUE(list[0].terminated);
    EXPECT_EQ(list[1].processID, 20);
    EXPECT_EQ(list[1].name, "Meet");
    EXPECT_EQ(list[1].executable, "/usr/lib/meet/meet");
    EXPECT_EQ(list[1].streams, 2);
    EXPECT_FALSE(list[1].terminated);
}

TEST(SystemProcessProbe, KnowsOurOwnProcessAndRefusesItsIdentity)
{
    test::ManualExecutor main;
    SystemProcessProbe probe(main);
    EXPECT_EQ(probe.ownProcessID(), ::getpid());
    EXPECT_TRUE(probe.isRunning(::getpid()));
    EXPECT_EQ(probe.identity(::getpid()), std::nullopt);
    const std::optional<ProcessFacts> own = readProcess(::getpid());
    ASSERT_TRUE(own && own->startTime);
    EXPECT_EQ(own->executable, std::filesystem::read_symlink("/proc/self/exe").string());
}

// A child that sleeps until it is killed; reaped by the destructor. It also ends with the test
// process, so a test that dies never leaves it holding the test runner's output open.
struct Child {
    pid_t pid = ::fork();
    Child()
    {
        if (pid == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            ::pause();
            ::_exit(0);
        }
    }
    ~Child()
    {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
};

TEST(SystemProcessProbe, WatchesAChildUntilItExitsAndRefusesItAsAZombie)
{
    test::ManualExecutor main;
    SystemProcessProbe probe(main);
    Child child;
    ASSERT_GT(child.pid, 0);
    const std::optional<AudioApplicationSelection> identity = probe.identity(child.pid);
    ASSERT_TRUE(identity);
    EXPECT_EQ(identity->executablePath, std::filesystem::read_symlink("/proc/self/exe").string());

    int exited = 0;
    auto watch = probe.watchExit(child.pid, [&exited] { ++exited; });
    ASSERT_NE(watch, nullptr);
    auto dropped = probe.watchExit(child.pid, [&exited] { exited += 100; });
    dropped.reset(); // a dropped watch never reports
    ::kill(child.pid, SIGKILL);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (exited == 0 && std::chrono::steady_clock::now() < deadline) {
        main.runAll();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(exited, 1);
    // Not yet reaped: a zombie, with no identity.
    EXPECT_EQ(probe.identity(child.pid), std::nullopt);
}

// A process may give itself any name, line feeds included; it can still be chosen.
TEST(SystemProcessProbe, KnowsAProcessWhoseNameHoldsALineFeed)
{
    test::ManualExecutor main;
    SystemProcessProbe probe(main);
    // A child takes the name of the thread that forks it.
    char before[17] = {};
    ASSERT_EQ(::prctl(PR_GET_NAME, before), 0);
    ASSERT_EQ(::prctl(PR_SET_NAME, "meet\n) Z 1 ("), 0);
    Child child;
    ASSERT_EQ(::prctl(PR_SET_NAME, before), 0);
    ASSERT_GT(child.pid, 0);
    const std::optional<ProcessFacts> facts = readProcess(child.pid);
    ASSERT_TRUE(facts && facts->startTime);
    EXPECT_FALSE(facts->zombie);
    const std::optional<AudioApplicationSelection> identity = probe.identity(child.pid);
    ASSERT_TRUE(identity);
    EXPECT_EQ(identity->launchDate, *facts->startTime);
}

TEST(SystemProcessProbe, AWatchWithoutAWakeDescriptorStillEndsWhenDropped)
{
    test::ManualExecutor main;
    SystemProcessProbe probe(main);
    Child child;
    ASSERT_GT(child.pid, 0);
    // A first watch made while descriptors are plenty: the undefined-behaviour sanitizer checks
    // a watch's type once and keeps the answer, and that first check needs descriptors of its own.
    probe.watchExit(child.pid, [] {}).reset();

    // Leave exactly one descriptor free: the process descriptor takes it and the wake
    // descriptor cannot be made.
    const int lowestFree = ::dup(0);
    ASSERT_GE(lowestFree, 0);
    ::close(lowestFree);
    rlimit limit {};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
    const rlimit narrowed { static_cast<rlim_t>(lowestFree + 1), limit.rlim_max };
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &narrowed), 0);
    int exited = 0;
    auto watch = probe.watchExit(child.pid, [&exited] { ++exited; });
    const int spare = ::dup(0);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &limit), 0);
    ASSERT_NE(watch, nullptr);
    ASSERT_LT(spare, 0); // no descriptor was left for the wake descriptor either

    auto dropped = std::async(std::launch::async, [&watch] { watch.reset(); });
    const bool ended = dropped.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    if (!ended)
        ::kill(child.pid, SIGKILL); // lets the stuck watch return, so the test can end
    dropped.wait();
    EXPECT_TRUE(ended);
    main.runAll();
    EXPECT_EQ(exited, 0);
}

} // namespace
} // namespace norvail
