/*
 * Drives the analysis controller end to end. It runs on real time, real worker threads and the
 * real network client, against a fake provider listening on the loopback interface, so every wait
 * is a QTRY timeout rather than a stepped clock. Each test builds a LiveRig, loads the controller
 * from the rig's folder, points the server at a canned or scripted answer, authorizes a session
 * and enqueues sources. It then checks the status text, the requests the server recorded, what
 * reached the services, and the usage ledger in memory and on disk. The three paths are a
 * coalesced update followed by provider tests, each failure kind holding the live lane until an
 * explicit retry, and a rate-limited quick pick that stops only its own lane.
 */
#include "app/controllers/analysis/analysis_controller.h"
#include "app/controllers/async/qt_scheduler.h"
#include "app/controllers/provider/provider_transport.h"
#include "core/concurrency/serial_executor.h"
#include "core/provider/usage_ledger_json.h"
#include "tests/app/controllers/analysis/loopback_rig.h"
#include "tests/support/qt/qt_test_registry.h"
#include "tests/support/sample_record.h"

#include <QElapsedTimer>
#include <QTest>
#include <fstream>
#include <sys/stat.h>

namespace norvail {

namespace {

// The key stored for the selected provider. The tests check that it travels in the request header
// and never shows up in any status text.
constexpr const char* savedKey = "GEMINI-KEY-0123456789";

// The controller during a running call on real time, real workers and the real network client,
// talking to the fake provider on the loopback interface; Gemini is selected.
struct LiveRig : test::LoopbackRig {
    // The call has three finalized lines, s1 to s3, and the tests enqueue all of them.
    LiveRig()
        : LoopbackRig(test::runningCloudCall({ "We get 40 claims a day.",
            "Marta checks each one by hand.", "It takes her all morning." }))
    {
        // Selection happens here, so a test talks to Gemini with savedKey unless it calls select
        // again, as providerFailuresHoldTheLiveLane does for each case.
        select(AIProvider::gemini, "gemini-test", savedKey);
    }
};

} // namespace

class AnalysisEndToEndTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void aStretchOfCloudCoachingOverTheNetwork();
    void providerFailuresHoldTheLiveLane();
    void aRateLimitedQuickPickStopsOnlyItsLane();
};

// Covers one live update over the network, then two provider tests over the same server, the
// second of which the provider refuses.
void AnalysisEndToEndTest::aStretchOfCloudCoachingOverTheNetwork()
{
    LiveRig rig;
    bool loaded = false;
    // Loading is a coroutine that finishes on workers. The flag, set only after the co_await
    // returns, is what QTRY polls on the test thread.
    launch([](AnalysisController& ai, std::filesystem::path root, bool& done) -> QCoro::Task<> {
        auto loading = ai.load(std::move(root));
        co_await loading;
        done = true;
    }(*rig.ai, rig.folder.path(), loaded));
    QTRY_VERIFY_WITH_TIMEOUT(loaded, test::loopbackPatience);

    // The fallback answers with a 200 carrying the live answer text in the shape Gemini returns.
    rig.server.setFallback(test::CannedAnswer::of(
        200, test::providerAnswer(AIProvider::gemini, test::liveAnswerText)));
    QElapsedTimer clock;
    qint64 requestedAfter = -1;
    // Overwritten on every request, so after the single request below it holds that request's
    // arrival time.
    rig.server.onRequest = [&](const test::RecordedRequest&) { requestedAfter = clock.elapsed(); };

    rig.ai->authorize(rig.services, {}, "CALL", CoachingMode::single);
    // The clock starts after authorization, so requestedAfter measures only the wait from the
    // first enqueue to the send.
    clock.start();
    // The three enqueues land back to back, inside one debounce, so they must reach the server as
    // one request.
    for (const char* id : { "s1", "s2", "s3" })
        rig.ai->enqueue(id);
    QTRY_COMPARE_WITH_TIMEOUT(rig.ai->status(),
        std::string("Updated \u00B7 grounded in finalized sources"), test::loopbackPatience);

    QCOMPARE(rig.server.requests().size(), std::size_t(1));
    // Arriving no sooner than 350 ms after the first enqueue shows that the debounce really waited
    // on real time.
    QVERIFY(requestedAfter >= 350);
    QCOMPARE(
        rig.server.requests()[0].header("x-goog-api-key"), std::optional(std::string(savedKey)));
    QCOMPARE(rig.services.sent.size(), std::size_t(1));
    // Analysed keys take the form id@generation. Finding s3@1 shows the window reached the newest
    // source.
    QVERIFY(rig.services.state()->analyzedKeys->contains("s3@1"));
    const std::filesystem::path usage = rig.folder.path() / "usage.json";
    struct stat info { };
    // The ledger file must exist and be readable and writable by the owner alone, mode 0600.
    QCOMPARE(::stat(usage.c_str(), &info), 0);
    QCOMPARE(info.st_mode & 0777U, 0600U);
    std::ifstream in(usage);
    // Reads the whole file back and decodes it. One settled charge under session CALL shows the
    // answer's token counts were booked, not estimated.
    const UsageLedger stored
        = decodeJSON<UsageLedger>(parseJSON(std::string(std::istreambuf_iterator<char>(in), {})));
    QCOMPARE(stored.charges().size(), std::size_t(1));
    QVERIFY(!stored.charges()[0].estimated);
    QCOMPARE(stored.charges()[0].sessionID, std::string("CALL"));

    // The provider test takes the same path.
    rig.ai->cancel();
    rig.server.setFallback(
        test::CannedAnswer::of(200, test::providerAnswer(AIProvider::gemini, test::recapAnswer)));
    // The second recorded request shows that the provider test travels through the same network
    // client and server.
    rig.ai->testProvider(rig.services);
    QTRY_VERIFY_WITH_TIMEOUT(
        rig.ai->status().starts_with("Gemini test passed"), test::loopbackPatience);
    QCOMPARE(rig.server.requests().size(), std::size_t(2));

    // A refusal shows the provider's words cleaned: no bidi override, never the key.
    rig.server.setFallback(test::CannedAnswer::of(401,
        writeJSON({ { "error",
            { { "code", 401 }, { "status", "UNAUTHENTICATED" },
                { "message",
                    std::string("API key ") + savedKey + " not valid \u202Etxt.exe" } } } })));
    rig.ai->testProvider(rig.services);
    QTRY_VERIFY_WITH_TIMEOUT(
        rig.ai->status().ends_with(" Test stopped; no automatic retry."), test::loopbackPatience);
    const std::string status = rig.ai->status();
    QVERIFY2(status.starts_with("The provider returned HTTP 401"), status.c_str());
    QVERIFY(status.find(" Provider says: \u201C") != std::string::npos);
    QCOMPARE(status.find(savedKey), std::string::npos);
    QCOMPARE(status.find("\u202E"), std::string::npos);
}

// Each way a provider can fail, over the network: the live lane says why, keeps the sources
// queued and waits for an explicit retry, which then goes through.
void AnalysisEndToEndTest::providerFailuresHoldTheLiveLane()
{
    using Failure = test::ScriptedProviderAnswers::Failure;
    // One row per failure: the provider to select, the scripted failure, and the status text the
    // lane must show.
    struct Case {
        const char* name;
        AIProvider provider;
        Failure failure;
        std::string status;
        // The failed answer reported its tokens, so its charge is settled.
        bool settled;
    };
    const std::vector<Case> cases = {
        { "rate limited", AIProvider::openAI, Failure::rateLimited,
            "The provider returned HTTP 429 (rate_limit_exceeded). The provider rate or account "
            "quota limit was reached.",
            false },
        { "an unexpected status", AIProvider::anthropic, Failure::teapot,
            "The provider returned HTTP 418 (teapot_error). Check account access and model "
            "settings.",
            false },
        { "silence", AIProvider::gemini, Failure::silence, "The provider request timed out.",
            false },
        { "an undecodable answer", AIProvider::gemini, Failure::undecodable,
            "The provider response failed validation.", true },
    };
    // A fresh rig per case keeps one case's blocked lane, ledger and recorded requests out of the
    // next.
    for (const Case& failure : cases) {
        LiveRig rig;
        // Replaces the constructor's Gemini selection with this case's provider and a key of its
        // own.
        rig.select(failure.provider, "model-test", "KEY-0123456789");
        QVERIFY2(rig.load(rig.folder.path()), failure.name);
        rig.serveScripted();
        // Scripts exactly one failing answer for the live request kind. The retry's request is
        // then answered by the script's normal path.
        rig.answers.add({ failure.failure, test::ScriptedProviderAnswers::RequestKind::live });

        rig.ai->authorize(rig.services, {}, "CALL", CoachingMode::single);
        for (const char* id : { "s1", "s2", "s3" })
            rig.ai->enqueue(id);
        // Waits for the block itself, then compares the full text: the case's reason followed by
        // the fixed queued-sources sentence.
        QTRY_VERIFY2_WITH_TIMEOUT(rig.ai->analysisBlocked(), failure.name, test::loopbackPatience);
        QVERIFY2(rig.ai->status() == failure.status + " Sources remain queued; retry explicitly.",
            rig.ai->status().c_str());
        // Nothing reached the services and the server saw one request, so the failed answer was
        // neither applied nor retried on its own.
        QVERIFY2(rig.services.sent.empty(), failure.name);
        QCOMPARE(rig.server.requests().size(), std::size_t(1));
        QCOMPARE(rig.ai->ledger().charges().size(), std::size_t(1));
        // A charge is booked either way. It is settled only when the failed answer reported
        // tokens, which here is the undecodable case alone.
        QVERIFY2(rig.ai->ledger().charges()[0].estimated != failure.settled, failure.name);

        // Only the explicit retry sends again. The second request goes through and clears the
        // block.
        rig.ai->retry(AnalysisController::Pass::update);
        QTRY_COMPARE_WITH_TIMEOUT(rig.ai->status(),
            std::string("Updated \u00B7 grounded in finalized sources"), test::loopbackPatience);
        QVERIFY(!rig.ai->analysisBlocked());
        QCOMPARE(rig.server.requests().size(), std::size_t(2));
        QCOMPARE(rig.services.sent.size(), std::size_t(1));
        QVERIFY(rig.services.state()->analyzedKeys->contains("s3@1"));
    }
}

// The quick-pick lane over the network: a rate limit stops that lane alone until a retry.
void AnalysisEndToEndTest::aRateLimitedQuickPickStopsOnlyItsLane()
{
    // Copies the current state and gives it a one-move plan, so the pick lane has something to
    // choose from.
    LiveRig rig;
    OpportunityState planned = *rig.services.state();
    CallPlan plan;
    plan.id = "PLAN-1";
    plan.generation = test::sampleGeneration;
    plan.moves
        = { PlanMove { "m1", Checkpoint::ownership, "Who else checks them?", "why", "now", {} } };
    planned.callPlan = plan;
    rig.services.setState(std::move(planned));
    QVERIFY(rig.load(rig.folder.path()));
    rig.serveScripted();
    // Scripts a rate limit for the pick request kind only, leaving live requests unaffected.
    rig.answers.add({ test::ScriptedProviderAnswers::Failure::rateLimited,
        test::ScriptedProviderAnswers::RequestKind::pick });

    // With all three sources in scope and the two-model mode, the controller can run a pick on its
    // own.
    rig.ai->authorize(rig.services, { "s1", "s2", "s3" }, "CALL", CoachingMode::fastAndThinker);
    rig.ai->runPick(AnalysisController::PickOccasion::onItsOwn);
    QTRY_VERIFY_WITH_TIMEOUT(rig.ai->pickBlocked(), test::loopbackPatience);
    // Pick failures are framed as "Quick questions stopped" and end with "Retry explicitly."
    // rather than the live lane's queued-sources sentence.
    QCOMPARE(rig.ai->status(),
        std::string("Quick questions stopped. The provider returned HTTP 429 (resource_exhausted). "
                    "The provider rate or account quota limit was reached. Retry explicitly."));
    QCOMPARE(rig.ai->pickFailure(), std::optional(rig.ai->status()));
    // The live lane stays unblocked, and no pick time is recorded for the failed attempt.
    QVERIFY(!rig.ai->analysisBlocked());
    QCOMPARE(rig.ai->lastPickSeconds(), std::optional<double>());

    // The retry asks again, and the scripted pick (listen) goes through.
    rig.ai->retry(AnalysisController::Pass::update);
    // A recorded pick duration is the sign that the retried pick completed. Pick failure and block
    // are then both cleared.
    QTRY_VERIFY_WITH_TIMEOUT(rig.ai->lastPickSeconds().has_value(), test::loopbackPatience);
    QVERIFY(!rig.ai->pickBlocked());
    QCOMPARE(rig.ai->pickFailure(), std::optional<std::string>());
}

} // namespace norvail

NORVAIL_QT_TEST(norvail::AnalysisEndToEndTest);
#include "analysis_end_to_end_test.moc"
