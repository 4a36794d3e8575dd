/*
 * Runs the cloud analysis controller end to end against a fake provider on the loopback interface,
 * with real time, real worker threads and the real network client. `LiveRig` wires these parts
 * into one controller, and the single test drives one pass through them: load the usage ledger,
 * authorize a call, enqueue sources, then run the provider test twice. Checks cover the requests
 * the server saw, the stored ledger file and its permissions, and the status texts, including how
 * a refusal's message is cleaned before it is shown.
 */
#include "app/controllers/analysis_controller.h"
#include "app/controllers/provider_transport.h"
#include "app/controllers/qt_scheduler.h"
#include "core/concurrency/serial_executor.h"
#include "core/provider/usage_ledger_json.h"
#include "tests/app/controllers/analysis_rig.h"
#include "tests/support/qt/fake_provider_server.h"
#include "tests/support/qt/rewriting_transport.h"

#include <QElapsedTimer>
#include <QTest>
#include <fstream>
#include <sys/stat.h>

namespace norvail {

namespace {

// The provider test's reply: a recap answer with no observations, question or recommendations.
constexpr const char* recapAnswer
    = R"({"observations": [], "question": null, "recommendations": []})";
constexpr const char* savedKey = "GEMINI-KEY-0123456789";

// The controller on real time, real workers and the real network client, talking to the fake
// provider on the loopback interface.
struct LiveRig {
    LiveRig()
        : settings(folder.path())
        , scheduler(continuous)
        , transport(network, server.base())
        , services(test::runningCloudCall({ "We get 40 claims a day.",
              "Marta checks each one by hand.", "It takes her all morning." }))
    {
        // Every dependency comes from this rig's members; the sessions are left at their defaults.
        ai = std::make_unique<CloudAnalysisController>(AnalysisEnvironment { .settings = &settings,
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
        services.analysis = ai.get();
        services.engine = EngineEnvironment { &wall, &capture, &ids };
        keys.store(AIProvider::gemini, savedKey);
        ai->setPolicy(test::confirmedPolicy(AIProvider::gemini, "gemini-test"));
        // The wall clock here is the system clock, so the confirmed rates are made valid until one
        // day past the real current time.
        ai->setPolicy([&] {
            UsagePolicy policy = ai->policy();
            policy.rateValidUntil = wall.now() + 86'400.0;
            return policy;
        }());
    }

    // Members are built in declaration order, and the constructor relies on it: `scheduler` is
    // built from `continuous`, and `transport` from `network` and `server`, which are all declared
    // earlier.
    test::TemporaryFolder folder;
    SettingsStore settings;
    test::FakeSecretStore keys;
    SerialExecutor secrets;
    SerialExecutor ledgerWorker;
    BootContinuousClock continuous;
    QtScheduler scheduler;
    SystemWallClock wall;
    SteadyCaptureClock capture;
    test::SequentialIdentifierSource ids;
    test::FakeProviderServer server;
    NetworkProviderTransport network;
    test::RewritingTransport transport;
    test::FakeAppModelServices services;
    std::unique_ptr<CloudAnalysisController> ai;
};

} // namespace

class AnalysisEndToEndTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void aStretchOfCloudCoachingOverTheNetwork();
};

void AnalysisEndToEndTest::aStretchOfCloudCoachingOverTheNetwork()
{
    LiveRig rig;
    bool loaded = false;
    // The values are passed as coroutine parameters rather than captured, because parameters are
    // kept in the coroutine frame while captures would end with the temporary lambda.
    launch([](AnalysisController& ai, std::filesystem::path root, bool& done) -> QCoro::Task<> {
        auto loading = ai.load(std::move(root));
        co_await loading;
        done = true;
    }(*rig.ai, rig.folder.path(), loaded));
    QTRY_VERIFY_WITH_TIMEOUT(loaded, 5000);

    rig.server.setFallback(test::CannedAnswer::of(
        200, test::providerAnswer(AIProvider::gemini, test::liveAnswerText)));
    QElapsedTimer clock;
    qint64 requestedAfter = -1;
    // Records when, after the clock started, a request reached the server; a later request
    // overwrites an earlier time.
    rig.server.onRequest = [&](const test::RecordedRequest&) { requestedAfter = clock.elapsed(); };

    // The call is authorized under the session id "CALL", which the stored charge must carry later
    // on.
    rig.ai->authorize(rig.services, {}, "CALL", CoachingMode::single);
    clock.start();
    for (const char* id : { "s1", "s2", "s3" })
        rig.ai->enqueue(id);
    // Waits up to five seconds for the status that reports the analysis is done.
    QTRY_COMPARE_WITH_TIMEOUT(
        rig.ai->status(), std::string("Updated \u00B7 grounded in finalized sources"), 5000);

    // The three enqueued sources went out as a single request, sent at least 350 ms after the
    // first enqueue.
    QCOMPARE(rig.server.requests().size(), std::size_t(1));
    QVERIFY(requestedAfter >= 350);
    QCOMPARE(
        rig.server.requests()[0].header("x-goog-api-key"), std::optional(std::string(savedKey)));
    QCOMPARE(rig.services.sent.size(), std::size_t(1));
    // The last enqueued source is recorded as analyzed under its key "s3@1".
    QVERIFY(rig.services.state()->analyzedKeys->contains("s3@1"));
    const std::filesystem::path usage = rig.folder.path() / "usage.json";
    struct stat info { };
    // The usage ledger file must exist and be readable and writable only by its owner.
    QCOMPARE(::stat(usage.c_str(), &info), 0);
    QCOMPARE(info.st_mode & 0777U, 0600U);
    std::ifstream in(usage);
    const UsageLedger stored
        = decodeJSON<UsageLedger>(parseJSON(std::string(std::istreambuf_iterator<char>(in), {})));
    QCOMPARE(stored.charges().size(), std::size_t(1));
    // The charge is not an estimate, and its session id is the one given to `authorize`.
    QVERIFY(!stored.charges()[0].estimated);
    QCOMPARE(stored.charges()[0].sessionID, std::string("CALL"));

    // The provider test takes the same path.
    rig.ai->cancel();
    rig.server.setFallback(
        test::CannedAnswer::of(200, test::providerAnswer(AIProvider::gemini, recapAnswer)));
    rig.ai->testProvider(rig.services);
    QTRY_VERIFY_WITH_TIMEOUT(rig.ai->status().starts_with("Gemini test passed"), 5000);
    // The provider test adds exactly one request to the earlier one.
    QCOMPARE(rig.server.requests().size(), std::size_t(2));

    // A refusal shows the provider's words cleaned: no bidi override, never the key.
    rig.server.setFallback(test::CannedAnswer::of(401,
        writeJSON({ { "error",
            { { "code", 401 }, { "status", "UNAUTHENTICATED" },
                { "message",
                    std::string("API key ") + savedKey + " not valid \u202Etxt.exe" } } } })));
    rig.ai->testProvider(rig.services);
    QTRY_VERIFY_WITH_TIMEOUT(
        rig.ai->status().ends_with(" Test stopped; no automatic retry."), 5000);
    const std::string status = rig.ai->status();
    // The key text and the right-to-left override character both appear in the refusal's message,
    // so their absence from the status shows they were removed.
    QVERIFY2(status.starts_with("The provider returned HTTP 401"), status.c_str());
    QVERIFY(status.find(" Provider says: \u201C") != std::string::npos);
    QCOMPARE(status.find(savedKey), std::string::npos);
    QCOMPARE(status.find("\u202E"), std::string::npos);
}

} // namespace norvail

// Runs the test without a GUI; the moc include is needed because `Q_OBJECT` is declared in this
// source file.
QTEST_GUILESS_MAIN(norvail::AnalysisEndToEndTest)
#include "analysis_end_to_end_test.moc"
