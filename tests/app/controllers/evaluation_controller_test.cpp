/*
 * Drives the scenario evaluation controller through a test rig and, in the last case, through the
 * real cloud analysis controller against a fake provider on the loopback interface. Each case sets
 * up provider, model, key and rate state, starts a run from a scenario folder, and lets queued
 * work settle. It then checks the status text, whether a run is still going, the requests the fake
 * analysis recorded, and the saved JSON report with its file name and permission bits. Refusals
 * are checked in a fixed order, because a refused start reports only the first check that fails.
 */
#include "app/controllers/evaluation_controller.h"
#include "app/controllers/provider_transport.h"
#include "app/controllers/qt_scheduler.h"
#include "core/concurrency/serial_executor.h"
#include "core/provider/gemini_error.h"
#include "platform/files/atomic_file.h"
#include "tests/app/controllers/evaluation_rig.h"
#include "tests/support/qt/fake_provider_server.h"
#include "tests/support/qt/rewriting_transport.h"
#include "tests/support/temporary_folder.h"

#include <QElapsedTimer>
#include <QTest>
#include <algorithm>
#include <fmt/format.h>
#include <sys/stat.h>

namespace norvail {

namespace {

using test::EvaluationRig;

// Timestamp the rig's clocks yield: it prefixes the report file names checked here, fills the
// report's createdAt, and follows "evaluation-" in each request's usage session id.
constexpr const char* stamp = "20250304-091500";

// Keeps only the permission bits so a mode compares directly against 0600 or 0700; a failed stat
// yields 0, which matches neither.
unsigned mode(const std::filesystem::path& path)
{
    struct stat info { };
    if (::stat(path.c_str(), &info) != 0)
        return 0;
    return info.st_mode & 0777U;
}

// Linear search over the recorded status texts, for checks that a given text appeared at some
// point rather than in a fixed position.
bool contains(const std::vector<std::string>& texts, const std::string& text)
{
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

} // namespace

// QtTest runs each private slot as a separate case, and every case builds its own rig or objects,
// so no state carries from one case to the next.
class EvaluationControllerTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void theFolderDialogOpensAtTheBundledScenarios();
    void startsAreRefusedInOrder();
    void aLiveRunOverTheBundledScenarios();
    void startTextsAndReportNamesFollowVariantAndMode();
    void aRefusedStartKeepsTheLastReport();
    void cancellingBeforeTheFirstRequest();
    void cancellingARequestInFlight();
    void anUnusableReportFolder();
    void requestFailuresKeepTheirKind();
    void aLiveRunOverTheLoopbackProvider();
};

void EvaluationControllerTest::theFolderDialogOpensAtTheBundledScenarios()
{
    EvaluationRig rig;
    rig.select(AIProvider::anthropic, std::string(test::evaluationModel));
    // Closing the dialog without a choice changes nothing.
    rig.evaluation->chooseAndRun(rig.model(), EvaluationVariant::live);
    rig.settle();
    const auto& asked = rig.fixture->fileDialogs().requests();
    QCOMPARE(asked.size(), std::size_t(1));
    QCOMPARE(asked[0].kind, QStringLiteral("folder"));
    QCOMPARE(asked[0].title,
        QStringLiteral("Choose a folder of fictional evaluation scenarios, such as "
                       "Evaluation/discovery/dev."));
    QCOMPARE(asked[0].acceptLabel, QStringLiteral("Run evaluation"));
    QCOMPARE(asked[0].startFolder, std::optional(test::bundledScenarios));
    QCOMPARE(rig.evaluation->status(), std::string(EvaluationController::initialStatus));
    QVERIFY(!rig.evaluation->running());
    QVERIFY(rig.ai->sent.empty());

    // While a run goes, no dialog is shown and the status stays.
    rig.ai->hold = true;
    rig.run(rig.scenarios({ "claims-intake.json" }));
    QVERIFY(rig.evaluation->running());
    const std::string during = rig.evaluation->status();
    rig.evaluation->chooseAndRun(rig.model(), EvaluationVariant::full);
    rig.settle();
    QCOMPARE(asked.size(), std::size_t(2));
    QCOMPARE(rig.evaluation->status(), during);
    // Cancel comes before release, so the held request completes into a run that is already
    // stopping, and settle can bring running() back to false.
    rig.evaluation->cancel();
    rig.ai->release();
    rig.settle();
    QVERIFY(!rig.evaluation->running());
}

void EvaluationControllerTest::startsAreRefusedInOrder()
{
    EvaluationRig rig;
    // Two separate copies of the same good scenario, so one folder can be spoiled without touching
    // the other.
    const std::filesystem::path good = rig.scenarios({ "claims-intake.json" });
    const std::filesystem::path bad = rig.scenarios({ "claims-intake.json" });
    {
        // This scenario lacks fields a valid one needs, which makes the whole folder invalid even
        // with a good file beside it.
        std::ofstream broken(bad / "broken.json");
        broken << R"({"id": "x", "agreement": "Agreed"})";
    }
    // Holds only a non-scenario file, so the folder exists but yields the "no scenario files"
    // refusal rather than the invalid-folder one.
    const std::filesystem::path empty = rig.fixture->home() / "empty";
    std::filesystem::create_directories(empty);
    {
        std::ofstream notes(empty / "notes.txt");
        notes << "no scenarios here";
    }

    // A call engaged and unconfirmed rates at once: the first check speaks.
    rig.model().setProvider(AIProvider::gemini);
    rig.model().setProviderModel("gemini-test");
    // Rates are still unconfirmed here, yet the engaged call's message wins, which shows the
    // call-or-request check runs before the rate check.
    rig.live->isEngaged = true;
    rig.run(good);
    QCOMPARE(rig.evaluation->status(),
        std::string("End the call or request before running an evaluation."));
    rig.live->isEngaged = false;
    // A busy analysis controller is refused with the same text as an engaged call.
    rig.ai->isBusy = true;
    rig.run(good);
    QCOMPARE(rig.evaluation->status(),
        std::string("End the call or request before running an evaluation."));
    rig.ai->isBusy = false;

    // arrange mutates the shared rig before the folder is run, and its effects persist into later
    // cases.
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::filesystem::path folder;
        std::string status;
    };
    // Each case fixes exactly the check that failed before it: the second selects a provider and
    // saves an empty key, and the fourth selects with key "K", so only the folder is wrong from
    // then on. The last three cases keep that selection.
    const std::vector<Case> cases = {
        { "rates not confirmed", [] {}, good,
            "Confirm and save rates for this provider and exact model first." },
        { "no key",
            [&] {
                rig.select(AIProvider::openAI, "gpt-test");
                rig.fixture->keys().save("", AIProvider::openAI);
            },
            good, "Save a OpenAI key first." },
        { "an empty key", [&] { rig.select(AIProvider::gemini, "gemini-test", ""); }, good,
            "Save a Gemini key first." },
        { "a malformed file", [&] { rig.select(AIProvider::anthropic, "claude-test", "K"); }, bad,
            "That folder does not contain valid evaluation scenarios." },
        { "no scenario file", [] {}, empty, "That folder contains no scenario files." },
        { "a folder that is not there", [] {}, rig.fixture->home() / "missing",
            "That folder does not contain valid evaluation scenarios." },
    };
    // Because arrangements accumulate, reordering these cases would change which check speaks
    // first.
    for (const Case& refusal : cases) {
        refusal.arrange();
        rig.run(refusal.folder);
        QVERIFY2(rig.evaluation->status() == refusal.status, refusal.name);
        QVERIFY2(!rig.evaluation->running(), refusal.name);
        // A refused start never yields a report link.
        QVERIFY2(!rig.evaluation->lastReport(), refusal.name);
    }
    // Across all refusals, not one request reached the analysis fake.
    QVERIFY(rig.ai->sent.empty());
}

void EvaluationControllerTest::aLiveRunOverTheBundledScenarios()
{
    EvaluationRig rig;
    rig.select(AIProvider::anthropic, std::string(test::evaluationModel), "ANTHROPIC-KEY");
    rig.run(test::bundledScenarios);

    QVERIFY(!rig.evaluation->running());
    QCOMPARE(
        rig.statuses.front(), std::string("Evaluating 6 fictional scenarios with Claude\u2026"));
    QVERIFY(contains(rig.statuses, "Evaluating claims-intake \u00B7 1 requests so far\u2026"));
    const std::string final = rig.evaluation->status();
    QVERIFY2(final.starts_with("Evaluation finished. ") && final.ends_with(". Report saved."),
        final.c_str());

    // Every request went out with the saved key, under the run's usage session, each with a
    // charge of its own and without provider detail in errors.
    QVERIFY(!rig.ai->sent.empty());
    // Collecting charge ids into a set means equal sizes prove that no two requests shared a
    // charge.
    std::set<std::string> charges;
    for (const auto& sent : rig.ai->sent) {
        QCOMPARE(sent.key, std::string("ANTHROPIC-KEY"));
        QCOMPARE(sent.sessionID, std::string("evaluation-") + stamp);
        QVERIFY(!sent.revealDetail);
        charges.insert(sent.chargeID);
    }
    QCOMPARE(charges.size(), rig.ai->sent.size());

    const std::filesystem::path file = *rig.evaluation->lastReport();
    QCOMPARE(file.filename().string(), std::string(stamp) + "-live-anthropic.json");
    QCOMPARE(file.parent_path(), rig.fixture->storageFolder() / "evaluations");
    // The report is readable only by its owner, and its folder is private too.
    QCOMPARE(mode(file), 0600U);
    QCOMPARE(mode(file.parent_path()), 0700U);
    const Json report = rig.report();
    QCOMPARE(report["createdAt"].get<std::string>(), std::string(stamp));
    QCOMPARE(report["appBuild"].get<std::string>(), std::string("1.2.3"));
    // scenarioSet is the chosen folder's name: "dev" here, and "two" in the loopback case below.
    QCOMPARE(report["scenarioSet"].get<std::string>(), std::string("dev"));
    QCOMPARE(report["coachingMode"].get<std::string>(), std::string("single"));
    QCOMPARE(report["completed"].get<bool>(), true);
    QCOMPARE(report["requestCount"].get<std::size_t>(), rig.ai->sent.size());
    QCOMPARE(report["validated"].get<std::size_t>(), rig.ai->sent.size());
    // A single-model run writes no pauses field; the two-model run in the next case does.
    QVERIFY(!report.contains("pauses"));
    // Live requests at the lulls and the end, one deep pass per scenario at its end.
    const auto deep = std::count_if(rig.ai->sent.begin(), rig.ai->sent.end(),
        [](const auto& sent) { return sent.profile == ReasoningProfile::deep; });
    // One deep-profile request per scenario, which gives 6 for the six bundled scenarios.
    QCOMPARE(deep, 6);
}

void EvaluationControllerTest::startTextsAndReportNamesFollowVariantAndMode()
{
    EvaluationRig rig;
    rig.select(AIProvider::openAI, "gpt-test");
    rig.model().setCoachingMode(CoachingMode::fastAndThinker);
    const std::filesystem::path one = rig.scenarios({ "claims-intake.json" });

    rig.run(one, EvaluationVariant::live);
    QCOMPARE(rig.statuses.front(),
        std::string("Evaluating 1 fictional scenarios with OpenAI \u00B7 Fast + thinker\u2026"));
    QCOMPARE(rig.evaluation->lastReport()->filename().string(),
        std::string(stamp) + "-live-two-model-openai.json");
    const Json twoModel = rig.report();
    QCOMPARE(twoModel["coachingMode"].get<std::string>(), std::string("fastAndThinker"));
    QVERIFY(twoModel.contains("pauses"));
    // At least one request in two-model mode uses the pick profile.
    QVERIFY(std::any_of(rig.ai->sent.begin(), rig.ai->sent.end(),
        [](const auto& sent) { return sent.profile == ReasoningProfile::pick; }));

    // Clearing the recorded statuses and requests makes the checks below see only the second run.
    rig.statuses.clear();
    rig.ai->sent.clear();
    rig.run(one, EvaluationVariant::full);
    QCOMPARE(
        rig.statuses.front(), std::string("Evaluating 1 fictional scenarios with OpenAI\u2026"));
    QCOMPARE(rig.evaluation->lastReport()->filename().string(),
        std::string(stamp) + "-full-openai.json");
    // In the full variant, every request uses the full profile, whatever the coaching mode.
    QVERIFY(std::all_of(rig.ai->sent.begin(), rig.ai->sent.end(),
        [](const auto& sent) { return sent.profile == ReasoningProfile::full; }));
    QCOMPARE(rig.report()["variant"].get<std::string>(), std::string("full"));
}

void EvaluationControllerTest::aRefusedStartKeepsTheLastReport()
{
    EvaluationRig rig;
    rig.select(AIProvider::anthropic, std::string(test::evaluationModel));
    const std::filesystem::path one = rig.scenarios({ "claims-intake.json" });
    rig.run(one);
    const auto earlier = rig.evaluation->lastReport();
    QVERIFY(earlier);

    rig.ai->isBusy = true;
    rig.run(one);
    QCOMPARE(rig.evaluation->status(),
        std::string("End the call or request before running an evaluation."));
    // The refused start left the earlier report link unchanged.
    QCOMPARE(rig.evaluation->lastReport(), earlier);
    rig.ai->isBusy = false;

    // A run that starts drops the link at once.
    std::vector<bool> linkWhileRunning;
    // Records, at each change notification while running, whether a report link is offered.
    QObject::connect(rig.evaluation, &EvaluationController::changed, rig.evaluation, [&] {
        if (rig.evaluation->running())
            linkWhileRunning.push_back(rig.evaluation->lastReport().has_value());
    });
    rig.run(one);
    QVERIFY(!linkWhileRunning.empty());
    QVERIFY(
        std::none_of(linkWhileRunning.begin(), linkWhileRunning.end(), [](bool b) { return b; }));
    // The finished run offers a link to its new report.
    QVERIFY(rig.evaluation->lastReport());
}

void EvaluationControllerTest::cancellingBeforeTheFirstRequest()
{
    EvaluationRig rig;
    rig.select(AIProvider::anthropic, std::string(test::evaluationModel));
    // Cancelling inside the first notification that reports running stops the run before any
    // request is sent.
    QObject::connect(rig.evaluation, &EvaluationController::changed, rig.evaluation, [&] {
        if (rig.evaluation->running())
            rig.evaluation->cancel();
    });
    rig.run(rig.scenarios({ "claims-intake.json" }));

    QVERIFY(!rig.evaluation->running());
    QCOMPARE(rig.evaluation->status(),
        std::string("Cancelled. 0 of 0 responses validated. Report saved."));
    QVERIFY(rig.ai->sent.empty());
    const Json report = rig.report();
    QCOMPARE(report["completed"].get<bool>(), false);
    QCOMPARE(report["stopReason"].get<std::string>(), std::string("Cancelled."));
    QVERIFY(report["requests"] == Json::array());
    // With no request timed, the report omits p50Seconds instead of writing a value.
    QVERIFY(!report.contains("p50Seconds"));
}

void EvaluationControllerTest::cancellingARequestInFlight()
{
    EvaluationRig rig;
    rig.select(AIProvider::anthropic, std::string(test::evaluationModel));
    rig.ai->hold = true;
    // Two scenarios, with the first request held, so the second scenario can only start after it
    // returns.
    rig.run(rig.scenarios({ "claims-intake.json", "field-scheduling.json" }));
    QVERIFY(rig.evaluation->running());
    QCOMPARE(rig.ai->sent.size(), std::size_t(1));
    QCOMPARE(rig.evaluation->status(),
        std::string("Evaluating claims-intake \u00B7 1 requests so far\u2026"));
    // Stopping goes through the model, as every cancellation of cloud work does.
    rig.model().cancelAnalysis();
    rig.continuous.seconds += 0.25;
    rig.ai->release();
    rig.settle();

    QVERIFY(!rig.evaluation->running());
    // Still one request: the second scenario never started after the cancellation.
    QCOMPARE(rig.ai->sent.size(), std::size_t(1));
    QVERIFY2(rig.evaluation->status().starts_with("Cancelled. 0 of 1 responses validated"),
        rig.evaluation->status().c_str());
    const Json report = rig.report();
    QCOMPARE(report["requests"].size(), std::size_t(1));
    // The held request is recorded with a cancelled outcome rather than dropped.
    QCOMPARE(report["requests"][0]["outcome"].get<std::string>(), std::string("cancelled"));
    QCOMPARE(report["stopReason"].get<std::string>(), std::string("Cancelled."));
}

void EvaluationControllerTest::anUnusableReportFolder()
{
    EvaluationRig rig;
    rig.select(AIProvider::anthropic, std::string(test::evaluationModel));
    {
        // A regular file where the evaluations folder belongs blocks creating it.
        std::ofstream squatter(storageFolder() / "evaluations");
        squatter << "not a folder";
    }
    rig.run(rig.scenarios({ "claims-intake.json" }));
    // Requests still went out, so the report folder is touched only when saving.
    QVERIFY(!rig.ai->sent.empty());
    QCOMPARE(rig.evaluation->status(),
        std::string("The evaluation ran but its report could not be saved."));
    // A failed save leaves no report link.
    QVERIFY(!rig.evaluation->lastReport());
    QVERIFY(!rig.evaluation->running());
}

void EvaluationControllerTest::requestFailuresKeepTheirKind()
{
    struct Case {
        const char* name;
        std::exception_ptr error;
        std::string category;
        bool cancelledTask;
    };
    // Transport time-outs map to "timeout". Transport cancels and other transport errors map to
    // "network". Only the Cancelled exception counts as a cancelled task. A file error maps to
    // "other", and an HTTP status maps to "http-" plus its code.
    const std::vector<Case> cases = {
        { "our time-out", std::make_exception_ptr(TransportError(TransportError::Kind::timedOut)),
            "timeout", false },
        { "the transport's cancel",
            std::make_exception_ptr(TransportError(TransportError::Kind::cancelled)), "network",
            false },
        { "a broken connection",
            std::make_exception_ptr(TransportError(TransportError::Kind::other)), "network",
            false },
        { "our cancel", std::make_exception_ptr(Cancelled()), "other", true },
        { "a ledger that could not be saved",
            std::make_exception_ptr(FileError(FileError::Kind::io, "disk full")), "other", false },
        { "Gemini's HTTP 503", std::make_exception_ptr(GeminiError::httpStatus(503)), "http-503",
            false },
    };
    for (const Case& failure : cases) {
        const EvaluationFailure mapped = ScenarioEvaluationController::failureOf(failure.error);
        QVERIFY2(mapped.category() == failure.category, failure.name);
        QVERIFY2(mapped.isCancelledTask() == failure.cancelledTask, failure.name);
    }
    // A transport cancel is not a cancelled task, yet isCancellation still reports it as a
    // cancellation.
    QVERIFY(ScenarioEvaluationController::failureOf(
        std::make_exception_ptr(TransportError(TransportError::Kind::cancelled)))
                .isCancellation());
}

// The real analysis controller, workers, clocks and network client; the provider is the fake
// server on the loopback interface.
void EvaluationControllerTest::aLiveRunOverTheLoopbackProvider()
{
    test::TemporaryFolder folder;
    SettingsStore settings(folder.path() / "config");
    test::FakeSecretStore keys;
    SerialExecutor secrets;
    SerialExecutor ledgerWorker;
    BootContinuousClock continuous;
    QtScheduler scheduler(continuous);
    SystemWallClock wall;
    SteadyCaptureClock capture;
    test::SequentialIdentifierSource ids;
    test::FakeProviderServer server;
    NetworkProviderTransport network;
    // Sends requests through the real network transport, rewritten to the fake server's base
    // address.
    test::RewritingTransport transport(network, server.base());
    test::FakeAppModelServices services(OpportunityState {});
    test::FakeFileDialogs dialogs;
    CloudAnalysisController ai(AnalysisEnvironment { .settings = &settings,
        .keys = &keys,
        .secretsExecutor = &secrets,
        .ledgerExecutor = &ledgerWorker,
        .scheduler = &scheduler,
        .wallClock = &wall,
        .continuousClock = &continuous,
        .captureClock = &capture,
        .ids = &ids,
        .transport = &transport,
        .sessions = {} });
    ScenarioEvaluationController evaluation(EvaluationEnvironment { .keys = &keys,
        .secretsExecutor = &secrets,
        .wallClock = &wall,
        .continuousClock = &continuous,
        .captureClock = &capture,
        .ids = &ids,
        .storageFolder = [&folder] { return folder.path() / "data"; },
        .scenarioFolder = test::bundledScenarios,
        .dialogs = &dialogs,
        .appBuild = "" });
    // services plays the app model, pointing at the real analysis controller with a chosen
    // provider and model.
    services.analysis = &ai;
    services.selectedProvider = AIProvider::gemini;
    services.model = "gemini-test";
    keys.store(AIProvider::gemini, "GEMINI-KEY-0123456789");
    UsagePolicy policy = test::confirmedPolicy(AIProvider::gemini, "gemini-test");
    // The confirmed rates stay valid for 86,400 seconds past the current wall time.
    policy.rateValidUntil = wall.now() + 86'400.0;
    ai.setPolicy(policy);
    bool loaded = false;
    // The coroutine loads the analysis controller's storage and sets loaded, which QTRY polls
    // while spinning the event loop for up to 5 seconds.
    launch(
        [](AnalysisController& analysis, std::filesystem::path root, bool& done) -> QCoro::Task<> {
            auto loading = analysis.load(std::move(root));
            co_await loading;
            done = true;
        }(ai, folder.path() / "data", loaded));
    QTRY_VERIFY_WITH_TIMEOUT(loaded, 5000);

    // Every request gets the same 200 answer with no observations, question or recommendations, so
    // each response can be validated.
    server.setFallback(test::CannedAnswer::of(200,
        test::providerAnswer(AIProvider::gemini,
            R"({"observations": [], "question": null, "recommendations": []})")));
    const std::filesystem::path two = folder.path() / "two";
    std::filesystem::create_directories(two);
    // Two bundled scenarios are copied into a folder named "two", which becomes the report's
    // scenarioSet.
    for (const char* name : { "claims-intake.json", "reservas-clinica.json" })
        std::filesystem::copy_file(test::bundledScenarios / name, two / name);
    std::filesystem::create_directories(folder.path() / "data");
    // Queues the dialog's answer, so chooseAndRun runs the "two" folder without user input.
    dialogs.answer({ two, std::nullopt });
    evaluation.chooseAndRun(services, EvaluationVariant::live);
    QTRY_VERIFY_WITH_TIMEOUT(evaluation.lastReport().has_value(), 20000);

    const std::string status = evaluation.status();
    QVERIFY2(status.starts_with("Evaluation finished. ") && status.ends_with(". Report saved."),
        status.c_str());
    const std::size_t sent = server.requests().size();
    // More than one request per scenario went to the server.
    QVERIFY(sent > 2);
    QVERIFY2(status.starts_with(
                 fmt::format("Evaluation finished. {} of {} responses validated", sent, sent)),
        status.c_str());
    // Each request carried the stored key in the provider's key header.
    for (const auto& request : server.requests())
        QCOMPARE(
            request.header("x-goog-api-key"), std::optional(std::string("GEMINI-KEY-0123456789")));
    // Every ledger charge shares one session id, "evaluation-" plus the report's createdAt.
    std::set<std::string> sessions;
    for (const UsageCharge& charge : ai.ledger().charges())
        sessions.insert(charge.sessionID);
    std::ifstream saved(*evaluation.lastReport());
    const Json report = parseJSON(std::string(std::istreambuf_iterator<char>(saved), {}));
    QCOMPARE(
        sessions, std::set<std::string> { "evaluation-" + report["createdAt"].get<std::string>() });
    QCOMPARE(report["scenarioSet"].get<std::string>(), std::string("two"));
    QCOMPARE(report["validated"].get<std::size_t>(), sent);
    // One ledger charge per request that reached the server.
    QCOMPARE(ai.ledger().charges().size(), sent);
    QCOMPARE(mode(*evaluation.lastReport()), 0600U);
    QCOMPARE(mode(evaluation.lastReport()->parent_path()), 0700U);
}

} // namespace norvail

QTEST_MAIN(norvail::EvaluationControllerTest)
#include "evaluation_controller_test.moc"
