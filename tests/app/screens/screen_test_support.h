#pragma once

#include "app/model/app_model.h"
#include "tests/support/qt/app_model_fixture.h"
#include "tests/support/qt/idle_controllers.h"
#include "tests/support/sample_record.h"

#include <QApplication>
#include <QWidget>
#include <memory>
#include <optional>
#include <string>

// What the page tests share: a loaded model over the fixture, states restored as copies, and
// controllers whose flags a test sets.
namespace norvail::test {

// A live call controller that is engaged when told.
class SwitchableLiveCall final : public IdleLiveCallController {
public:
    bool isEngaged = false;
    void setEngaged(bool engaged)
    {
        isEngaged = engaged;
        Q_EMIT changed();
    }
    [[nodiscard]] bool engaged() const override { return isEngaged; }
    [[nodiscard]] bool running() const override { return false; }
    [[nodiscard]] bool paused() const override { return false; }
    [[nodiscard]] bool preparing() const override { return false; }
    [[nodiscard]] bool ending() const override { return false; }
    [[nodiscard]] bool cloudEnabled() const override { return false; }
    [[nodiscard]] std::optional<std::string> activeSessionID() const override { return {}; }
    QCoro::Task<> start(AppModelServices&) override { co_return; }
    QCoro::Task<> pause() override { co_return; }
    QCoro::Task<> resume() override { co_return; }
    QCoro::Task<> end(RunEnding) override { co_return; }
};

// A preparation controller whose observable state a test writes; it counts starts and cancels.
class ScriptedPrepare final : public IdlePrepareController {
public:
    bool isBusy = false;
    std::optional<std::string> statusText;
    bool hasFailed = false;
    std::optional<std::string> attempted;
    int starts = 0;
    int cancels = 0;

    void publish() { Q_EMIT changed(); }
    [[nodiscard]] bool busy() const override { return isBusy; }
    [[nodiscard]] std::optional<std::string> status() const override { return statusText; }
    [[nodiscard]] bool failed() const override { return hasFailed; }
    [[nodiscard]] bool stale() const override { return false; }
    [[nodiscard]] std::optional<std::string> attemptedOpportunityID() const override
    {
        return attempted;
    }
    void cancel() override { ++cancels; }
    QCoro::Task<> start(AppModelServices& model) override
    {
        ++starts;
        attempted = model.state()->id;
        co_return;
    }
};

class ScreenControllerFactory final : public IdleControllerFactory {
public:
    SwitchableLiveCall* live = nullptr;
    ScriptedPrepare* prepare = nullptr;

    std::unique_ptr<LiveCallController> makeLiveCall() override
    {
        auto made = std::make_unique<SwitchableLiveCall>();
        live = made.get();
        return made;
    }
    std::unique_ptr<PrepareController> makePrepare() override
    {
        auto made = std::make_unique<ScriptedPrepare>();
        prepare = made.get();
        return made;
    }
};

// A loaded model with the switchable controllers.
struct ScreenFixture {
    ScreenControllerFactory factory;
    AppModelFixture fixture { &factory };

    ScreenFixture() { fixture.load(); }
    AppModel& model() { return fixture.model(); }
    // Saves `state` as a restored copy and opens it.
    void open(OpportunityState state) { fixture.run(model().restoreCopy(std::move(state))); }
    bool send(Command command) { return fixture.run(model().send(std::move(command))); }
};

// The sample opportunity under a fresh id, holding these sources (finalized notes by default).
inline OpportunityState sampleOpportunity(std::vector<Source> sources, std::string id = "OPP-1")
{
    OpportunityState state = stateWithSources(std::move(sources));
    state.id = std::move(id);
    return state;
}

template <typename T> T* child(const QWidget& root, const QString& name)
{
    return root.findChild<T*>(name);
}

} // namespace norvail::test
