/*
 * Runs scenario evaluations as main-thread coroutines. chooseAndRun launches choose, which awaits
 * a folder dialog and passes the folder to start. start checks that nothing holds the provider and
 * that rates are confirmed, reads the key on the secrets worker, checks again, loads the scenarios
 * and packs everything into a Run for runTask. runTask steps an EvaluationRun, sends each request
 * through the analysis controller, feeds answers or failures back, then saves the report.
 * m_starting covers the dialog and the checks, while m_running and m_task cover the run, and
 * QPointer checks after each await stop work once the controller or watched model is gone.
 */
#include "app/controllers/evaluation/evaluation_controller.h"

#include "app/controllers/app_model_services.h"
#include "app/controllers/async/async.h"
#include "app/controllers/file_dialogs.h"
#include "app/controllers/provider/provider_transport.h"
#include "app/controllers/provider/request_lane.h"
#include "core/evaluation/evaluation_report_json.h"
#include "core/evaluation/evaluation_run.h"
#include "core/provider/usage_policy.h"
#include "platform/evaluation/evaluation_report_file.h"
#include "platform/evaluation/scenario_folder.h"
#include "platform/secrets/provider_key_store.h"

#include <QCoreApplication>
#include <QPointer>
#include <fmt/format.h>
#include <functional>
#include <stdexcept>
#include <utility>

namespace norvail {

// Everything a run needs, fixed when it starts; later changes of settings do not reach it.
struct ScenarioEvaluationController::Run {
    // Becomes null when the analysis controller is destroyed; the loop then cancels the evaluation
    // instead of sending.
    QPointer<AnalysisController> ai;
    // The application model, when it is an object that can be watched; the run ends once it is
    // gone.
    QPointer<QObject> model;
    // Tells a model that was never a QObject (model null from the start) from one destroyed since;
    // without it a plain model would cancel every run at once.
    bool watchModel = false;
    // Derived from the stamp; the ledger is totalled under this session to find what the run
    // spent.
    std::string sessionID;
    std::string key;
    AIProvider provider = AIProvider::gemini;
    std::string modelID;
    std::string workspaceID;
    UsagePolicy policy;
    std::vector<EvaluationScenario> scenarios;
    bool twoModel = false;
    EvaluationVariant variant = EvaluationVariant::live;
    // One wall-clock reading shared by the session ID, the report and its file name.
    std::string stamp;
    std::filesystem::path folder;
    // m_task holds a copy taken at start; the loop polls this one before each step.
    CancelToken token;
};

namespace {

// The last path component of `folder`, also when it ends in a separator.
std::string folderName(const std::filesystem::path& folder)
{
    std::filesystem::path name = folder.filename();
    // A path ending in a separator has an empty filename, so "Evaluation/dev/" falls back to the
    // parent's "dev".
    if (name.empty())
        name = folder.parent_path().filename();
    return name.string();
}

// Resumes the awaiting flow from the event loop, so that other main-thread work runs between the
// steps of a long run.
auto yieldToEventLoop()
{
    return awaitCallback<bool>(QCoreApplication::instance(),
        [](const std::function<void(bool)>& resume) { resume(true); });
}

} // namespace

ScenarioEvaluationController::ScenarioEvaluationController(
    EvaluationEnvironment environment, QObject* parent)
    : EvaluationController(parent)
    , m_env(std::move(environment))
{
}

ScenarioEvaluationController::~ScenarioEvaluationController()
{
    // Cancels any run still going; the run's QPointer checks keep it from touching this object
    // afterwards.
    if (m_task)
        m_task->cancel();
}

void ScenarioEvaluationController::chooseAndRun(AppModelServices& model, EvaluationVariant variant)
{
    // m_starting is set before the dialog opens, so a second request while choosing or checking is
    // ignored too.
    if (m_running || m_starting)
        return;
    m_starting = true;
    launch(choose(model, variant));
}

void ScenarioEvaluationController::cancel()
{
    if (m_task)
        m_task->cancel();
}

QCoro::Task<> ScenarioEvaluationController::choose(
    AppModelServices& model, EvaluationVariant variant)
{
    QPointer<ScenarioEvaluationController> self(this);
    // Null when the model is not a QObject; its destruction is then not tracked.
    QPointer<QObject> modelObject(dynamic_cast<QObject*>(&model));
    const bool watched = modelObject != nullptr;
    std::optional<std::filesystem::path> folder;
    // Without dialogs the folder stays empty and the start is abandoned below.
    if (m_env.dialogs != nullptr) {
        FolderDialogOptions options { QString::fromUtf8(folderAccept.data(), folderAccept.size()),
            m_env.scenarioFolder.empty() ? std::nullopt : std::optional(m_env.scenarioFolder) };
        auto choosing = m_env.dialogs->chooseFolder(
            QString::fromUtf8(folderTitle.data(), folderTitle.size()), std::move(options));
        const FileChoice choice = co_await choosing;
        folder = choice.path;
    }
    // The controller was destroyed while the dialog was open; no member may be touched.
    if (!self)
        co_return;
    // A cancelled or refused choice has no path; clearing m_starting lets a later chooseAndRun
    // start again.
    if (!folder || (watched && !modelObject)) {
        m_starting = false;
        co_return;
    }
    auto starting = start(model, *folder, variant);
    co_await starting;
}

bool ScenarioEvaluationController::engaged(AppModelServices& model) const
{
    // m_starting is left out on purpose, since start runs while it is still true.
    return m_running || model.ai().busy() || model.ai().pickBusy() || model.live().engaged()
        || model.cloudStarting();
}

QCoro::Task<> ScenarioEvaluationController::start(
    AppModelServices& model, std::filesystem::path folder, EvaluationVariant variant)
{
    QPointer<ScenarioEvaluationController> self(this);
    QPointer<QObject> modelObject(dynamic_cast<QObject*>(&model));
    const bool watched = modelObject != nullptr;
    // Every refused check ends through here, so m_starting is always cleared with a visible
    // reason.
    const auto refuse = [this](std::string_view text) {
        m_starting = false;
        setStatus(std::string(text));
    };

    if (engaged(model)) {
        refuse(engagedText);
        co_return;
    }
    const AIProvider provider = model.provider();
    const std::string modelID = model.providerModel();
    const std::string workspaceID = model.providerWorkspaceID();
    const UsagePolicy policy = model.ai().policy();
    // Rates must be confirmed for this provider and exact model as of the current wall time.
    if (!isConfirmed(policy, modelID, provider, m_env.wallClock->now())) {
        refuse(ratesText);
        co_return;
    }

    // The keyring may block; it is read on its own worker. A store that cannot be reached has no
    // key to give.
    auto reading = readProviderKey(
        *m_env.keys, *m_env.secretsExecutor, QCoreApplication::instance(), provider);
    const std::optional<ProviderKey> key = co_await reading;
    if (!self)
        co_return;
    // The model vanished during the key read; clear quietly, with no message.
    if (watched && !modelObject) {
        m_starting = false;
        co_return;
    }
    // An empty saved key counts as no key.
    if (!key || key->empty()) {
        refuse(fmt::format("Save a {} key first.", displayName(provider)));
        co_return;
    }
    // Other work may have started while the key was read.
    if (engaged(model)) {
        refuse(engagedText);
        co_return;
    }

    std::vector<EvaluationScenario> scenarios;
    try {
        // Any exception while loading reads as an invalid folder; a valid folder without scenarios
        // gets its own message below.
        scenarios = ScenarioFolder::load(folder);
    } catch (...) {
        refuse(invalidFolderText);
        co_return;
    }
    if (scenarios.empty()) {
        refuse(emptyFolderText);
        co_return;
    }

    Run run;
    run.stamp = EvaluationReportFormat::timeStamp(m_env.wallClock->now());
    run.sessionID = EvaluationReportFormat::usageSessionID(run.stamp);
    // Two models only for the live variant in fastAndThinker mode; other variants run with one
    // model whatever the mode.
    run.twoModel = variant == EvaluationVariant::live
        && model.ai().coachingMode() == CoachingMode::fastAndThinker;
    run.ai = &model.ai();
    run.model = modelObject;
    run.watchModel = watched;
    run.key = *key;
    run.provider = provider;
    run.modelID = modelID;
    run.workspaceID = workspaceID;
    run.policy = policy;
    run.variant = variant;
    run.folder = std::move(folder);
    const std::size_t count = scenarios.size();
    run.scenarios = std::move(scenarios);

    // No await lies between clearing m_starting and setting m_running, so chooseAndRun stays
    // blocked throughout.
    m_starting = false;
    m_task = run.token;
    m_running = true;
    // The old report path is dropped so that lastReport names only the finished run's file.
    m_lastReport.reset();
    // For 3 scenarios in a two-model run this reads "Evaluating 3 fictional scenarios with ", the
    // provider's display name, then " · Fast + thinker…".
    m_status = fmt::format("Evaluating {} fictional scenarios with {}{}\u2026", count,
        displayName(provider), run.twoModel ? " \u00B7 Fast + thinker" : "");
    Q_EMIT changed();
    launch(runTask(std::move(run)));
}

QCoro::Task<> ScenarioEvaluationController::runTask(Run run)
{
    QPointer<ScenarioEvaluationController> self(this);
    const ContinuousClock& clock = *m_env.continuousClock;
    IdentifierSource& ids = *m_env.ids;
    EvaluationRun evaluation(
        EvaluationRun::Configuration {
            .provider = run.provider,
            .model = run.modelID,
            .variant = run.variant,
            .twoModel = run.twoModel,
        },
        std::move(run.scenarios),
        EngineEnvironment { m_env.wallClock, m_env.captureClock, m_env.ids });
    // Spent is a difference: 0.12 before and 0.47 after reports 0.35 for this run.
    const double spentAtStart = run.ai ? run.ai->ledger().total(run.sessionID, std::nullopt) : 0.0;

    while (true) {
        // Cancelling does not leave the loop; it still ends only when next reports finished, so a
        // cancelled run still reaches the report and save.
        if (run.token.isCancelled() || !run.ai || (run.watchModel && !run.model))
            evaluation.cancel();
        const EvaluationRun::Step step = evaluation.next(clock.now());
        if (step.finished())
            break;
        // A added turn carries no request; yielding keeps the interface responsive during long
        // replays.
        if (step.kind == EvaluationRun::Step::Kind::turnAdded) {
            auto yielding = yieldToEventLoop();
            co_await yielding;
            if (!self)
                co_return;
            continue;
        }
        // Every other unfinished step is expected to carry a request.
        const EvaluationRun::Request& request = *step.request;
        setStatus(request.progress);
        const double started = clock.now();
        try {
            // A fresh identifier per request, and the run's token, so cancelling can stop a
            // request in flight.
            auto sending = run.ai->transmit(request.input, run.key, run.provider, run.modelID,
                run.workspaceID, run.policy, ids.next(), run.sessionID,
                AnalysisController::ErrorDetail::withheld, run.token);
            const std::string body = co_await sending;
            if (!self)
                co_return;
            const double now = clock.now();
            // Started at 10.0 and answered at 12.5 gives a 2.5-second duration, with 12.5 as the
            // answer time.
            evaluation.answered(body, now - started, now);
        } catch (...) {
            if (!self)
                co_return;
            // The exception is mapped by failureOf and the run goes on to its next step.
            evaluation.failed(failureOf(std::current_exception()), clock.now());
        }
    }

    const double spent
        = run.ai ? run.ai->ledger().total(run.sessionID, std::nullopt) - spentAtStart : 0.0;
    const EvaluationReport report
        = evaluation.report(run.stamp, m_env.appBuild, folderName(run.folder), spent);
    // storageFolder or the save may throw; the run then ends with the save-failed status and no
    // report path.
    try {
        const std::filesystem::path file = EvaluationReportFile::save(m_env.storageFolder(), report,
            EvaluationReportFormat::fileName(run.stamp, run.variant, run.twoModel, run.provider));
        m_lastReport = file;
        m_status = evaluation.finalStatus();
    } catch (...) {
        m_lastReport.reset();
        m_status = std::string(EvaluationReportFormat::saveFailedStatus);
    }
    // Reached on success and on a failed save alike, so the controller always returns to idle.
    m_running = false;
    m_task.reset();
    Q_EMIT changed();
}

EvaluationFailure ScenarioEvaluationController::failureOf(const std::exception_ptr& error)
{
    try {
        // Rethrowing lets the catch clauses below match the exception's type.
        std::rethrow_exception(error);
    } catch (const TransportError& failure) {
        switch (failure.kind()) {
        case TransportError::Kind::timedOut:
            return { EvaluationFailure::Transport::timedOut };
        case TransportError::Kind::cancelled:
            return { EvaluationFailure::Transport::cancelled };
        case TransportError::Kind::other:
            return { EvaluationFailure::Transport::network };
        }
    } catch (const Cancelled&) {
        return { EvaluationFailure::CancelledTask {} };
    } catch (...) {
    }
    return EvaluationFailure::from(error);
}

void ScenarioEvaluationController::setStatus(std::string status)
{
    // changed is emitted only when assignChanged reports a different status.
    if (assignChanged(m_status, std::move(status)))
        Q_EMIT changed();
}

} // namespace norvail

#include "moc_evaluation_controller.cpp"
