/*
 * Tests BasicOpportunityStore with a fake command type and reducer. `submit` queues a command,
 * applies it to the newest accepted state, saves the result through the repository and answers
 * through a future or a callback. The fake repository can close a gate that holds saves, so the
 * tests can act while a save is pending. Commands apply in submission order, each building on the
 * last accepted result, even before that result is saved. A refusal or a failed save leaves the
 * committed state as it was, and a refusal saves nothing. `snapshot` only shows a state once its
 * save has finished.
 */
#include "core/storage/opportunity_store.h"

#include "core/record/engine_error.h"

#include "tests/support/fake_clock.h"
#include "tests/support/fake_opportunity_repository.h"
#include "tests/support/fake_store_command.h"
#include "tests/support/manual_executor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>
#include <vector>

using namespace norvail;
using test::FakeCommand;

using Store = BasicOpportunityStore<FakeCommand>;

// A new identifier source on each call, so every test starts from the same record.
static OpportunityState initialState()
{
    test::SequentialIdentifierSource ids;
    return makeOpportunityState(
        "OPP-1", "Larkspur", "Intake", Language::english, /*isDemo=*/false, ids);
}

static std::shared_ptr<test::FakeOpportunityRepository> newRepository()
{
    return std::make_shared<test::FakeOpportunityRepository>();
}

static std::vector<std::string> sourceTexts(const OpportunityState& state)
{
    std::vector<std::string> texts;
    for (const Source& source : state.sources)
        texts.push_back(source.text);
    return texts;
}

TEST(OpportunityStore, BackToBackCommandsBuildOnEachOtherAndSaveInOrder)
{
    const auto repository = newRepository();
    Store store(initialState(), repository, test::applyFakeCommand);
    // While the gate is closed a save waits inside the repository; waiting for it ensures the
    // second command is submitted while the first save is still in progress.
    repository->closeGate();
    std::future<OpportunityState> first = store.submit(test::addNote("one"));
    ASSERT_TRUE(repository->waitForPendingSave()) << "no save reached the closed gate";
    // Submitted while the first is still being saved.
    std::future<OpportunityState> second = store.submit(test::addNote("two"));
    repository->openGate();

    EXPECT_EQ(sourceTexts(first.get()), (std::vector<std::string> { "one" }));
    // The second command was applied on top of the first result, even though that result had not
    // yet been saved when the second was submitted.
    EXPECT_EQ(sourceTexts(second.get()), (std::vector<std::string> { "one", "two" }));
    const std::vector<OpportunityState> saves = repository->saves();
    ASSERT_EQ(saves.size(), 2u);
    EXPECT_EQ(sourceTexts(saves[0]), (std::vector<std::string> { "one" }));
    EXPECT_EQ(sourceTexts(saves[1]), (std::vector<std::string> { "one", "two" }));
    EXPECT_EQ(store.snapshot(), saves[1]);
}

TEST(OpportunityStore, ARefusedCommandReachesOnlyItsCallerAndCostsNoSave)
{
    const auto repository = newRepository();
    Store store(initialState(), repository, test::applyFakeCommand);
    std::future<OpportunityState> first = store.submit(test::addNote("one"));
    // The fake refusal fails with `staleSelection`. The store goes on, so the third command builds
    // on "one" alone.
    std::future<OpportunityState> refused = store.submit(test::refusal());
    std::future<OpportunityState> third = store.submit(test::addNote("three"));

    EXPECT_EQ(sourceTexts(first.get()), (std::vector<std::string> { "one" }));
    try {
        (void)refused.get();
        FAIL() << "the refusal was not reported";
    } catch (const EngineError& error) {
        EXPECT_EQ(error.kind(), EngineError::Kind::staleSelection);
    }
    EXPECT_EQ(sourceTexts(third.get()), (std::vector<std::string> { "one", "three" }));
    // One save each for "one" and "three", and none for the refusal.
    EXPECT_EQ(repository->saves().size(), 2u);
}

TEST(OpportunityStore, AFailedSaveLeavesTheCommittedStateAndTheNextCommandBuildsOnIt)
{
    const auto repository = newRepository();
    // As the results below show, this makes the second save attempt fail, the one for "lost".
    repository->failSave(1);
    Store store(initialState(), repository, test::applyFakeCommand);
    EXPECT_EQ(store.submit(test::addNote("one")).get().sources.size(), 1u);
    std::future<OpportunityState> lost = store.submit(test::addNote("lost"));
    EXPECT_THROW((void)lost.get(), test::FakeSaveError);
    // The failed command is dropped and the committed state stays at "one".
    EXPECT_EQ(sourceTexts(store.snapshot()), (std::vector<std::string> { "one" }));

    EXPECT_EQ(sourceTexts(store.submit(test::addNote("three")).get()),
        (std::vector<std::string> { "one", "three" }));
    const std::vector<OpportunityState> saves = repository->saves();
    ASSERT_EQ(saves.size(), 2u);
    // Only successful saves are recorded, so the second entry is "three" built on "one", without
    // "lost".
    EXPECT_EQ(sourceTexts(saves[1]), (std::vector<std::string> { "one", "three" }));
}

TEST(OpportunityStore, SnapshotDuringAPendingSaveIsTheStateBeforeIt)
{
    const auto repository = newRepository();
    Store store(initialState(), repository, test::applyFakeCommand);
    (void)store.submit(test::rename("Committed")).get();
    repository->closeGate();
    std::future<OpportunityState> pending = store.submit(test::rename("Pending"));
    ASSERT_TRUE(repository->waitForPendingSave()) << "no save reached the closed gate";
    // The pending result is not visible yet: a snapshot shows only states whose save has finished.
    EXPECT_EQ(store.snapshot().title, "Committed");
    repository->openGate();
    EXPECT_EQ(pending.get().title, "Pending");
    EXPECT_EQ(store.snapshot().title, "Pending");
}

TEST(OpportunityStore, EverySubmissionIsAnsweredExactlyOnceEvenWhenTheStoreIsDropped)
{
    const auto repository = newRepository();
    std::atomic<int> answers = 0;
    std::atomic<int> refusals = 0;
    {
        Store store(initialState(), repository, test::applyFakeCommand);
        repository->closeGate();
        std::vector<std::thread> submitters;
        // 4 threads times 25 submissions gives 100. `i % 5 == 4` makes 5 of each thread's 25
        // refusals (20 in all), which leaves 80 accepted commands and 80 saves.
        for (int t = 0; t < 4; ++t)
            submitters.emplace_back([&store, &answers, &refusals, t] {
                for (int i = 0; i < 25; ++i) {
                    const FakeCommand command
                        = i % 5 == 4 ? test::refusal() : test::addNote(std::to_string(t));
                    store.submit(command, [&answers, &refusals](StoreResult result) {
                        ++answers;
                        if (!result.succeeded())
                            ++refusals;
                    });
                }
            });
        for (std::thread& submitter : submitters)
            submitter.join();
        EXPECT_EQ(answers.load(), 0); // all held behind the first save
        repository->openGate();
    } // the store applies and saves what is queued before it goes
    // Every callback ran exactly once before the store's destructor returned.
    EXPECT_EQ(answers.load(), 100);
    EXPECT_EQ(refusals.load(), 20);
    const std::vector<OpportunityState> saves = repository->saves();
    ASSERT_EQ(saves.size(), 80u);
    // Each save holds every earlier accepted command: one more source each time.
    for (std::size_t i = 0; i < saves.size(); ++i)
        EXPECT_EQ(saves[i].sources.size(), i + 1);
}

TEST(OpportunityStore, OnAGivenExecutorCommitsAreNumberedAndADroppedStoreStillAnswers)
{
    const auto repository = newRepository();
    auto executor = std::make_shared<test::ManualExecutor>();
    std::vector<std::uint64_t> commits;
    int refusals = 0;
    {
        // With an executor supplied, the store does its work only when the executor runs a task.
        Store store(initialState(), repository, test::applyFakeCommand, executor);
        EXPECT_EQ(store.committed().commit, 0u);
        const auto answer = [&](StoreResult result) {
            if (result.succeeded())
                commits.push_back(result.commit());
            else
                ++refusals;
        };
        store.submit(test::addNote("one"), answer);
        store.submit(test::refusal(), answer);
        store.submit(test::addNote("two"), answer);
        EXPECT_TRUE(commits.empty()); // nothing runs until the executor does
        // Running one task applies and saves "one"; commit numbers start at 0 and the first
        // accepted command is commit 1.
        ASSERT_TRUE(executor->runNext());
        EXPECT_EQ(store.committed().commit, 1u);
    } // dropping the store neither waits nor withdraws what was submitted
    executor->runAll();
    // The refusal takes no commit number, so the two accepted commands are commits 1 and 2. They
    // are still answered after the store is gone, once the executor runs.
    EXPECT_EQ(commits, (std::vector<std::uint64_t> { 1, 2 }));
    EXPECT_EQ(refusals, 1);
    ASSERT_EQ(repository->saves().size(), 2u);
    EXPECT_EQ(sourceTexts(repository->saves()[1]), (std::vector<std::string> { "one", "two" }));
}

TEST(OpportunityStore, RestoredStopsTheCallWithANewGenerationAndNoCue)
{
    OpportunityState state = initialState();
    state.phase = ProcessingPhase::active;
    state.generation = "11111111-1111-4111-8111-111111111111";
    Cue cue;
    cue.id = "CUE-1";
    cue.text = "Who approves the budget?";
    state.cue = cue;
    state.title = "Renewal";
    test::SequentialIdentifierSource ids;
    // Restoring stops processing, takes a new generation from `ids` and drops the cue; every other
    // field is kept, as the full comparison below checks.
    const OpportunityState restored = Store::restored(state, ids);
    EXPECT_EQ(restored.phase, ProcessingPhase::stopped);
    // The first identifier a new SequentialIdentifierSource gives.
    EXPECT_EQ(restored.generation, "00000000-0000-4000-8000-000000000001");
    EXPECT_FALSE(restored.cue.has_value());
    OpportunityState expected = state;
    expected.phase = restored.phase;
    expected.generation = restored.generation;
    expected.cue.reset();
    EXPECT_EQ(restored, expected);
}

TEST(OpportunityStore, TheEngineAppliesAndRefusesTheRealCommands)
{
    test::FakeWallClock wallClock;
    test::FakeCaptureClock captureClock;
    test::SequentialIdentifierSource ids;
    const auto repository = newRepository();
    // The real engine reducer with fake clocks and identifiers, driving the non-template store
    // with real commands.
    OpportunityStore store(
        initialState(), repository, engineReducer({ &wallClock, &captureClock, &ids }));

    const OpportunityState renamed = store.submit(commands::Rename { "Birch", "Renewal" }).get();
    EXPECT_EQ(renamed.company, "Birch");
    EXPECT_EQ(renamed.title, "Renewal");
    EXPECT_TRUE(store.submit(commands::Delete {}).get().deleted);
    std::future<OpportunityState> refused = store.submit(commands::Rename { "Cedar", "Again" });
    try {
        (void)refused.get();
        FAIL() << "a deleted record took a command";
    } catch (const EngineError& error) {
        EXPECT_EQ(error.kind(), EngineError::Kind::deleted);
    }
    // Rename and Delete are saved, and the rename refused on the deleted record is not.
    ASSERT_EQ(repository->saves().size(), 2u);
    EXPECT_TRUE(repository->saves().back().deleted);
}
