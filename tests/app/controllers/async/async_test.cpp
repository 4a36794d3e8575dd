/*
 * Tests the async helpers that the controllers build on. `onExecutor` runs a job on a hand-run
 * executor and resumes the awaiting flow through the Qt event queue. The tests show that answers
 * keep job order, that a destroyed context drops the resumption, and that a thrown exception
 * reaches the flow. Timers on a fake scheduler fire in deadline order and are dropped when
 * cancelled, replaced, or when their owner is gone. A sleep ends with true when it fires and false
 * when cancelled. `AssignsChanged` announces a change only when an assigned value actually
 * differs.
 */
#include "app/controllers/async/async.h"
#include "tests/support/manual_executor.h"
#include "tests/support/qt/fake_scheduler.h"
#include "tests/support/qt/qt_test_registry.h"

#include <QCoreApplication>
#include <QTest>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace norvail {

using namespace std::chrono_literals;

namespace {

// Alternates running jobs and delivering events for several rounds, because a finished job's
// answer reaches its flow only through a posted event, and the resumed flow can queue more work.
void drain(test::ManualExecutor& executor)
{
    for (int i = 0; i < 5; ++i) {
        executor.runAll();
        QCoreApplication::processEvents();
    }
}

QCoro::Task<> collect(
    test::ManualExecutor& executor, QObject* context, int value, std::vector<int>& answers)
{
    auto answer = onExecutor(executor, context, [value] { return value; });
    answers.push_back(co_await answer);
}

// Records the sleeper's id with the result of its sleep: true if it fired, false if it was
// cancelled.
QCoro::Task<> sleeper(Scheduler& scheduler, Scheduler::Duration delay, CancelToken token,
    std::vector<std::pair<int, bool>>& ends, int id)
{
    auto wait = sleep(scheduler, delay, token);
    ends.emplace_back(id, co_await wait);
}

} // namespace

// An owner of one observable value, announced through `changed`.
class AnnouncedValue final : public QObject, public AssignsChanged<AnnouncedValue> {
    Q_OBJECT
public:
    void setValue(std::optional<std::string> value) { assign(m_value, std::move(value)); }
    [[nodiscard]] const std::optional<std::string>& value() const noexcept { return m_value; }

Q_SIGNALS:
    void changed();

private:
    std::optional<std::string> m_value;
};

class AsyncTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void executorAnswersKeepJobOrderAndAGoneContextDropsTheCall();
    void anExceptionOfTheJobReachesTheFlow();
    void timersFireInDeadlineOrderAndCancelledOnesNever();
    void aSleepEndsFiredOrCancelled();
    void anAssignmentAnnouncesOnlyAChange();
};

void AsyncTest::anAssignmentAnnouncesOnlyAChange()
{
    AnnouncedValue owner;
    int announced = 0;
    QObject::connect(&owner, &AnnouncedValue::changed, [&] { ++announced; });
    // Each row is the value to assign and the total count of announcements expected after it;
    // assigning the value already held, such as the initial nullopt or a repeated "first",
    // announces nothing.
    const struct {
        std::optional<std::string> value;
        int announced;
    } steps[] = {
        { std::nullopt, 0 },
        { "first", 1 },
        { "first", 1 },
        { "second", 2 },
        { std::nullopt, 3 },
    };
    for (const auto& step : steps) {
        owner.setValue(step.value);
        QCOMPARE(owner.value(), step.value);
        QCOMPARE(announced, step.announced);
    }
}

void AsyncTest::executorAnswersKeepJobOrderAndAGoneContextDropsTheCall()
{
    test::ManualExecutor executor;
    QObject context;
    std::vector<int> answers;
    for (int i = 1; i <= 5; ++i)
        launch(collect(executor, &context, i, answers));
    // Nothing answers until the executor is run by hand, so every flow is still suspended here.
    QVERIFY(answers.empty());
    drain(executor);
    QCOMPARE(answers, (std::vector<int> { 1, 2, 3, 4, 5 }));

    auto gone = std::make_unique<QObject>();
    std::vector<int> late;
    launch(collect(executor, gone.get(), 9, late));
    executor.runAll(); // answered, but the resumption is still queued
    // The context is destroyed before its queued resumption is processed, so the flow never
    // resumes and `late` stays empty.
    gone.reset();
    QCoreApplication::processEvents();
    QVERIFY(late.empty());
}

void AsyncTest::anExceptionOfTheJobReachesTheFlow()
{
    test::ManualExecutor executor;
    QObject context;
    QString caught;
    auto flow = [&]() -> QCoro::Task<> {
        try {
            auto failing
                = onExecutor(executor, &context, []() -> int { throw std::runtime_error("disk"); });
            co_await failing;
        } catch (const std::runtime_error& error) {
            caught = QString::fromUtf8(error.what());
        }
    };
    launch(flow());
    drain(executor);
    QCOMPARE(caught, QStringLiteral("disk"));
}

void AsyncTest::timersFireInDeadlineOrderAndCancelledOnesNever()
{
    test::FakeScheduler scheduler;
    test::FakeWallClock wall;
    scheduler.follow(wall);
    std::vector<int> fired;
    TimerHandle late = scheduler.start(3s, nullptr, [&] { fired.push_back(3); });
    TimerHandle early = scheduler.start(1s, nullptr, [&] { fired.push_back(1); });
    TimerHandle dropped = scheduler.start(2s, nullptr, [&] { fired.push_back(2); });
    dropped.cancel();
    {
        auto owner = std::make_unique<QObject>();
        // This timer's owner is destroyed before the deadline, so its callback must never run.
        TimerHandle orphan = scheduler.start(1s, owner.get(), [&] { fired.push_back(99); });
        owner.reset();
        scheduler.advance(0); // nothing due yet
        // Replacing a handle cancels the wait it held.
        orphan = scheduler.start(1s, nullptr, [&] { fired.push_back(4); });
        // Assigning an empty handle cancels the replacement wait as well, so 4 never fires either.
        orphan = TimerHandle();
    }
    const Date before = wall.now();
    // Of the timers due by 2.5 s, only the one at 1 s is still live, so exactly one fires; the
    // wall clock follows the scheduler forward by the same 2.5 s.
    QCOMPARE(scheduler.advance(2.5), 1);
    QCOMPARE(fired, (std::vector<int> { 1 }));
    QCOMPARE(wall.now(), before + 2.5);
    // The total time is now 3.5 s, which passes the 3 s deadline.
    scheduler.advance(1);
    QCOMPARE(fired, (std::vector<int> { 1, 3 }));
}

void AsyncTest::aSleepEndsFiredOrCancelled()
{
    test::FakeScheduler scheduler;
    std::vector<std::pair<int, bool>> ends;
    CancelToken kept;
    CancelToken cancelled;
    launch(sleeper(scheduler, 5s, kept, ends, 1));
    launch(sleeper(scheduler, 60s, cancelled, ends, 2));
    // Cancelling the token alone does not end the sleep: `wakeCancelled` must wake it, and
    // processing events then resumes the flow with false.
    cancelled.cancel();
    scheduler.wakeCancelled();
    QCoreApplication::processEvents();
    QCOMPARE(ends, (std::vector<std::pair<int, bool>> { { 2, false } }));
    // The uncancelled five-second sleep fires and ends with true.
    scheduler.advance(5);
    QCoreApplication::processEvents();
    QCOMPARE(ends, (std::vector<std::pair<int, bool>> { { 2, false }, { 1, true } }));
}

} // namespace norvail

NORVAIL_QT_TEST(norvail::AsyncTest);
#include "async_test.moc"
