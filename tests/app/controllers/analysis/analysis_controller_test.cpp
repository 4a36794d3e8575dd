/*
 * Tests `AnalysisController` through `AnalysisRig`. They cover how it reads stored settings and
 * the usage ledger, how it adds up daily and session costs, and how `transmit` books an estimated
 * charge on disk before a request goes out and settles it from the provider's answer. They also
 * check that it refuses to send when the ledger is unusable or the pricing is unconfirmed. A
 * coroutine helper records each `transmit` outcome, so a test runs `settle()` and then inspects
 * the body, the error and the ledger. The last test checks the one sentence `safeFailure` gives
 * each error type.
 */
#include "app/controllers/analysis/analysis_controller.h"
#include "core/clock/date_format.h"
#include "core/coaching_request/provider_request.h"
#include "core/provider/gemini_error.h"
#include "core/provider/provider_error.h"
#include "core/provider/provider_http_error.h"
#include "core/provider/usage_ledger_json.h"
#include "core/record/engine_error.h"
#include "platform/provider/usage_ledger_store.h"
#include "tests/app/controllers/analysis/analysis_rig.h"
#include "tests/support/qt/qt_test_registry.h"
#include "tests/support/sample_draft_call.h"
#include "tests/support/sample_usage_ledger.h"

#include <QTest>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>

namespace norvail {

using namespace std::chrono_literals;
using test::AnalysisRig;

namespace {

// Reads the whole file as raw bytes; when the file cannot be opened the stream has nothing to
// give, so the result is empty.
std::string readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Decodes the ledger as it is on disk, not the controller's copy in memory, so a test sees what
// was actually written.
UsageLedger storedLedger(const std::filesystem::path& file)
{
    return decodeJSON<UsageLedger>(parseJSON(readFile(file)));
}

// Keeps only the permission bits, so a mode such as 0600 compares without the file-type bits.
unsigned permissions(const std::filesystem::path& file)
{
    struct stat info { };
    ::stat(file.c_str(), &info);
    return info.st_mode & 0777U;
}

// The outcome of one `transmit`: its body or the text of its error.
struct Transmitted {
    // Set only when `transmit` completed with a body.
    std::optional<std::string> body;
    // The `safeFailure` sentence for the caught exception; some lambdas below fill only one of
    // `failure` and `error`.
    std::optional<std::string> failure;
    std::exception_ptr error;
};

// Runs one `transmit` with a fixed provider, model, confirmed policy, charge id "CHARGE-1" and
// session "SESSION-1", and records the outcome in `into`. `reveal` chooses whether the provider's
// message may appear in the failure text. Every exception is caught, so each outcome ends up in
// `into`.
QCoro::Task<> transmitInto(
    AnalysisController& ai, ReasoningInput input, std::string key, bool reveal, Transmitted& into)
{
    try {
        auto sending
            = ai.transmit(std::move(input), std::move(key), AIProvider::gemini, "gemini-test", "",
                test::confirmedPolicy(AIProvider::gemini, "gemini-test"), "CHARGE-1", "SESSION-1",
                reveal ? AnalysisController::ErrorDetail::revealed
                       : AnalysisController::ErrorDetail::withheld,
                CancelToken());
        into.body = co_await sending;
    } catch (...) {
        into.error = std::current_exception();
        into.failure = AnalysisController::safeFailure(into.error);
    }
}

// A live coaching input over a running cloud call built from the shared sample lines.
ReasoningInput liveInput()
{
    return test::coachingInput(test::runningCloudCall(test::callLines), ReasoningProfile::live);
}

// A provider error body that still reports token usage (1000 in, 10 out), so an error answer has
// usage to settle its charge with.
std::string usageBody(int status, std::string message)
{
    return writeJSON({ { "error",
                           { { "code", status }, { "message", message },
                               { "status", "UNAUTHENTICATED" } } },
        { "usageMetadata", { { "promptTokenCount", 1000 }, { "candidatesTokenCount", 10 } } } });
}

} // namespace

class AnalysisControllerTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void aFreshInstallReadsDefaults();
    void storedSettingsAreReadStrictly();
    void anUnreadableLedgerBlocksSpendingUntilRestart();
    void theLedgerIsWrittenOwnerOnly();
    void costsAddTodaysAndTheSessionsCharges();
    void transmitBooksBeforeSendingAndSettlesAfter();
    void errorAnswersAreSettledBeforeTheyThrow();
    void refusedReservationsSendNothing();
    void safeFailureGivesOneSentencePerError();
};

// A rig with a default policy and no usage file. The defaults load, storage counts as available,
// and loading writes nothing to disk.
void AnalysisControllerTest::aFreshInstallReadsDefaults()
{
    AnalysisRig rig;
    rig.ai->setPolicy(UsagePolicy {});
    rig.load();
    QCOMPARE(rig.ai->policy(), UsagePolicy {});
    QCOMPARE(rig.ai->coachingMode(), CoachingMode::single);
    QVERIFY(rig.ai->ledger().charges().empty());
    QVERIFY(rig.ai->usageStorageAvailable());
    QCOMPARE(rig.ai->status(), std::string("Local coaching ready"));
    QVERIFY(!std::filesystem::exists(rig.usageFile()));
}

void AnalysisControllerTest::storedSettingsAreReadStrictly()
{
    struct Case {
        const char* mode;
        CoachingMode expected;
    };
    // Only the exact spelling "fastAndThinker" selects that mode; a different case, or an unknown
    // name such as "thinker", falls back to `single`.
    for (const Case& c : { Case { "fastAndThinker", CoachingMode::fastAndThinker },
             Case { "FastAndThinker", CoachingMode::single },
             Case { "single", CoachingMode::single }, Case { "thinker", CoachingMode::single } }) {
        AnalysisRig rig;
        rig.settings.setText("coachingMode", c.mode);
        rig.load();
        QCOMPARE(rig.ai->coachingMode(), c.expected);
    }

    // A saved policy round-trips through the settings; its date is seconds since 2001.
    AnalysisRig rig;
    UsagePolicy policy = test::confirmedPolicy(AIProvider::anthropic, "claude-x");
    policy.rateValidUntil = 788'918'400.0; // 2026-01-01T00:00:00Z
    rig.ai->setPolicy(policy);
    rig.ai->savePolicy();
    const double storedDate
        = rig.settings.object("usagePolicy")->at("rateValidUntil").get<double>();
    QCOMPARE(storedDate, 788'918'400.0);
    // A fresh rig given only the stored object must decode the same policy, date included.
    AnalysisRig reread;
    reread.settings.setObject("usagePolicy", *rig.settings.object("usagePolicy"));
    reread.load();
    QCOMPARE(reread.ai->policy(), policy);

    // A policy that does not decode leaves the one in use.
    AnalysisRig broken;
    // A text value for `sessionLimit` is enough to make the stored object fail to decode.
    broken.settings.setObject("usagePolicy", Json { { "sessionLimit", "lots" } });
    broken.load();
    QCOMPARE(broken.ai->policy(), test::confirmedPolicy(AIProvider::gemini, "gemini-test"));
}

void AnalysisControllerTest::anUnreadableLedgerBlocksSpendingUntilRestart()
{
    AnalysisRig rig;
    {
        // An empty file is not a valid ledger, so loading marks storage failed instead of reading
        // it as a ledger with no charges.
        std::ofstream(rig.usageFile());
    } // zero bytes
    rig.load();
    QVERIFY(rig.ai->storageFailed());
    QVERIFY(!rig.ai->usageStorageAvailable());
    QCOMPARE(rig.ai->status(),
        std::string("Usage ledger could not be read. Cloud requests are blocked to preserve "
                    "spending limits."));

    // Nothing is sent and the file stays as it was.
    Transmitted sent;
    // With storage failed the reservation is refused, so `transmit` throws the same budget
    // sentence as a refused booking.
    launch(transmitInto(*rig.ai, liveInput(), "KEY", false, sent));
    rig.settle();
    QVERIFY(sent.error);
    QCOMPARE(
        sent.failure, std::optional<std::string>("Budget, rates or usage-storage limit reached."));
    QVERIFY(rig.transport.sent().empty());
    QCOMPARE(readFile(rig.usageFile()), std::string());

    // A live request ends blocked with the budget text.
    rig.authorize();
    // `authorize` opens the session that `run` needs; the update is then refused at booking and
    // leaves `analysisBlocked` set.
    rig.ai->run(AnalysisController::Pass::update);
    rig.settle();
    QVERIFY(rig.ai->analysisBlocked());
    QCOMPARE(rig.ai->status(),
        std::string("Budget, rates or usage-storage limit reached. Sources remain queued; retry "
                    "explicitly."));
    QVERIFY(rig.transport.sent().empty());

    // Saving the policy still lifts both blocks; the storage stays unusable.
    rig.ai->savePolicy();
    QVERIFY(!rig.ai->blocked());
    QVERIFY(rig.ai->storageFailed());

    // Without a location nothing can be booked either.
    AnalysisRig unloaded;
    // A rig that was never loaded has no ledger location, so usage storage is unavailable.
    QVERIFY(!unloaded.ai->usageStorageAvailable());
    Transmitted refused;
    launch(transmitInto(*unloaded.ai, liveInput(), "KEY", false, refused));
    unloaded.settle();
    QCOMPARE(refused.failure,
        std::optional<std::string>("Budget, rates or usage-storage limit reached."));
}

void AnalysisControllerTest::theLedgerIsWrittenOwnerOnly()
{
    AnalysisRig rig;
    {
        std::ofstream(rig.usageFile()) << R"({"charges":[]})";
    }
    // The ledger starts readable by group and others (0644), to show that the write after booking
    // tightens it.
    std::filesystem::permissions(rig.usageFile(), std::filesystem::perms(0644));
    rig.load();
    rig.answer(200, test::providerAnswer(AIProvider::gemini, test::liveAnswerText));
    Transmitted sent;
    launch(transmitInto(*rig.ai, liveInput(), "KEY", false, sent));
    rig.settle();
    QVERIFY(sent.body);
    QCOMPARE(permissions(rig.usageFile()), 0600U);
    // The charge booked and then settled by this request is the only stored entry.
    QCOMPARE(storedLedger(rig.usageFile()).charges().size(), std::size_t(1));
}

void AnalysisControllerTest::costsAddTodaysAndTheSessionsCharges()
{
    AnalysisRig rig;
    const std::string today = dayKey(rig.wall.now());
    using test::storedCharge;
    // Today's charges A (0.25) and B (0.5) make the daily 0.75. Charges A and C (1.0) of session
    // "CALL" make the session's 1.25 once the rig authorizes, so the authorized session is "CALL".
    // The charges dated 2020 count only toward their session.
    UsageLedgerStore(rig.folder.path())
        .save(UsageLedger({ storedCharge("A", "CALL", today, 0.25, true),
            storedCharge("B", "OTHER", today, 0.5, false),
            storedCharge("C", "CALL", "2020-01-01", 1.0, false),
            storedCharge("D", "OTHER", "2020-01-01", 2.0, true) }));
    rig.load();
    // Before a session is authorized only the day counts.
    QCOMPARE(rig.ai->dailyCost(), 0.75);
    QCOMPARE(rig.ai->sessionCost(), 0.0);
    rig.authorize();
    QCOMPARE(rig.ai->today(), today);
    QCOMPARE(rig.ai->dailyCost(), 0.75); // the unsettled estimate of today counts
    QCOMPARE(rig.ai->sessionCost(), 1.25); // both days of the session

    // A request of the session adds its cost to both, from its reservation on.
    rig.ai->run(AnalysisController::Pass::update);
    rig.settle();
    // The reservation is the ledger's last charge, booked as an estimate before any answer
    // arrives.
    const double reserved = rig.ai->ledger().charges().back().cost;
    QVERIFY(reserved > 0);
    QCOMPARE(rig.ai->dailyCost(), 0.75 + reserved);
    QCOMPARE(rig.ai->sessionCost(), 1.25 + reserved);
    rig.transport.answer(
        HttpResult { 200, test::providerAnswer(AIProvider::gemini, test::liveAnswerText) });
    rig.settle();
    const UsageCharge settled = rig.ai->ledger().charges().back();
    QVERIFY(!settled.estimated);
    // The settled cost comes from the answer's usage report, so it differs from the estimate and
    // replaces it in both totals.
    QVERIFY(settled.cost != reserved);
    QCOMPARE(rig.ai->dailyCost(), 0.75 + settled.cost);
    QCOMPARE(rig.ai->sessionCost(), 1.25 + settled.cost);

    // The next day starts from nothing; the session keeps its total.
    rig.wall.advance(86'400);
    // `dailyCost` follows the rig's wall clock, so advancing it by 86,400 seconds puts every
    // stored charge on a past day.
    QCOMPARE(rig.ai->dailyCost(), 0.0);
    QCOMPARE(rig.ai->sessionCost(), 1.25 + settled.cost);
}

void AnalysisControllerTest::transmitBooksBeforeSendingAndSettlesAfter()
{
    AnalysisRig rig;
    rig.load();
    const std::string answer = test::providerAnswer(AIProvider::gemini, test::liveAnswerText);
    Transmitted sent;
    launch(transmitInto(*rig.ai, liveInput(), "KEY", false, sent));
    rig.settle();

    // The request waits at the provider: its estimate is already on disk.
    QCOMPARE(rig.transport.waiting(), 1);
    // Read from the file, not from memory, to show the estimate is already stored while the
    // request is still unanswered.
    const UsageLedger reserved = storedLedger(rig.usageFile());
    QCOMPARE(reserved.charges().size(), std::size_t(1));
    QVERIFY(reserved.charges()[0].estimated);
    QCOMPARE(reserved.charges()[0].id, std::string("CHARGE-1"));
    QCOMPARE(reserved.charges()[0].sessionID, std::string("SESSION-1"));
    QCOMPARE(rig.transport.sent()[0].timeouts, ProviderSessions {}.standard);

    rig.transport.answer(HttpResult { 200, answer });
    rig.settle();
    QCOMPARE(sent.body, std::optional(answer));
    const UsageCharge settled = storedLedger(rig.usageFile()).charges().at(0);
    QVERIFY(!settled.estimated);
    // The input token count is taken from the usage report in the provider's answer.
    QCOMPARE(settled.inputTokens, std::optional<std::int64_t>(19));

    // Without a usage report the estimate stays, even on 200; long profiles get long waits.
    const OpportunityState ended
        = test::draftableState({ test::leadLine("l-1", "We get 40 claims a day.", 0) });
    // A draft input over the single lead line, with the draft profile and the sample draft call
    // id.
    const ReasoningInput draft(ended, AnalysisWindow::fromSources({ ended.sources[0] }), { "l-1" },
        false, ReasoningProfile::draft, {}, std::nullopt, std::string(test::draftCallID));
    // A 200 answer with no candidates and no `usageMetadata`.
    rig.answer(200, writeJSON(Json { { "candidates", Json::array() } }));
    Transmitted unreported;
    AnalysisController& ai = *rig.ai;
    launch([](AnalysisController& controller, ReasoningInput input,
               Transmitted& into) -> QCoro::Task<> {
        try {
            auto sending = controller.transmit(std::move(input), "KEY", AIProvider::gemini,
                "gemini-test", "", test::confirmedPolicy(AIProvider::gemini, "gemini-test"),
                "CHARGE-2", "SESSION-1", AnalysisController::ErrorDetail::withheld, CancelToken());
            into.body = co_await sending;
        } catch (...) {
            into.error = std::current_exception();
        }
    }(ai, draft, unreported));
    rig.settle();
    // The empty answer is still handed back as a body, not thrown.
    QVERIFY(unreported.body);
    QCOMPARE(rig.transport.sent()[1].timeouts, ProviderSessions {}.draft);
    QVERIFY(rig.ai->ledger().charges().at(1).estimated);
    QVERIFY(parseJSON(rig.transport.sent()[1].request.body)["generationConfig"]["maxOutputTokens"]
        == Json(8192));
}

void AnalysisControllerTest::errorAnswersAreSettledBeforeTheyThrow()
{
    for (const bool reveal : { false, true }) {
        AnalysisRig rig;
        rig.load();
        // The provider's message carries a bidi override and the key itself.
        rig.answer(401, usageBody(401, "Key GEMINI-KEY-0123456789 is invalid \u202E now"));
        Transmitted sent;
        launch(transmitInto(*rig.ai, liveInput(), "GEMINI-KEY-0123456789", reveal, sent));
        rig.settle();

        QVERIFY(sent.failure);
        QVERIFY(sent.failure->starts_with("The provider returned HTTP 401"));
        // Read from disk: the charge is no longer an estimate even though the call threw.
        QVERIFY(!storedLedger(rig.usageFile()).charges().at(0).estimated);
        // In both modes the key and the U+202E override are absent from the failure text.
        QCOMPARE(sent.failure->find("GEMINI-KEY-0123456789"), std::string::npos);
        QCOMPARE(sent.failure->find("\u202E"), std::string::npos);
        const std::string says = " Provider says: \u201C";
        // The quoted provider message appears only when revealed, closed by a right double
        // quotation mark.
        QCOMPARE(sent.failure->find(says) != std::string::npos, reveal);
        if (reveal)
            QVERIFY(sent.failure->ends_with("\u201D"));
    }
}

void AnalysisControllerTest::refusedReservationsSendNothing()
{
    AnalysisRig rig;
    rig.load();
    Transmitted sent;
    AnalysisController& ai = *rig.ai;
    // A default `UsagePolicy` has no confirmed pricing, so the reservation is refused: nothing is
    // sent and no charge is booked.
    UsagePolicy unconfirmed;
    launch([](AnalysisController& controller, UsagePolicy pricing,
               Transmitted& into) -> QCoro::Task<> {
        try {
            auto sending = controller.transmit(liveInput(), "KEY", AIProvider::gemini,
                "gemini-test", "", pricing, "CHARGE-1", "SESSION-1",
                AnalysisController::ErrorDetail::withheld, CancelToken());
            into.body = co_await sending;
        } catch (...) {
            into.failure = AnalysisController::safeFailure(std::current_exception());
        }
    }(ai, unconfirmed, sent));
    rig.settle();
    QCOMPARE(
        sent.failure, std::optional<std::string>("Budget, rates or usage-storage limit reached."));
    QVERIFY(rig.transport.sent().empty());
    QVERIFY(rig.ai->ledger().charges().empty());
}

void AnalysisControllerTest::safeFailureGivesOneSentencePerError()
{
    const auto text = [](auto error) {
        return AnalysisController::safeFailure(std::make_exception_ptr(error));
    };
    // An HTTP error with a reason adds the error type in parentheses, followed by the reason's own
    // text.
    QCOMPARE(text(ProviderHTTPError(
                 503, ProviderHTTPError::Reason::overloaded, "overloaded_error", std::nullopt)),
        "The provider returned HTTP 503 (overloaded_error). "
            + std::string(reasonText(ProviderHTTPError::Reason::overloaded)));
    QCOMPARE(text(ProviderHTTPError(418, std::nullopt, std::nullopt, std::nullopt)),
        std::string("The provider returned HTTP 418. Check account access and model settings."));
    QCOMPARE(text(ProviderHTTPError(401, std::nullopt, std::nullopt, "bad key")),
        std::string("The provider returned HTTP 401. Check account access and model settings. "
                    "Provider says: \u201Cbad key\u201D"));
    // Gemini status errors map by code: 403 and 429 get their own sentences, and other codes get
    // the generic HTTP one.
    QCOMPARE(text(GeminiError::httpStatus(500)),
        std::string("The provider returned HTTP 500. Check account access and model settings."));
    QCOMPARE(text(GeminiError::httpStatus(403)),
        std::string(
            "The provider rejected access. Check the key, workspace and model permissions."));
    QCOMPARE(text(GeminiError::httpStatus(429)),
        std::string("The provider rate or account quota limit was reached."));
    QCOMPARE(text(GeminiError(GeminiError::Kind::responseStopped)),
        std::string("The provider response failed validation."));
    QCOMPARE(text(ProviderError(ProviderError::Kind::invalidKey)),
        std::string(ProviderError(ProviderError::Kind::invalidKey).message()));
    QCOMPARE(text(TransportError(TransportError::Kind::timedOut)),
        std::string("The provider request timed out."));
    // Cancelled and other transport failures share one sentence, which differs from the one for a
    // `Cancelled` request.
    QCOMPARE(text(TransportError(TransportError::Kind::cancelled)),
        std::string("The provider connection could not complete."));
    QCOMPARE(text(TransportError(TransportError::Kind::other)),
        std::string("The provider connection could not complete."));
    QCOMPARE(text(Cancelled()), std::string("The provider request was cancelled."));
    QCOMPARE(text(EngineError(EngineError::Kind::invalidSource)),
        std::string("The response did not pass the evidence checks."));
    // An error of none of the types above gets the general sentence.
    QCOMPARE(text(std::filesystem::filesystem_error("write", std::error_code())),
        std::string("The request could not complete safely. Check provider settings and local "
                    "storage."));
}

} // namespace norvail

NORVAIL_QT_TEST(norvail::AnalysisControllerTest);
#include "analysis_controller_test.moc"
