/*
 * Qt test cases drive the preparation and draft request controllers and check what each request
 * does to status text, stored state, the transport and the usage ledger. Each test builds a
 * RequestRig over fake services and a scripted transport, or a RequestLoopbackRig that sends over
 * a local server and persists usage to disk. It then arranges the model, keys or answers, starts a
 * request and settles the event loop (or waits with QTRY) before asserting. Tests check the
 * controller's status, busy, failed and stale flags, what was sent, what state was stored and what
 * was charged. Helper functions build provider answers as JSON, plus the call-line and brief
 * sources that those answers cite.
 */
#include "app/controllers/async/qt_scheduler.h"
#include "app/controllers/provider/provider_transport.h"
#include "app/controllers/requests/draft_controller.h"
#include "app/controllers/requests/prepare_controller.h"
#include "core/coaching_request/prepare_answer.h"
#include "core/coaching_request/prepare_window.h"
#include "core/coaching_request/provider_request.h"
#include "core/concurrency/serial_executor.h"
#include "core/provider/usage_ledger_json.h"
#include "tests/app/controllers/analysis/analysis_rig.h"
#include "tests/app/controllers/analysis/loopback_rig.h"
#include "tests/app/fake_provider/fake_provider_host.h"
#include "tests/support/qt/fake_provider_server.h"
#include "tests/support/qt/qt_test_registry.h"
#include "tests/support/qt/rewriting_transport.h"
#include "tests/support/sample_draft_call.h"

#include <QElapsedTimer>
#include <QTest>
#include <fstream>

namespace norvail {

using namespace std::chrono_literals;
using test::AnalysisRig;

namespace {

// The brief the preparation answers quote. One test checks that a name from it reaches the request
// body. The fake provider test expects the first question's ref to quote this whole string.
constexpr const char* briefText
    = "We process 400 invoices a week. Maria Lopez approves payments in March.";

// An opportunity that can be prepared from, with one imported brief "b-1" and one note "n-1". The
// refs in prepareAnswer point at "b-1".
OpportunityState preparedState()
{
    return test::preparableState({
        test::importedBrief("b-1", briefText),
        test::noteSource("n-1", "Ask about the audit backlog."),
    });
}

// `kept` questions that check out against the brief, then `dropped` that end with a full stop.
std::string prepareAnswer(int kept, int dropped)
{
    // Only three good questions exist, so `kept` must stay at most 3, or good[i] reads past the
    // array.
    const char* good[] = { "How do the 400 invoices reach you today?",
        "Who approves the payments in March?", "What slows the work down?" };
    Json questions = Json::array();
    // Only the first kept question carries a ref, quoting "400 invoices a week" from b-1. The
    // later ones have empty refs, yet the tests still expect all `kept` of them stored.
    for (int i = 0; i < kept; ++i)
        questions.push_back(Json { { "checkpoint", "workflow" }, { "text", good[i] },
            { "learns", "How the work arrives." },
            { "refs",
                i == 0 ? Json::array({ test::refTo("b-1", "400 invoices a week") })
                       : Json::array() } });
    // These are statements, not questions, and carry no refs. The status counts them as "left out
    // because they did not match your brief". For example, prepareAnswer(3, 2) yields 3 ready and
    // 2 left out.
    for (int i = 0; i < dropped; ++i)
        questions.push_back(Json { { "checkpoint", "pain" },
            { "text", "Tell me about problem " + std::to_string(i) + "." },
            { "learns", "What hurts." }, { "refs", Json::array() } });
    // The payload always carries one watchFor entry, which preparationStoresTheBriefAndReportsIt
    // compares exactly.
    return test::providerAnswer(AIProvider::gemini,
        writeJSON(Json {
            { "questions", questions }, { "watchFor", Json::array({ "No owner named yet." }) } }));
}

// Five lines of the newest call: four from the lead and "c-1" from the consultant. useCaseEntry
// quotes "l-1", a draft test revises "l-2", and the echo test marks "c-1".
std::vector<Source> callLines()
{
    return {
        test::leadLine("l-1", "We process 400 invoices every week.", 10),
        test::consultantLine("c-1", "Would a weekly review help?", 20),
        test::leadLine("l-2", "Dr Ana Ruiz approves anything over 5,000 euros.", 30),
        test::leadLine("l-3", "Yes, let's meet again on Friday at 10.", 40),
        test::leadLine("l-4", "Success means closing the books in 3 days.", 60),
    };
}

// Wraps the items array as {"items": [...]} inside a Gemini-shaped provider answer.
std::string draftAnswer(Json items)
{
    return test::providerAnswer(
        AIProvider::gemini, writeJSON(Json { { "items", std::move(items) } }));
}

// One useCase entry whose quote appears word for word in l-1's text, so it passes revalidation in
// every draft test that uses it.
Json useCaseEntry()
{
    return test::draftEntry("useCase", "Processing 400 invoices every week.",
        { test::refTo("l-1", "400 invoices every week") });
}

// The request controllers beside a loaded analysis controller over fakes.
struct RequestRig {
    // Both controllers share one environment built from the rig. They are created before
    // rig.load(), so the load runs with them already in place.
    explicit RequestRig(OpportunityState state)
        : rig(std::move(state))
    {
        const AnalysisEnvironment environment = test::analysisEnvironment(rig, {});
        prepare = std::make_unique<CloudPrepareController>(environment);
        drafts = std::make_unique<CloudDraftController>(environment);
        rig.load();
    }

    // launch only starts the coroutine; settle() runs the queued work. Without a scripted answer
    // the request stays in flight, which several tests rely on to act mid-request.
    void suggest()
    {
        launch(prepare->start(rig.services));
        rig.settle();
    }
    // Scopes the draft to every source id currently in the state, for the test call, with empty
    // workspace and profile strings.
    [[nodiscard]] DraftScope callScope() const
    {
        std::set<std::string> ids;
        for (const Source& source : rig.services.state()->sources)
            ids.insert(source.id);
        return DraftScope { rig.services.state()->id, test::draftCallID, ids, AIProvider::gemini,
            "gemini-test", "", "" };
    }
    // The default scope is computed when draft() runs, so it reflects any state changes made
    // before the call.
    void draft(std::optional<DraftScope> scope = std::nullopt)
    {
        drafts->start(scope.value_or(callScope()), rig.services, *rig.ai);
        rig.settle();
    }

    // Declared before the controllers, the rig is destroyed after them.
    AnalysisRig rig;
    std::unique_ptr<CloudPrepareController> prepare;
    std::unique_ptr<CloudDraftController> drafts;
};

// Wraps a literal so it compares directly with the optional string that status() returns.
std::optional<std::string> text(std::string_view value)
{
    return std::string(value);
}

// The loopback rig with the preparation and draft controllers beside the analysis controller,
// a Gemini key saved with its rates confirmed, and the usage file read.
struct RequestLoopbackRig : test::LoopbackRig {
    // The base rig is fully built before the initializer list creates the controllers, so
    // environment() is ready for them.
    explicit RequestLoopbackRig(OpportunityState state)
        : test::LoopbackRig(std::move(state))
        , prepare(std::make_unique<CloudPrepareController>(environment()))
        , drafts(std::make_unique<CloudDraftController>(environment()))
    {
        // Saves a Gemini key and selects "gemini-test". The load must succeed; qFatal otherwise
        // stops the whole run.
        select(AIProvider::gemini, "gemini-test", "GEMINI-KEY-0123456789");
        if (!load(folder.path()))
            qFatal("the usage file was not read");
    }

    // Reads usage.json back from the rig folder, so tests check what was persisted rather than
    // only the in-memory ledger.
    [[nodiscard]] UsageLedger storedLedger() const
    {
        std::ifstream in(folder.path() / "usage.json");
        return decodeJSON<UsageLedger>(
            parseJSON(std::string(std::istreambuf_iterator<char>(in), {})));
    }

    std::unique_ptr<CloudPrepareController> prepare;
    std::unique_ptr<CloudDraftController> drafts;
};

} // namespace

// Each private slot is a separate test function run by QtTest.
class RequestControllersTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void preparationRefusesInOrder();
    void preparationWhileBusyChangesNothing();
    void preparationStoresTheBriefAndReportsIt();
    void preparationEndsANoteSessionFirst();
    void preparationFailuresAreWordedForTheConsultant();
    void preparationRacesEndSilentlyOrReportWhatWasStored();
    void preparationRunsOverTheNetwork();
    void draftRefusesInOrder();
    void draftStoresTheRevalidatedDraft();
    void draftScopesFollowTheCallAndTheSettings();
    void draftCancelAndRetry();
    void draftTimesOutOverTheNetwork();
    void theFakeProviderAnswersOverTheNetwork();
};

// Several refusal conditions hold at once in most cases, so each expected message shows which
// check wins. The order is: still opening, demo, engaged call, running evaluation, cloud start,
// paused, finalizing, no sources, unconfirmed rates, missing key, then size.
void RequestControllersTest::preparationRefusesInOrder()
{
    OpportunityState huge = preparedState();
    // A company name long enough to trip the "too large" refusal, while every other check passes.
    huge.company = std::string(90'000, 'x');
    OpportunityState demo = preparedState();
    demo.isDemo = true;
    // Builds a preparable state that differs only in its processing phase.
    const auto phase = [](ProcessingPhase value) {
        OpportunityState state = preparedState();
        state.phase = value;
        return state;
    };
    struct Case {
        const char* name;
        OpportunityState state;
        std::function<void(RequestRig&)> arrange;
        const char* expected;
    };
    const auto nothing = [](RequestRig&) {};
    // The first case is a demo that is also opening, evaluating and starting, yet the "still
    // opening" text wins.
    const Case cases[] = {
        { "still opening, whatever else holds", demo,
            [](RequestRig& r) {
                r.rig.services.isReady = false;
                r.rig.services.evaluationStub().isRunning = true;
                r.rig.services.starting = true;
            },
            "The opportunity is still opening. Try again in a moment." },
        { "demo, whatever else holds", demo,
            [](RequestRig& r) { r.rig.services.liveCall().isEngaged = true; },
            "The fictional demo has no lead brief to prepare from." },
        { "engaged call", preparedState(),
            [](RequestRig& r) { r.rig.services.liveCall().isEngaged = true; },
            "End the call before asking for new opening questions." },
        { "evaluation running, before a cloud start", preparedState(),
            [](RequestRig& r) {
                r.rig.services.evaluationStub().isRunning = true;
                r.rig.services.starting = true;
            },
            "Wait for the Settings evaluation to finish, then suggest questions." },
        { "cloud start under way", preparedState(),
            [](RequestRig& r) { r.rig.services.starting = true; },
            "Wait for the current analysis to finish, then suggest questions." },
        { "paused", phase(ProcessingPhase::paused), nothing,
            "Norvail is off record. Resume or end that session before suggesting questions." },
        { "finalizing", phase(ProcessingPhase::finalizing), nothing,
            "Wait for the call to finish, then suggest questions." },
        { "nothing to prepare from", test::preparableState({}), nothing,
            "Add a lead brief or a note first. Norvail prepares from those only." },
        { "rates before the key", preparedState(),
            [](RequestRig& r) {
                // The key is cleared and the model switched to one without confirmed rates. The
                // rates message wins, so rates are checked before the key.
                r.rig.keys.save("", AIProvider::gemini);
                r.rig.services.model = "gemini-3.8-flash";
            },
            "Confirm current rates for Gemini \u00B7 gemini-3.8-flash in Settings \u2192 Spending "
            "limits first." },
        { "no key", preparedState(), [](RequestRig& r) { r.rig.keys.save("", AIProvider::gemini); },
            "Save a Gemini key in Settings first." },
        { "empty key", preparedState(),
            [](RequestRig& r) { r.rig.keys.store(AIProvider::gemini, ""); },
            "Save a Gemini key in Settings first." },
        { "too large", huge, nothing,
            "Your brief and notes are too large for one request. Shorten them, then suggest "
            "again." },
    };
    // Each case gets a fresh rig. A refusal must leave the controller failed and idle, record the
    // attempted opportunity, and send nothing to the transport or the services. No charge may be
    // booked.
    for (const Case& c : cases) {
        RequestRig r(c.state);
        c.arrange(r);
        r.suggest();
        QVERIFY2(r.prepare->status() == text(c.expected), c.name);
        QVERIFY2(r.prepare->failed() && !r.prepare->busy(), c.name);
        QCOMPARE(r.prepare->attemptedOpportunityID(), text("OPP-1"));
        QVERIFY2(r.rig.transport.sent().empty() && r.rig.services.sent.empty(), c.name);
        QVERIFY2(r.rig.ai->ledger().charges().empty(), c.name);
    }

    // Without a readable usage file nothing may be booked.
    AnalysisRig unloaded(preparedState());
    // This controller never sees a loaded rig and has no transport, so the usage file is never
    // read. The start must stop at that point with the usage-file message.
    CloudPrepareController prepare(AnalysisEnvironment { .keys = &unloaded.keys,
        .secretsExecutor = &unloaded.secrets,
        .wallClock = &unloaded.wall,
        .captureClock = &unloaded.capture,
        .ids = &unloaded.ids,
        .transport = nullptr,
        .sessions = {} });
    launch(prepare.start(unloaded.services));
    unloaded.settle();
    QCOMPARE(prepare.status(),
        text("Norvail could not read or write its usage file, so no request was sent. Spending "
             "limits need that file. Check the Norvail folder in ~/.local/share, then suggest "
             "again."));
}

// A second suggest while the first is in flight must be ignored. Even with the state switched to
// OPP-2, no change is signalled, the attempted id stays OPP-1, and still only one request goes
// out.
void RequestControllersTest::preparationWhileBusyChangesNothing()
{
    RequestRig r(preparedState());
    r.suggest();
    QVERIFY(r.prepare->busy());
    QCOMPARE(r.prepare->status(),
        text("Preparing questions from your brief and notes with Gemini\u2026"));

    OpportunityState other = preparedState();
    other.id = "OPP-2";
    r.rig.services.setState(other);
    int changes = 0;
    // The connection is made after the first suggest, so only changes caused by the second call
    // are counted.
    connect(r.prepare.get(), &PrepareController::changed, [&] { ++changes; });
    r.suggest();
    QCOMPARE(changes, 0);
    QCOMPARE(r.prepare->attemptedOpportunityID(), text("OPP-1"));
    QCOMPARE(r.rig.transport.sent().size(), std::size_t(1));
}

void RequestControllersTest::preparationStoresTheBriefAndReportsIt()
{
    struct Case {
        int kept;
        int dropped;
        const char* expected;
    };
    // The three cases cover one question kept; three kept and two dropped; and none kept, which
    // yields the "no question passed" text.
    const Case cases[] = {
        { 1, 0, "1 question ready" },
        { 3, 2, "3 questions ready \u00B7 2 left out because they did not match your brief" },
        { 0, 1,
            "No suggested question passed the checks against your brief. Add detail to the brief "
            "or notes, then suggest again." },
    };
    for (const Case& c : cases) {
        RequestRig r(preparedState());
        // The answer is scripted before the start, so the whole request completes within the
        // single settle() inside suggest().
        r.rig.answer(200, prepareAnswer(c.kept, c.dropped));
        r.suggest();
        QCOMPARE(r.prepare->status(), text(c.expected));
        QVERIFY(!r.prepare->busy() && !r.prepare->failed() && !r.prepare->stale());
        // The brief is stored even when no question passed.
        const auto& brief = r.rig.services.state()->prepareBrief;
        QVERIFY(brief.has_value());
        QCOMPARE(brief->questions.size(), std::size_t(c.kept));
        QCOMPARE(brief->watchFor, std::vector<std::string> { "No owner named yet." });

        const auto& sent = r.rig.transport.sent();
        QCOMPARE(sent.size(), std::size_t(1));
        // The request uses the default preparation timeouts from ProviderSessions.
        QCOMPARE(sent[0].timeouts, ProviderSessions {}.prepare);
        QVERIFY(sent[0].request.body.find("Maria Lopez") != std::string::npos);
        const UsageCharge& charge = r.rig.ai->ledger().charges().at(0);
        // Preparation charges use the session id "prepare-" plus the opportunity id plus "-" plus
        // today's value, so OPP-1 books under "prepare-OPP-1-<today>".
        QCOMPARE(charge.sessionID, "prepare-OPP-1-" + r.rig.ai->today());
        // The charge was settled from a real answer, so it is not marked estimated.
        QVERIFY(!charge.estimated);
    }
}

// An active cloud note session must be ended before preparing. The expected effects are that
// coaching is disabled, exactly one Stop command is sent, the phase becomes stopped, and then one
// provider request goes out.
void RequestControllersTest::preparationEndsANoteSessionFirst()
{
    OpportunityState noteSession = preparedState();
    noteSession.phase = ProcessingPhase::active;
    noteSession.mode = ProcessingMode::cloud;
    RequestRig r(noteSession);
    // Authorizing enables cloud coaching, so the test can see suggest() turn it off.
    r.rig.authorize();
    QVERIFY(r.rig.ai->enabled());
    r.suggest();
    QCOMPARE(r.prepare->status(),
        text("Ending your note session (your notes are saved), then preparing questions from "
             "your brief and notes with Gemini\u2026"));
    // Cloud coaching stopped and the session ended before anything was sent.
    QVERIFY(!r.rig.ai->enabled());
    QCOMPARE(r.rig.services.sent.size(), std::size_t(1));
    QVERIFY(std::holds_alternative<commands::Stop>(r.rig.services.sent[0].alternative()));
    QCOMPARE(r.rig.services.state()->phase, ProcessingPhase::stopped);
    QCOMPARE(r.rig.transport.sent().size(), std::size_t(1));

    // The answer is delivered only after the interim status is checked, so the "Ending your note
    // session" text is observable.
    r.rig.transport.answer(HttpResult { 200, prepareAnswer(1, 0) });
    r.rig.settle();
    QCOMPARE(r.prepare->status(), text("1 question ready"));

    // A refused stop keeps everything as it was.
    RequestRig refused(noteSession);
    // With the engine reset and sends failing, the Stop command is refused. The status then
    // reports a changed opportunity, and no provider request is made.
    refused.rig.services.engine.reset();
    refused.rig.services.sendResult = false;
    refused.suggest();
    QCOMPARE(refused.prepare->status(),
        text("The opportunity changed while preparing, so nothing was kept. Suggest again if you "
             "still want questions."));
    QVERIFY(refused.rig.transport.sent().empty());
}

// Maps transport outcomes to status texts: a timeout, any other transport error, and a 200 answer
// whose body "{}" fails validation.
void RequestControllersTest::preparationFailuresAreWordedForTheConsultant()
{
    using test::FakeProviderTransport;
    struct Case {
        const char* name;
        std::function<void(RequestRig&)> arrange;
        FakeProviderTransport::Outcome outcome;
        const char* expected;
    };
    const auto nothing = [](RequestRig&) {};
    const Case cases[] = {
        { "timed out", nothing, TransportError::Kind::timedOut,
            "The request timed out after 30 seconds. Nothing was changed. Suggest again when you "
            "are ready." },
        { "connection failed", nothing, TransportError::Kind::other,
            "No questions were added. The provider connection could not complete. Suggest again "
            "when you are ready." },
        { "unreadable answer", nothing, HttpResult { 200, "{}" },
            "No questions were added. The provider response failed validation. Suggest again "
            "when you are ready." },
    };
    for (const Case& c : cases) {
        RequestRig r(preparedState());
        c.arrange(r);
        r.rig.transport.script(c.outcome);
        r.suggest();
        // On failure the actual status is printed, or an empty string if there is none.
        QVERIFY2(r.prepare->status() == text(c.expected), r.prepare->status().value_or("").c_str());
        QVERIFY(r.prepare->failed() && !r.prepare->busy() && !r.prepare->stale());
    }

    // The reservation is refused by the limits: the amount at 3.00 and 15.00 is $0.30, and
    // nothing is named without confirmed rates.
    for (const bool confirmed : { true, false }) {
        RequestRig r(preparedState());
        UsagePolicy policy = test::confirmedPolicy(AIProvider::gemini, "gemini-test");
        policy.inputPerMillion = 3.0;
        policy.outputPerMillion = 15.0;
        // A 0.01 session limit sits below the reservation, so the limits refuse it whether or not
        // the rates are still confirmed.
        policy.sessionLimit = 0.01;
        r.rig.ai->setPolicy(policy);
        launch(r.prepare->start(r.rig.services));
        // The rates lapse after the start passed its checks.
        if (!confirmed)
            r.rig.wall.set(*policy.rateValidUntil + 1);
        r.rig.settle();
        QCOMPARE(r.prepare->status(),
            std::string("Preparing reserves up to ") + (confirmed ? "$0.30" : "its reservation")
                + " (3072 output tokens at your output rate). This opportunity's session or "
                  "today's spending limit or request ceiling does not allow it. Raise it in "
                  "Settings \u2192 Spending limits, then suggest again.");
        // A refused reservation means nothing reaches the transport.
        QVERIFY(r.rig.transport.sent().empty());
    }
}

void RequestControllersTest::preparationRacesEndSilentlyOrReportWhatWasStored()
{
    // A note edited while the request is out: the engine refuses the brief as stale.
    {
        RequestRig r(preparedState());
        r.suggest();
        OpportunityState edited = *r.rig.services.state();
        // Adds a second entry for note "n-1" with changed text while the request is out. This is
        // the edit that makes the answer stale.
        edited.sources.push_back(test::noteSource("n-1", "Ask about the audit backlog first.", 2));
        r.rig.services.setState(edited);
        r.rig.transport.answer(HttpResult { 200, prepareAnswer(1, 0) });
        r.rig.settle();
        // A stale answer counts as failed too, and no brief is stored.
        QVERIFY(r.prepare->stale() && r.prepare->failed());
        QCOMPARE(r.prepare->status(),
            text("Your brief, notes or opportunity name changed while preparing, so these "
                 "questions were not kept. Suggest again."));
        QVERIFY(!r.rig.services.state()->prepareBrief);
    }
    // Another opportunity opened mid-request: the model cancels, the late answer changes nothing.
    {
        RequestRig r(preparedState());
        r.suggest();
        OpportunityState other = preparedState();
        other.id = "OPP-2";
        r.rig.services.setState(other);
        // Cancelling sets the stopped status at once, before the event loop runs again.
        r.prepare->cancel();
        QCOMPARE(r.prepare->status(),
            text("Stopped before the questions arrived. Nothing was changed."));
        QVERIFY(r.prepare->failed() && !r.prepare->busy());
        // The late answer arrives after the cancel and must leave the status alone and send no
        // command to the services.
        r.rig.transport.answer(HttpResult { 200, prepareAnswer(1, 0) });
        r.rig.settle();
        QCOMPARE(r.prepare->status(),
            text("Stopped before the questions arrived. Nothing was changed."));
        QVERIFY(r.rig.services.sent.empty());
    }
    // A cancel while the brief is being stored: what was stored is still reported.
    {
        RequestRig r(preparedState());
        // Cancels from inside the command send that stores the brief. The answer has been accepted
        // by then, so "1 question ready" is still reported and the controller is not failed.
        r.rig.services.onSend = [&](const Command&) { r.prepare->cancel(); };
        r.rig.answer(200, prepareAnswer(1, 0));
        r.suggest();
        QCOMPARE(r.prepare->status(), text("1 question ready"));
        QVERIFY(!r.prepare->failed() && !r.prepare->busy());
    }
    // A cancel before the key was read: nothing is sent and no text is left behind.
    {
        RequestRig r(preparedState());
        // The cancel lands before settle(), while the key has not been read yet. The controller
        // ends with no status at all and nothing sent.
        launch(r.prepare->start(r.rig.services));
        r.prepare->cancel();
        r.rig.settle();
        QCOMPARE(r.prepare->status(), std::optional<std::string>());
        QVERIFY(!r.prepare->busy() && !r.prepare->failed());
        QVERIFY(r.rig.transport.sent().empty());
    }
}

void RequestControllersTest::preparationRunsOverTheNetwork()
{
    // Reserve, persist, send, settle, persist, and the brief stored.
    {
        RequestLoopbackRig r(preparedState());
        // The local server gives this canned answer to every request.
        r.server.setFallback(test::CannedAnswer::of(200, prepareAnswer(2, 0)));
        launch(r.prepare->start(r.services));
        // Waits until the controller is idle and has a status, bounded by the loopback patience.
        QTRY_VERIFY_WITH_TIMEOUT(!r.prepare->busy() && r.prepare->status(), test::loopbackPatience);
        QCOMPARE(r.prepare->status(), text("2 questions ready"));
        QCOMPARE(r.server.requests().size(), std::size_t(1));
        QVERIFY(r.services.state()->prepareBrief.has_value());
        // Checks the persisted ledger on disk: one charge, not estimated, under the daily
        // preparation session id.
        const UsageLedger stored = r.storedLedger();
        QCOMPARE(stored.charges().size(), std::size_t(1));
        QVERIFY(!stored.charges()[0].estimated);
        QCOMPARE(stored.charges()[0].sessionID, "prepare-OPP-1-" + r.ai->today());
    }
    // A provider that stays silent past the wait.
    {
        RequestLoopbackRig r(preparedState());
        test::CannedAnswer silent = test::CannedAnswer::of(200, prepareAnswer(1, 0));
        // The server holds its answer for 3 seconds. The test expects the request to time out
        // before then, while the status still names 30 seconds.
        silent.stall = 3s;
        r.server.setFallback(silent);
        launch(r.prepare->start(r.services));
        QTRY_VERIFY_WITH_TIMEOUT(!r.prepare->busy() && r.prepare->failed(), test::loopbackPatience);
        QCOMPARE(r.prepare->status(),
            text("The request timed out after 30 seconds. Nothing was changed. Suggest again "
                 "when you are ready."));
        QVERIFY(!r.services.state()->prepareBrief);
    }
}

// Each case changes either the scope or the keys. A wrong opportunity or an older session yields
// the not-draftable text. A model without confirmed rates wins over a missing key. An allowed set
// containing only "c-9", which matches no source, yields the no-input text.
void RequestControllersTest::draftRefusesInOrder()
{
    struct Case {
        const char* name;
        std::function<void(RequestRig&, DraftScope&)> arrange;
        std::string expected;
    };
    const Case cases[] = {
        { "another opportunity", [](RequestRig&, DraftScope& s) { s.opportunityID = "OPP-2"; },
            std::string(draftNotDraftableText) },
        { "not the newest call", [](RequestRig&, DraftScope& s) { s.sessionID = "CALL-0"; },
            std::string(draftNotDraftableText) },
        { "rates for another model",
            [](RequestRig& r, DraftScope& s) {
                s.model = "gemini-other";
                r.rig.keys.save("", AIProvider::gemini);
            },
            "Confirm current rates for Gemini \u00B7 gemini-other in Settings \u2192 Spending "
            "limits, then Draft again." },
        { "no key", [](RequestRig& r, DraftScope&) { r.rig.keys.save("", AIProvider::gemini); },
            "Save a Gemini key in Settings, then Draft again." },
        { "nothing to draft from", [](RequestRig&, DraftScope& s) { s.allowedIDs = { "c-9" }; },
            std::string(draftNoInputText) },
    };
    for (const Case& c : cases) {
        RequestRig r(test::draftableState(callLines()));
        DraftScope scope = r.callScope();
        c.arrange(r, scope);
        r.draft(scope);
        // A refusal still records the scope it was given and its session id, and sends nothing.
        QVERIFY2(r.drafts->status() == std::optional(c.expected), c.name);
        QVERIFY2(r.drafts->failed() && !r.drafts->busy(), c.name);
        QCOMPARE(r.drafts->lastScope(), std::optional(scope));
        QCOMPARE(r.drafts->attemptedSessionID(), std::optional(scope.sessionID));
        QVERIFY2(r.rig.transport.sent().empty(), c.name);
    }
    // A refusal for the newest call leaves a retry on offer, but only while the model is idle:
    // not while the opportunity is still opening, an evaluation runs, a call is engaged or cloud
    // work is starting.
    RequestRig r(test::draftableState(callLines()));
    // A cleared key makes the draft refuse for the newest call, which leaves a retry on offer.
    r.rig.keys.save("", AIProvider::gemini);
    r.draft();
    test::FakeAppModelServices& model = r.rig.services;
    QVERIFY(draftIdle(model));
    QCOMPARE(r.drafts->offer(*model.state(), draftIdle(model)), DraftOffer::retry);
    struct Busy {
        const char* name;
        std::function<void(bool)> set;
    };
    // Each busy condition is turned on alone and then off again. Every one must make the model not
    // idle and hide the offer. After the loop the retry offer returns.
    const Busy busy[] = {
        { "still opening", [&model](bool on) { model.isReady = !on; } },
        { "evaluation running", [&model](bool on) { model.evaluationStub().isRunning = on; } },
        { "call engaged", [&model](bool on) { model.liveCall().isEngaged = on; } },
        { "cloud start", [&model](bool on) { model.starting = on; } },
    };
    for (const Busy& b : busy) {
        b.set(true);
        QVERIFY2(!draftIdle(model), b.name);
        QVERIFY2(r.drafts->offer(*model.state(), draftIdle(model)) == DraftOffer::none, b.name);
        b.set(false);
    }
    QCOMPARE(r.drafts->offer(*model.state(), draftIdle(model)), DraftOffer::retry);
}

void RequestControllersTest::draftStoresTheRevalidatedDraft()
{
    {
        // A successful draft shows the drafting status until the answer arrives, then stores one
        // item. It uses the draft timeouts and charges under the call's own session id, unlike
        // preparation. Afterwards no offer remains.
        RequestRig r(test::draftableState(callLines()));
        r.draft();
        QVERIFY(r.drafts->busy());
        QCOMPARE(r.drafts->status(), text("Drafting your record from the call with Gemini\u2026"));
        r.rig.transport.answer(HttpResult { 200, draftAnswer(Json::array({ useCaseEntry() })) });
        r.rig.settle();
        QCOMPARE(r.drafts->status(), text("Draft ready \u00B7 1 item to review"));
        QVERIFY(!r.drafts->busy() && !r.drafts->failed());
        QCOMPARE(r.rig.services.state()->recordDraft->items.size(), std::size_t(1));
        const auto& sent = r.rig.transport.sent();
        QCOMPARE(sent[0].timeouts, ProviderSessions {}.draft);
        QCOMPARE(r.rig.ai->ledger().charges().at(0).sessionID, std::string(test::draftCallID));
        QCOMPARE(r.drafts->offer(*r.rig.services.state(), true), DraftOffer::none);
    }
    // Items on a line corrected while the request was out are left out with those the decoder
    // refused.
    {
        RequestRig r(test::draftableState(callLines()));
        r.draft();
        OpportunityState corrected = *r.rig.services.state();
        // sources[2] is "l-2". A revision-2 copy with a different amount is appended, as if the
        // line had been corrected mid-request.
        Source line = corrected.sources[2];
        line.revision = 2;
        line.text = "Dr Ana Ruiz approves anything over 6,000 euros.";
        corrected.sources.push_back(line);
        r.rig.services.setState(corrected);
        // Of the four entries, useCase and successCriteria check out. The person entry quotes the
        // old "l-2" wording, and the painPoint entry quotes text not in "l-1". That makes 2 kept
        // and 2 left out.
        r.rig.transport.answer(HttpResult { 200,
            draftAnswer(Json::array({ useCaseEntry(),
                test::draftEntry("person", "Approves spending over 5,000 euros.",
                    { test::refTo("l-2", "Dr Ana Ruiz approves anything over 5,000 euros") },
                    { { "name", "Dr Ana Ruiz" } }),
                test::draftEntry("successCriteria", "Close the books in 3 days.",
                    { test::refTo("l-4", "closing the books in 3 days") }),
                test::draftEntry(
                    "painPoint", "Invented.", { test::refTo("l-1", "not in the line") }) })) });
        r.rig.settle();
        QCOMPARE(r.drafts->status(),
            text("Draft ready \u00B7 2 items to review \u00B7 2 left out because their quotes did "
                 "not check out"));
        QCOMPARE(r.rig.services.state()->recordDraft->items.size(), std::size_t(2));
    }
    // Nothing left to cite: the empty draft is still stored.
    {
        RequestRig r(test::draftableState(callLines()));
        // An empty items list still stores a draft, with the status asking the consultant to fill
        // the record in.
        r.rig.answer(200, draftAnswer(Json::array()));
        r.draft();
        QCOMPARE(r.drafts->status(),
            text("The draft found nothing it could cite for your record. Fill it in yourself in "
                 "the Opportunity record."));
        QVERIFY(r.rig.services.state()->recordDraft.has_value());
    }
    // A line marked as probable echo is not sent.
    {
        std::vector<Source> lines = callLines();
        // lines[1] is consultant line "c-1". Once marked as probable echo, its text must be absent
        // from the body while "l-1"'s text is present.
        lines[1].probableEcho = true;
        RequestRig r(test::draftableState(lines));
        r.draft();
        QCOMPARE(r.rig.transport.sent().size(), std::size_t(1));
        QVERIFY(r.rig.transport.sent()[0].request.body.find("weekly review") == std::string::npos);
        QVERIFY(r.rig.transport.sent()[0].request.body.find("400 invoices every week")
            != std::string::npos);
    }
}

void RequestControllersTest::draftScopesFollowTheCallAndTheSettings()
{
    std::vector<Source> lines = callLines();
    // Adds a line from an older call and a typed note. Neither belongs to the test call's scope.
    lines.push_back(test::speechSource("old", "An older call", "CALL-0", 5));
    lines.push_back(test::noteSource("note", "A typed note"));
    RequestRig r(test::draftableState(lines));
    r.rig.services.workspaceID = "ws-1";
    r.rig.ai->setConsultantProfile("I build intake tools.");

    // The manual scope takes only the five lines of the test call, plus the current workspace and
    // consultant profile.
    const DraftScope manual = r.drafts->manualScope(r.rig.services, *r.rig.ai, test::draftCallID);
    QCOMPARE(manual,
        (DraftScope { "OPP-1", test::draftCallID, { "l-1", "c-1", "l-2", "l-3", "l-4" },
            AIProvider::gemini, "gemini-test", "ws-1", "I build intake tools." }));

    // The automatic scope needs an authorized cloud session with rates for the chosen model.
    QCOMPARE(r.drafts->scope(r.rig.services, *r.rig.ai, test::draftCallID), std::nullopt);
    // Authorizes only "l-1" and "l-2". An automatic scope then needs a session id, and takes
    // exactly those ids.
    r.rig.ai->authorize(r.rig.services, { "l-1", "l-2" }, test::draftCallID, CoachingMode::single);
    QCOMPARE(r.drafts->scope(r.rig.services, *r.rig.ai, std::nullopt), std::nullopt);
    const auto automatic = r.drafts->scope(r.rig.services, *r.rig.ai, test::draftCallID);
    QVERIFY(automatic.has_value());
    QCOMPARE(automatic->allowedIDs, (std::set<std::string> { "l-1", "l-2" }));
    // Switching to a model without confirmed rates removes the automatic scope again.
    r.rig.services.model = "gemini-unconfirmed";
    QCOMPARE(r.drafts->scope(r.rig.services, *r.rig.ai, test::draftCallID), std::nullopt);
}

void RequestControllersTest::draftCancelAndRetry()
{
    // A cancel during the request; the late answer changes nothing.
    {
        RequestRig r(test::draftableState(callLines()));
        r.draft();
        // Cancelled while the request is out. The status reads "stopped" at once, the late answer
        // is ignored, no draft is stored, and a retry stays on offer.
        r.drafts->cancel();
        QCOMPARE(
            r.drafts->status(), text("Drafting stopped before it finished. Nothing was added."));
        QVERIFY(r.drafts->failed() && !r.drafts->busy());
        r.rig.transport.answer(HttpResult { 200, draftAnswer(Json::array({ useCaseEntry() })) });
        r.rig.settle();
        QCOMPARE(
            r.drafts->status(), text("Drafting stopped before it finished. Nothing was added."));
        QVERIFY(!r.rig.services.state()->recordDraft);
        QCOMPARE(r.drafts->offer(*r.rig.services.state(), true), DraftOffer::retry);
    }
    // A cancel while the draft is stored: the stored draft is reported.
    {
        RequestRig r(test::draftableState(callLines()));
        // Cancels from inside the send that stores the draft, so the stored draft is still
        // reported as ready.
        r.rig.services.onSend = [&](const Command&) { r.drafts->cancel(); };
        r.rig.answer(200, draftAnswer(Json::array({ useCaseEntry() })));
        r.draft();
        QCOMPARE(r.drafts->status(), text("Draft ready \u00B7 1 item to review"));
        QVERIFY(!r.drafts->failed() && !r.drafts->busy());
    }
    // Retry sends the last scope as it was, even after the settings changed.
    {
        RequestRig r(test::draftableState(callLines()));
        // Scripts a transport error, so the first draft fails with the connection message.
        r.rig.transport.script(TransportError::Kind::other);
        r.draft();
        QVERIFY(r.drafts->failed());
        QCOMPARE(r.drafts->status(),
            text("The draft was not added. The provider connection could not complete. Draft "
                 "again when you are ready."));
        const auto scope = r.drafts->lastScope();
        r.rig.services.workspaceID = "changed";
        r.rig.ai->setConsultantProfile("A new profile");
        // Retry reuses lastScope unchanged. The second request body therefore matches the first
        // even though the workspace and profile changed.
        r.drafts->retry(r.rig.services, *r.rig.ai);
        r.rig.settle();
        QCOMPARE(r.drafts->lastScope(), scope);
        QCOMPARE(r.rig.transport.sent().size(), std::size_t(2));
        QCOMPARE(r.rig.transport.sent()[1].request.body, r.rig.transport.sent()[0].request.body);
    }
    // A call ended differently since the scope was decided.
    {
        RequestRig r(test::draftableState(callLines()));
        // Calls start directly, without settling, so the generation change lands before any
        // request is sent. The draft is then refused and the transport stays empty.
        r.drafts->start(r.callScope(), r.rig.services, *r.rig.ai);
        OpportunityState changed = *r.rig.services.state();
        changed.generation = "GEN-2";
        r.rig.services.setState(changed);
        r.rig.settle();
        QCOMPARE(r.drafts->status(),
            text("The call changed while drafting, so the draft was not added. Draft again if you "
                 "still want one."));
        QVERIFY(r.rig.transport.sent().empty());
    }
}

void RequestControllersTest::draftTimesOutOverTheNetwork()
{
    RequestLoopbackRig r(test::draftableState(callLines()));
    test::CannedAnswer silent = test::CannedAnswer::of(200, draftAnswer(Json::array()));
    silent.stall = 3s;
    // The server stalls its answer, and the test expects the draft to fail with the 60-second
    // timeout text.
    r.server.setFallback(silent);
    std::set<std::string> ids;
    for (const Source& source : r.services.state()->sources)
        ids.insert(source.id);
    r.drafts->start(
        DraftScope { "OPP-1", test::draftCallID, ids, AIProvider::gemini, "gemini-test", "", "" },
        r.services, *r.ai);
    QTRY_VERIFY_WITH_TIMEOUT(r.drafts->failed(), test::loopbackPatience);
    QCOMPARE(r.drafts->status(),
        text("The draft request timed out after 60 seconds. Nothing was added. Draft again when "
             "you are ready."));
    // A timed-out draft leaves a retry on offer, and only one request reached the server.
    QCOMPARE(r.drafts->offer(*r.services.state(), true), DraftOffer::retry);
    QCOMPARE(r.server.requests().size(), std::size_t(1));
}

void RequestControllersTest::theFakeProviderAnswersOverTheNetwork()
{
    NetworkProviderTransport network;
    const char* arguments[] = { "norvail", "--fake-provider-delay", "0.25" };
    // Runs the fake provider with a 0.25-second reply delay. The 3 is the number of entries in
    // arguments.
    test::FakeProviderHost host(network, 3, const_cast<char**>(arguments));
    const OpportunityState state = preparedState();
    const std::optional<ReasoningInput> input = prepareInput(state, std::nullopt, 84'000);
    QVERIFY(input.has_value());
    HTTPRequest request = ProviderRequest::build(
        *input, "ANY-TYPED-KEY-0001", AIProvider::gemini, "gemini-test", std::nullopt, 3'072);

    std::optional<HttpResult> answer;
    QElapsedTimer clock;
    clock.start();
    // The coroutine takes its arguments as parameters and writes the result into `answer` by
    // reference. The QTRY below waits for that result, so `answer` is still in scope when the
    // coroutine writes it.
    launch([](ProviderTransport& transport, HTTPRequest built,
               std::optional<HttpResult>& into) -> QCoro::Task<> {
        auto sending
            = transport.post(std::move(built), TransportTimeouts { 60s, 60s }, CancelToken());
        into = co_await sending;
    }(host.transport(), request, answer));
    QTRY_VERIFY_WITH_TIMEOUT(answer.has_value(), test::loopbackPatience);
    // At least 250 ms must pass, matching the delay passed to the fake provider.
    QVERIFY(clock.elapsed() >= 250);
    QCOMPARE(answer->status, 200);
    const test::FakeWallClock wall;
    const test::FakeCaptureClock capture;
    test::SequentialIdentifierSource ids;
    // Decodes with fake clocks and ids. The fake answer must hold two questions, the first quoting
    // the whole brief.
    const PrepareBrief brief = ProviderRequest::decodePrepare(
        answer->body, *input, AIProvider::gemini, "gemini-test", wall, capture, ids);
    QCOMPARE(brief.questions.size(), std::size_t(2));
    QCOMPARE(brief.questions[0].refs.at(0).quote, std::string(briefText));
}

} // namespace norvail

// Registers the test class. The .moc include is needed because the Q_OBJECT class is declared in
// this .cpp file.
NORVAIL_QT_TEST(norvail::RequestControllersTest);
#include "request_controllers_test.moc"
