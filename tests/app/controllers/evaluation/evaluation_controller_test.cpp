/*
 * Exercises the scenario evaluation controller in two settings. EvaluationRig puts it in the
 * application model over a scripted analysis controller and settles by draining the executor and
 * event queue. LoopbackEvaluation runs it over the real analysis controller and network client
 * against a scripted provider, and waits on the event loop. The tests cover the order in which
 * starts are refused, status texts, report names, permissions and contents, cancellation, how
 * failures are mapped, and how each provider failure stops or continues a run. Every run goes
 * through the fake file dialog, so each test queues a folder answer before calling chooseAndRun.
 */
#include "app/controllers/async/qt_scheduler.h"
#include "app/controllers/evaluation/evaluation_controller.h"
#include "app/controllers/provider/provider_transport.h"
#include "core/concurrency/serial_executor.h"
#include "core/provider/gemini_error.h"
#include "platform/files/atomic_file.h"
#include "tests/app/controllers/analysis/loopback_rig.h"
#include "tests/app/controllers/evaluation/evaluation_rig.h"
#include "tests/support/qt/qt_test_registry.h"

#include <QElapsedTimer>
#include <QTest>
#include <algorithm>
#include <fmt/format.h>
#include <sys/stat.h>

namespace norvail {

namespace {

using test::EvaluationRig;

// The createdAt value and report-name prefix the controller derives from EvaluationRig's fixed
// wall clock under TZ=UTC. The usage session ID is "evaluation-" plus this stamp.
constexpr const char* stamp = "20250304-091500";

// Returns the nine permission bits of `path`, or 0 when stat fails, so a file that is not there
// never compares equal to 0600 or 0700.
unsigned mode(const std::filesystem::path& path)
{
    struct stat info { };
    if (::stat(path.c_str(), &info) != 0)
        return 0;
    // The mask drops the file-type bits and the setuid, setgid and sticky bits, leaving only the
    // owner, group and other bits.
    return info.st_mode & 0777U;
}

// Exact, linear match over the recorded statuses, in any position.
bool contains(const std::vector<std::string>& texts, const std::string& text)
{
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

// The real evaluation controller over the real analysis controller on the loopback interface,
// answered by the scripted provider.
struct LoopbackEvaluation : test::LoopbackRig {
    // Declared before `evaluation`, so the dialogs exist when the controller is constructed with
    // their address. run() queues one answer for the controller's next folder request.
    test::FakeFileDialogs dialogs;

    // The storage folder is a lambda, so the controller resolves folder.path()/"data" when it
    // needs it. appBuild is left empty here.
    LoopbackEvaluation()
        : LoopbackRig(OpportunityState {})
        , evaluation(EvaluationEnvironment { .keys = &keys,
              .secretsExecutor = &secrets,
              .wallClock = &wall,
              .continuousClock = &continuous,
              .captureClock = &capture,
              .ids = &ids,
              .storageFolder = [this] { return folder.path() / "data"; },
              .scenarioFolder = test::bundledScenarios,
              .dialogs = &dialogs,
              .appBuild = "" })
    {
        // The ledger that run() loads and the reports folder live under this directory, so it must
        // exist before the first run.
        std::filesystem::create_directories(folder.path() / "data");
        serveScripted();
    }

    // A folder named `name` holding copies of the named bundled scenarios.
    std::filesystem::path scenarios(const std::vector<std::string>& names, const std::string& name)
    {
        // copy_file with default options throws when the target already exists, so a name may be
        // used only once per rig.
        const std::filesystem::path chosen = folder.path() / name;
        std::filesystem::create_directories(chosen);
        for (const std::string& file : names)
            std::filesystem::copy_file(test::bundledScenarios / file, chosen / file);
        return chosen;
    }

    // A folder named `name` holding the first `turns` turns of the bundled claims intake call.
    std::filesystem::path firstTurns(std::size_t turns, const std::string& name)
    {
        std::ifstream in(test::bundledScenarios / "claims-intake.json");
        Json scenario = parseJSON(std::string(std::istreambuf_iterator<char>(in), {}));
        Json& kept = scenario["turns"];
        // Keeps turns [0, turns) of the "turns" array; `turns` must not exceed the scenario's turn
        // count. For example, 4 keeps the first four turns.
        kept.erase(kept.begin() + static_cast<std::ptrdiff_t>(turns), kept.end());
        const std::filesystem::path chosen = folder.path() / name;
        std::filesystem::create_directories(chosen);
        // The temporary stream is flushed and closed at the end of this statement, so the file is
        // complete before the run reads it.
        std::ofstream(chosen / "claims-intake.json") << writeJSON(scenario);
        return chosen;
    }

    // Loads the ledger, runs a live evaluation of `chosen` (with quick picks and call plans when
    // `twoModel`) and waits for its report; false when it did not end in time.
    [[nodiscard]] bool run(const std::filesystem::path& chosen, bool twoModel = false)
    {
        // A ledger that fails to load ends the attempt before any dialog answer is queued or any
        // request is made.
        if (!load(folder.path() / "data"))
            return false;
        if (twoModel)
            ai->setCoachingMode(CoachingMode::fastAndThinker);
        dialogs.answer(FileChoice { .path = chosen });
        evaluation.chooseAndRun(services, EvaluationVariant::live);
        // Polls the event loop until a report path exists, for at most twice the loopback
        // patience. A run whose report is not saved leaves lastReport empty and so returns false
        // here.
        return QTest::qWaitFor(
            [this] { return evaluation.lastReport().has_value(); }, 2 * test::loopbackPatience);
    }

    // Dereferences lastReport without a check, so it may be called only after run() returned true.
    [[nodiscard]] Json report() const
    {
        std::ifstream saved(*evaluation.lastReport());
        return parseJSON(std::string(std::istreambuf_iterator<char>(saved), {}));
    }

    ScenarioEvaluationController evaluation;
};

} // namespace

// Each private slot is one Qt test function. Each slot builds its own rig, so no state carries
// over between tests.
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
    void providerFailuresOverTheLoopbackProvider();
    void anUndecodableAnswerKeepsWhatWasSent();
};

void EvaluationControllerTest::theFolderDialogOpensAtTheBundledScenarios()
{
    EvaluationRig rig;
    // select() stores the default key "KEY" and confirms rates for a day, so the start checks
    // pass.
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
    // Two requests: the closed dialog at the start and the dialog rig.run answered. The start
    // attempted during the run asked for no folder.
    QCOMPARE(asked.size(), std::size_t(2));
    QCOMPARE(rig.evaluation->status(), during);
    // Cancel before release, so the resumed request meets the cancelled token and the run ends
    // instead of continuing.
    rig.evaluation->cancel();
    rig.ai->release();
    rig.settle();
    QVERIFY(!rig.evaluation->running());
}

void EvaluationControllerTest::startsAreRefusedInOrder()
{
    EvaluationRig rig;
    // scenarios() numbers its folders, so `good` and `bad` are separate copies of the same file.
    const std::filesystem::path good = rig.scenarios({ "claims-intake.json" });
    const std::filesystem::path bad = rig.scenarios({ "claims-intake.json" });
    {
        std::ofstream broken(bad / "broken.json");
        // The extra file in `bad` is valid JSON but lacks what a scenario needs, which makes the
        // whole folder invalid.
        broken << R"({"id": "x", "agreement": "Agreed"})";
    }
    const std::filesystem::path empty = rig.fixture->home() / "empty";
    std::filesystem::create_directories(empty);
    {
        std::ofstream notes(empty / "notes.txt");
        // A folder with only a non-JSON file counts as having no scenario files.
        notes << "no scenarios here";
    }

    // A call engaged and unconfirmed rates at once: the first check speaks.
    rig.model().setProvider(AIProvider::gemini);
    rig.model().setProviderModel("gemini-test");
    rig.live->isEngaged = true;
    rig.run(good);
    QCOMPARE(rig.evaluation->status(),
        std::string("End the call or request before running an evaluation."));
    rig.live->isEngaged = false;
    rig.ai->isBusy = true;
    rig.run(good);
    QCOMPARE(rig.evaluation->status(),
        std::string("End the call or request before running an evaluation."));
    rig.ai->isBusy = false;

    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::filesystem::path folder;
        std::string status;
    };
    // The cases run in order and each arrange builds on the state left by the previous one. "rates
    // not confirmed" still has unconfirmed Gemini. "no key" confirms OpenAI but saves an empty
    // key. "an empty key" does the same for Gemini. The Anthropic selection with key "K" then
    // passes every provider check, so the last three cases reach the folder checks.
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
    // No case ever starts a run, so lastReport stays empty across all of them.
    for (const Case& refusal : cases) {
        refusal.arrange();
        rig.run(refusal.folder);
        QVERIFY2(rig.evaluation->status() == refusal.status, refusal.name);
        QVERIFY2(!rig.evaluation->running(), refusal.name);
        QVERIFY2(!rig.evaluation->lastReport(), refusal.name);
    }
    // None of the refusals reached the provider.
    QVERIFY(rig.ai->sent.empty());
}

void EvaluationControllerTest::aLiveRunOverTheBundledScenarios()
{
    EvaluationRig rig;
    rig.select(AIProvider::anthropic, std::string(test::evaluationModel), "ANTHROPIC-KEY");
    // The scripted controller answers at once, so settle() returns after the whole run and its
    // report.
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
    // One distinct charge ID per request: the set is as large as the list of requests only if no
    // two requests share an ID.
    std::set<std::string> charges;
    for (const auto& sent : rig.ai->sent) {
        QCOMPARE(sent.key, std::string("ANTHROPIC-KEY"));
        QCOMPARE(sent.sessionID, std::string("evaluation-") + stamp);
        QVERIFY(!sent.revealDetail);
        charges.insert(sent.chargeID);
    }
    QCOMPARE(charges.size(), rig.ai->sent.size());

    const std::filesystem::path file = *rig.evaluation->lastReport();
    // The name is the stamp, the variant and the provider, joined by dashes.
    QCOMPARE(file.filename().string(), std::string(stamp) + "-live-anthropic.json");
    QCOMPARE(file.parent_path(), rig.fixture->storageFolder() / "evaluations");
    // The report is readable only by its owner, and its folder is open only to its owner.
    QCOMPARE(mode(file), 0600U);
    QCOMPARE(mode(file.parent_path()), 0700U);
    const Json report = rig.report();
    QCOMPARE(report["createdAt"].get<std::string>(), std::string(stamp));
    QCOMPARE(report["appBuild"].get<std::string>(), std::string("1.2.3"));
    // scenarioSet is the chosen folder's name, just as the loopback test's folder "two" shows.
    QCOMPARE(report["scenarioSet"].get<std::string>(), std::string("dev"));
    QCOMPARE(report["coachingMode"].get<std::string>(), std::string("single"));
    QCOMPARE(report["completed"].get<bool>(), true);
    QCOMPARE(report["requestCount"].get<std::size_t>(), rig.ai->sent.size());
    QCOMPARE(report["validated"].get<std::size_t>(), rig.ai->sent.size());
    // Single mode writes no "pauses" entry; the two-model run below does.
    QVERIFY(!report.contains("pauses"));
    // Live requests at the lulls and the end, one deep pass per scenario at its end.
    const auto deep = std::count_if(rig.ai->sent.begin(), rig.ai->sent.end(),
        [](const auto& sent) { return sent.profile == ReasoningProfile::deep; });
    QCOMPARE(deep, 6);
}

void EvaluationControllerTest::startTextsAndReportNamesFollowVariantAndMode()
{
    EvaluationRig rig;
    rig.select(AIProvider::openAI, "gpt-test");
    // Two-model mode adds " · Fast + thinker" to the live start text and "two-model" to the report
    // name.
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
    QVERIFY(std::any_of(rig.ai->sent.begin(), rig.ai->sent.end(),
        [](const auto& sent) { return sent.profile == ReasoningProfile::pick; }));

    // Clearing both lists makes the checks below see only the full run.
    rig.statuses.clear();
    rig.ai->sent.clear();
    // The full variant shows no coaching mode in its text or file name, and every request uses the
    // full profile.
    rig.run(one, EvaluationVariant::full);
    QCOMPARE(
        rig.statuses.front(), std::string("Evaluating 1 fictional scenarios with OpenAI\u2026"));
    QCOMPARE(rig.evaluation->lastReport()->filename().string(),
        std::string(stamp) + "-full-openai.json");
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

    // A busy analysis controller refuses the start, and the earlier report link survives the
    // refusal.
    rig.ai->isBusy = true;
    rig.run(one);
    QCOMPARE(rig.evaluation->status(),
        std::string("End the call or request before running an evaluation."));
    QCOMPARE(rig.evaluation->lastReport(), earlier);
    rig.ai->isBusy = false;

    // A run that starts drops the link at once.
    std::vector<bool> linkWhileRunning;
    // Records whether a report link existed at every change while running. All false shows that a
    // start clears the link before its first running notification.
    QObject::connect(rig.evaluation, &EvaluationController::changed, rig.evaluation, [&] {
        if (rig.evaluation->running())
            linkWhileRunning.push_back(rig.evaluation->lastReport().has_value());
    });
    rig.run(one);
    QVERIFY(!linkWhileRunning.empty());
    QVERIFY(
        std::none_of(linkWhileRunning.begin(), linkWhileRunning.end(), [](bool b) { return b; }));
    QVERIFY(rig.evaluation->lastReport());
}

void EvaluationControllerTest::cancellingBeforeTheFirstRequest()
{
    EvaluationRig rig;
    rig.select(AIProvider::anthropic, std::string(test::evaluationModel));
    // Cancels at the first change that reports running, before any request is made. The report is
    // still written, with an empty request list and no p50Seconds.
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
    QVERIFY(!report.contains("p50Seconds"));
}

void EvaluationControllerTest::cancellingARequestInFlight()
{
    EvaluationRig rig;
    rig.select(AIProvider::anthropic, std::string(test::evaluationModel));
    rig.ai->hold = true;
    // Two scenarios, but only the first request goes out and is held. The second scenario is never
    // reached after the cancel.
    rig.run(rig.scenarios({ "claims-intake.json", "field-scheduling.json" }));
    QVERIFY(rig.evaluation->running());
    QCOMPARE(rig.ai->sent.size(), std::size_t(1));
    QCOMPARE(rig.evaluation->status(),
        std::string("Evaluating claims-intake \u00B7 1 requests so far\u2026"));
    // Stopping goes through the model, as every cancellation of cloud work does.
    rig.model().cancelAnalysis();
    // The manual clock moves only when a test sets it. It advances before the held request
    // resumes.
    rig.continuous.seconds += 0.25;
    // The released request meets the cancelled token, so its record reads "cancelled" and 0 of 1
    // responses are validated.
    rig.ai->release();
    rig.settle();

    QVERIFY(!rig.evaluation->running());
    QCOMPARE(rig.ai->sent.size(), std::size_t(1));
    QVERIFY2(rig.evaluation->status().starts_with("Cancelled. 0 of 1 responses validated"),
        rig.evaluation->status().c_str());
    const Json report = rig.report();
    QCOMPARE(report["requests"].size(), std::size_t(1));
    QCOMPARE(report["requests"][0]["outcome"].get<std::string>(), std::string("cancelled"));
    QCOMPARE(report["stopReason"].get<std::string>(), std::string("Cancelled."));
}

void EvaluationControllerTest::anUnusableReportFolder()
{
    EvaluationRig rig;
    rig.select(AIProvider::anthropic, std::string(test::evaluationModel));
    {
        // A plain file stands where the controller makes its reports folder. The environment uses
        // the same storageFolder(), so the path matches.
        std::ofstream squatter(storageFolder() / "evaluations");
        squatter << "not a folder";
    }
    rig.run(rig.scenarios({ "claims-intake.json" }));
    // Requests are still sent; only saving fails, so no link is kept and the run still ends.
    QVERIFY(!rig.ai->sent.empty());
    QCOMPARE(rig.evaluation->status(),
        std::string("The evaluation ran but its report could not be saved."));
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
    // Worked mapping: the transport's timeout gives "timeout". The transport's cancel and other
    // transport errors both give "network". Cancelled() gives "other" and is the only case that is
    // a cancelled task. A file error gives "other". Gemini's HTTP 503 gives "http-503".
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
    // The transport's cancel counts as a cancellation even though it is neither a cancelled task
    // nor categorised as one.
    QVERIFY(ScenarioEvaluationController::failureOf(
        std::make_exception_ptr(TransportError(TransportError::Kind::cancelled)))
                .isCancellation());
}

// A live run over two bundled scenarios through the real analysis controller, workers, clocks
// and network client; the scripted provider answers on the loopback interface.
void EvaluationControllerTest::aLiveRunOverTheLoopbackProvider()
{
    LoopbackEvaluation rig;
    // The key must reach every request in the x-goog-api-key header, as checked below.
    rig.select(AIProvider::gemini, "gemini-test", "GEMINI-KEY-0123456789");
    QVERIFY(rig.run(rig.scenarios({ "claims-intake.json", "reservas-clinica.json" }, "two")));

    const std::string status = rig.evaluation.status();
    const std::size_t sent = rig.server.requests().size();
    // The counts come from the server's own list of received requests, so the validated count and
    // the ledger are checked against real traffic.
    QVERIFY(sent > 2);
    QVERIFY2(status.starts_with(
                 fmt::format("Evaluation finished. {} of {} responses validated", sent, sent)),
        status.c_str());
    QVERIFY2(status.ends_with(". Report saved."), status.c_str());
    for (const auto& request : rig.server.requests())
        QCOMPARE(
            request.header("x-goog-api-key"), std::optional(std::string("GEMINI-KEY-0123456789")));
    // The real wall clock sets createdAt here, so the expected session is read back from the
    // report. All charges must fall in that one session.
    std::set<std::string> sessions;
    for (const UsageCharge& charge : rig.ai->ledger().charges())
        sessions.insert(charge.sessionID);
    const Json report = rig.report();
    QCOMPARE(
        sessions, std::set<std::string> { "evaluation-" + report["createdAt"].get<std::string>() });
    QCOMPARE(report["scenarioSet"].get<std::string>(), std::string("two"));
    QCOMPARE(report["validated"].get<std::size_t>(), sent);
    QCOMPARE(rig.ai->ledger().charges().size(), sent);
    // The scripted answers cite the scenarios' own lines, so the validated live requests carry
    // observations and questions, and the deep passes recommendations.
    const Json& requests = report["requests"];
    // Live records carry a question and observations, and deep records carry recommendations,
    // because the scripted answers cite the scenario's lines.
    QVERIFY(std::any_of(requests.begin(), requests.end(), [](const Json& request) {
        return request["profile"] == "live" && request.contains("question")
            && !request["observations"].empty();
    }));
    QVERIFY(std::any_of(requests.begin(), requests.end(), [](const Json& request) {
        return request["profile"] == "deep" && !request["recommendations"].empty();
    }));
    QCOMPARE(mode(*rig.evaluation.lastReport()), 0600U);
    QCOMPARE(mode(rig.evaluation.lastReport()->parent_path()), 0700U);
}

// Each way a provider fails, through a real run over the network: the failed request's record
// names the failure, and the run stops or goes on as the failure and its lane say.
void EvaluationControllerTest::providerFailuresOverTheLoopbackProvider()
{
    using Failure = test::ScriptedProviderAnswers::Failure;
    using Kind = test::ScriptedProviderAnswers::RequestKind;
    // Shared tail of every rate-limit status.
    const std::string rateText = "The provider rate or account quota limit was reached.";
    struct Case {
        const char* name;
        AIProvider provider;
        bool twoModel;
        test::ScriptedProviderAnswers::Switch failure;
        std::string outcome;
        std::string lane;
        // The run stops with this status; when empty it finishes.
        std::string stopStatus;
    };
    // Each switch fails one request of a kind. Where it carries 1, the second request of that kind
    // fails: "418 on the second live request" validates one live answer first, so its status reads
    // "1 of 2". Rate limits and 418 on live or deep requests stop the run; on picks and plans, and
    // for undecodable answers, the failure is only counted.
    const std::vector<Case> cases = {
        { "429 on a live request", AIProvider::openAI, false, { Failure::rateLimited, Kind::live },
            "http-429-rateLimited", "single",
            "The provider rejected a request. " + rateText
                + " 0 of 1 responses validated. Report saved." },
        { "429 on the deep pass", AIProvider::gemini, false,
            { Failure::rateLimited, Kind::recommendations }, "http-429-rateLimited", "deep",
            "The provider rejected a request. " + rateText },
        { "429 on the quick pick after the first plan", AIProvider::openAI, true,
            { Failure::rateLimited, Kind::pick }, "http-429-rateLimited", "pick-after-plan", "" },
        { "429 on a later quick pick", AIProvider::gemini, true,
            { Failure::rateLimited, Kind::pick, 1 }, "http-429-rateLimited", "pick", "" },
        { "429 on a call plan", AIProvider::anthropic, true, { Failure::rateLimited, Kind::plan },
            "http-429-rateLimited", "thinker", "" },
        { "418 on a live request", AIProvider::anthropic, false, { Failure::teapot, Kind::live },
            "http-418", "single",
            "The provider rejected a request. HTTP 418. 0 of 1 responses validated. Report "
            "saved." },
        { "418 on the second live request", AIProvider::gemini, false,
            { Failure::teapot, Kind::live, 1 }, "http-418", "single",
            "The provider rejected a request. HTTP 418. 1 of 2 responses validated" },
        { "a silent provider", AIProvider::gemini, false, { Failure::silence, Kind::live },
            "timeout", "single",
            "The provider connection failed. 0 of 1 responses validated. Report saved." },
        { "an undecodable live answer", AIProvider::openAI, false,
            { Failure::undecodable, Kind::live }, "request-invalidResponse", "single", "" },
    };
    for (const Case& failure : cases) {
        // A fresh loopback rig per case, so no switch, ledger or report carries over.
        LoopbackEvaluation rig;
        rig.select(failure.provider, "model-test", "KEY-0123456789");
        rig.answers.add(failure.failure);
        // A two-model run sends a quick pick and often a plan at every turn.
        QVERIFY2(rig.run(rig.firstTurns(failure.twoModel ? 4 : 8, "short"), failure.twoModel),
            failure.name);
        // The switch was used, so the failure really happened in this run.
        QVERIFY2(!rig.answers.pending(), failure.name);

        const Json report = rig.report();
        const Json& requests = report["requests"];
        const auto failed = std::find_if(requests.begin(), requests.end(),
            [](const Json& request) { return request["outcome"] != "validated"; });
        QVERIFY2(failed != requests.end(), failure.name);
        QVERIFY2((*failed)["outcome"] == failure.outcome, failure.name);
        QVERIFY2((*failed)["lane"] == failure.lane, failure.name);
        // Exactly one failed record, and one record per request the server received.
        const auto failures = std::count_if(requests.begin(), requests.end(),
            [](const Json& request) { return request["outcome"] != "validated"; });
        QVERIFY2(failures == 1, failure.name);
        QVERIFY2(requests.size() == rig.server.requests().size(), failure.name);
        // The scripted quick picks choose the plan's first move, and the engine takes them.
        if (failure.twoModel)
            QVERIFY2(std::any_of(requests.begin(), requests.end(),
                         [](const Json& request) {
                             // The engine took the scripted pick "m1" on some validated request.
                             return request["outcome"] == "validated" && request.contains("pick")
                                 && request["pick"] == "m1";
                         }),
                failure.name);
        const std::string status = rig.evaluation.status();
        if (failure.stopStatus.empty()) {
            // Only counted: the run goes on to the end of the scenario.
            QVERIFY2(report["completed"] == true, failure.name);
            QVERIFY2(!report.contains("stopReason"), failure.name);
            QVERIFY2(
                status.starts_with(fmt::format("Evaluation finished. {} of {} responses validated",
                    requests.size() - 1, requests.size())),
                status.c_str());
            // The failed record is not the last one: the run kept going after it.
            QVERIFY2(failed + 1 != requests.end(), failure.name);
        } else {
            QVERIFY2(report["completed"] == false, failure.name);
            QVERIFY2(status.starts_with(failure.stopStatus), status.c_str());
            QVERIFY2(status.ends_with(". Report saved."), status.c_str());
            // The failed record is the last one: the run stopped at it.
            QVERIFY2(failed + 1 == requests.end(), failure.name);
        }
    }
}

// A decoding failure keeps what the provider sent: the time, the tokens and the text.
void EvaluationControllerTest::anUndecodableAnswerKeepsWhatWasSent()
{
    LoopbackEvaluation rig;
    rig.select(AIProvider::anthropic, "model-test", "KEY-0123456789");
    // Two undecodable live answers starting at the first, then one silent live request. Twelve
    // turns offer more live requests than these three.
    rig.answers.add({ test::ScriptedProviderAnswers::Failure::undecodable,
        test::ScriptedProviderAnswers::RequestKind::live, 0, 2 });
    rig.answers.add({ test::ScriptedProviderAnswers::Failure::silence,
        test::ScriptedProviderAnswers::RequestKind::live, 2, 1 });
    QVERIFY(rig.run(rig.firstTurns(12, "short")));

    // Two undecodable answers, then silence: three failures in a row stop the run.
    const Json report = rig.report();
    QCOMPARE(report["stopReason"].get<std::string>(),
        std::string("Three responses in a row failed; stopped to avoid further spending."));
    const Json& requests = report["requests"];
    // The third consecutive failure stops the run, so exactly three records exist.
    QCOMPARE(requests.size(), std::size_t(3));
    for (std::size_t i = 0; i < 2; ++i) {
        const Json& record = requests[i];
        QCOMPARE(record["outcome"].get<std::string>(), std::string("request-invalidResponse"));
        // Undecodable answers keep the measured time, the reported token counts and the raw text.
        QVERIFY(record["seconds"].get<double>() > 0);
        QVERIFY(record["inputTokens"].get<std::int64_t>() > 0);
        QVERIFY(record["outputTokens"].get<std::int64_t>() > 0);
        QCOMPARE(record["output"].get<std::string>(),
            std::string(test::ScriptedProviderAnswers::undecodableText));
    }
    QCOMPARE(requests[2]["outcome"].get<std::string>(), std::string("timeout"));
    // The timed-out request got no answer, so none of these fields are written.
    for (const char* key : { "seconds", "inputTokens", "outputTokens", "output" })
        QVERIFY2(!requests[2].contains(key), key);
    // The tokens the undecodable answers reported were charged; the silent request stays an
    // estimate.
    const auto& charges = rig.ai->ledger().charges();
    QCOMPARE(charges.size(), std::size_t(3));
    // The first two charges use the tokens the provider reported. The silent request is charged
    // only as an estimate.
    QVERIFY(!charges[0].estimated && !charges[1].estimated && charges[2].estimated);
}

} // namespace norvail

// Registers the test class with the runner. The moc include is needed because the Q_OBJECT class
// is defined in this file.
NORVAIL_QT_TEST(norvail::EvaluationControllerTest);
#include "evaluation_controller_test.moc"
