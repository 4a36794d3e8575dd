#include "platform/sqlite/sqlite_database.h"
#include "platform/sqlite/sqlite_opportunity_repository.h"

#include "core/storage/opportunity_store.h"

#include "tests/support/fake_clock.h"
#include "tests/support/fake_store_command.h"
#include "tests/support/sample_state.h"
#include "tests/support/temporary_folder.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <random>
#include <sys/wait.h>
#include <unistd.h>

using namespace norvail;

// The child: applies notes one after another through a store on the real SQLite repository and
// reports on `reportPipe` the number of every command whose save was reported done. It runs
// until it is killed (or gives up after far more commands than any test waits for).
[[noreturn]] static void applyCommandsUntilKilled(const std::filesystem::path& file, int reportPipe)
{
    try {
        test::FakeWallClock clock;
        auto repository = std::make_shared<SqliteOpportunityRepository>(file, clock);
        OpportunityState initial = test::sampleStateWithSources(300);
        initial.id = "CRASH";
        repository->save(initial);
        BasicOpportunityStore<test::FakeCommand> store(initial, repository, test::applyFakeCommand);
        for (std::uint32_t done = 1; done <= 10'000; ++done) {
            (void)store.submit(test::addNote("note " + std::to_string(done))).get();
            if (::write(reportPipe, &done, sizeof done) != sizeof done)
                ::_exit(3);
        }
    } catch (...) {
        ::_exit(2);
    }
    ::_exit(0);
}

// Kills a writer at many points of its save cycle: right after the n-th reported save, the
// child is already encoding, writing or syncing the next one.
TEST(OpportunityStoreCrash, EveryReportedSaveSurvivesSIGKILLAndTheStoreStaysReadable)
{
    // The fixed seed fixes only how many reported saves each round waits for; where in the next
    // save the kill lands depends on scheduling and differs from run to run.
    std::mt19937 random(20'260'501);
    std::uniform_int_distribution<std::uint32_t> killAfter(1, 40);
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE(round);
        test::TemporaryFolder folder;
        const auto file = folder.path() / "opportunities.store";
        const std::uint32_t target = killAfter(random);

        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(fds[0]);
            applyCommandsUntilKilled(file, fds[1]);
        }
        ::close(fds[1]);
        std::uint32_t reported = 0;
        while (reported < target) {
            std::uint32_t value = 0;
            ASSERT_EQ(::read(fds[0], &value, sizeof value), static_cast<ssize_t>(sizeof value))
                << "the writer ended early";
            reported = value;
        }
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status));
        // The writer may have run ahead of our reading: the last report in the pipe is the last
        // save it saw complete before the kill.
        std::uint32_t value = 0;
        while (::read(fds[0], &value, sizeof value) == static_cast<ssize_t>(sizeof value))
            reported = value;
        ::close(fds[0]);

        test::FakeWallClock clock;
        SqliteOpportunityRepository repository(file, clock);
        repository.select("CRASH");
        const std::optional<OpportunityState> loaded = repository.load();
        ASSERT_TRUE(loaded.has_value());
        // Every reported note is there; one more may have committed before the kill.
        const std::size_t notes
            = loaded->sources.size() - test::sampleStateWithSources(300).sources.size();
        EXPECT_GE(notes, reported);
        EXPECT_LE(notes, reported + 1);
        EXPECT_EQ(loaded->sources.back().text, "note " + std::to_string(notes));
        SqliteDatabase database(file);
        SqliteStatement check(database, "PRAGMA integrity_check");
        ASSERT_TRUE(check.step());
        EXPECT_EQ(check.text(0), "ok");
    }
}
