#include "app/controllers/async/async.h"
#include "app/controllers/provider/provider_transport.h"
#include "tests/support/qt/fake_provider_server.h"
#include "tests/support/qt/qt_test_registry.h"
#include "tests/support/qt/rewriting_transport.h"

#include <QTest>
#include <qcoro/qcorotask.h>
#include <string>

namespace norvail {

using namespace std::chrono_literals;
using test::CannedAnswer;

namespace {

// Waits short enough for a test, long enough for a loaded machine.
constexpr TransportTimeouts quick { 300ms, 700ms };

HTTPRequest providerRequest(std::string body = R"({"contents":[]})")
{
    HTTPRequest request;
    request.method = "POST";
    request.url = "https://generativelanguage.googleapis.com/v1beta/models/"
                  "gemini-x:generateContent?alt=json";
    setHeader(request, "Content-Type", "application/json");
    setHeader(request, "x-goog-api-key", "KEY-123");
    request.body = std::move(body);
    return request;
}

// The outcome of one exchange: the answer, or the kind of failure.
struct Outcome {
    std::optional<HttpResult> result;
    std::optional<TransportError::Kind> error;
    bool cancelled = false;
};

// Never throws, so the waiting loop always ends.
QCoro::Task<Outcome> attempt(ProviderTransport& transport, HTTPRequest request,
    TransportTimeouts timeouts, CancelToken cancel)
{
    Outcome outcome;
    try {
        auto sending = transport.post(std::move(request), timeouts, cancel);
        outcome.result = co_await std::move(sending);
    } catch (const TransportError& error) {
        outcome.error = error.kind();
    } catch (const Cancelled&) {
        outcome.cancelled = true;
    }
    co_return outcome;
}

Outcome exchange(ProviderTransport& transport, HTTPRequest request,
    TransportTimeouts timeouts = quick, CancelToken cancel = {})
{
    return QCoro::waitFor(attempt(transport, std::move(request), timeouts, std::move(cancel)));
}

} // namespace

class ProviderTransportTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void sendsTheBuiltRequestUnchangedAndReturnsTheAnswer();
    void redirectsAreAnsweredNotFollowedAndCookiesNeverReturn();
    void errorStatusesComeBackWithTheirBodies();
    void failuresOfTheExchangeAreClassified_data();
    void failuresOfTheExchangeAreClassified();
    void answersThatDidNotArriveWholeAreFailures_data();
    void answersThatDidNotArriveWholeAreFailures();
    void ourCancelEndsTheExchange();
    void longerSessionsOutliveAStallThatEndsAShortOne();
};

void ProviderTransportTest::sendsTheBuiltRequestUnchangedAndReturnsTheAnswer()
{
    test::FakeProviderServer server;
    const std::string answer = "{\"candidates\":[],\"text\":\"caf\xc3\xa9 \\u00e9\"}";
    server.enqueue(CannedAnswer::of(200, answer));
    NetworkProviderTransport network;
    test::RewritingTransport transport(network, server.base());
    const std::string body = "{\"text\":\"" + std::string(70'000, 'x') + "\xc3\xa9\"}";

    const Outcome outcome = exchange(transport, providerRequest(body));

    QVERIFY(outcome.result);
    QCOMPARE(outcome.result->status, 200);
    QCOMPARE(outcome.result->body, answer);
    QCOMPARE(server.requests().size(), std::size_t(1));
    const test::RecordedRequest& seen = server.requests().front();
    QCOMPARE(seen.method, std::string("POST"));
    QCOMPARE(seen.target, std::string("/v1beta/models/gemini-x:generateContent?alt=json"));
    QCOMPARE(seen.body, body);
    QCOMPARE(seen.header("x-goog-api-key"), std::optional<std::string>("KEY-123"));
    QCOMPARE(seen.header("Content-Type"), std::optional<std::string>("application/json"));
    QCOMPARE(seen.header("Cookie"), std::optional<std::string>());
}

void ProviderTransportTest::redirectsAreAnsweredNotFollowedAndCookiesNeverReturn()
{
    test::FakeProviderServer server;
    CannedAnswer moved = CannedAnswer::of(302, "moved");
    moved.headers = { { "Location", server.base().toString().toStdString() + "/elsewhere" },
        { "Set-Cookie", "session=abc; Path=/" } };
    server.enqueue(moved);
    server.setFallback(CannedAnswer::of(200, "{}"));
    NetworkProviderTransport network;
    test::RewritingTransport transport(network, server.base());

    const Outcome redirected = exchange(transport, providerRequest());
    QVERIFY(redirected.result);
    QCOMPARE(redirected.result->status, 302);
    QCOMPARE(redirected.result->body, std::string("moved"));
    QCOMPARE(server.requests().size(), std::size_t(1));

    const Outcome next = exchange(transport, providerRequest());
    QVERIFY(next.result);
    QCOMPARE(server.requests().size(), std::size_t(2));
    QCOMPARE(server.requests().back().header("Cookie"), std::optional<std::string>());
}

void ProviderTransportTest::errorStatusesComeBackWithTheirBodies()
{
    test::FakeProviderServer server;
    NetworkProviderTransport network;
    test::RewritingTransport transport(network, server.base());
    for (const int status : { 400, 401, 403, 404, 429, 500, 503 }) {
        const std::string body = R"({"error":{"code":)" + std::to_string(status) + "}}";
        server.enqueue(CannedAnswer::of(status, body));
        const Outcome outcome = exchange(transport, providerRequest());
        QVERIFY2(outcome.result, std::to_string(status).c_str());
        QCOMPARE(outcome.result->status, status);
        QCOMPARE(outcome.result->body, body);
    }
}

void ProviderTransportTest::failuresOfTheExchangeAreClassified_data()
{
    QTest::addColumn<bool>("tls");
    QTest::addColumn<int>("stallMs");
    QTest::addColumn<int>("dripMs");
    QTest::addColumn<int>("bodyBytes");
    QTest::addColumn<int>("closeAfter");
    QTest::addColumn<int>("expected");
    const int timedOut = static_cast<int>(TransportError::Kind::timedOut);
    const int other = static_cast<int>(TransportError::Kind::other);
    QTest::newRow("idle stall") << false << 600 << 0 << 10 << -1 << timedOut;
    // Each piece comes within the idle wait, but the whole answer outlasts the total one.
    QTest::newRow("slow drip past the total") << false << 0 << 100 << 20 << -1 << timedOut;
    QTest::newRow("closed mid-body") << false << 0 << 0 << 1000 << 100 << other;
    QTest::newRow("body of 9 MiB") << false << 0 << 0 << 9 * 1024 * 1024 << -1 << other;
    QTest::newRow("self-signed TLS") << true << 0 << 0 << 10 << -1 << other;
}

void ProviderTransportTest::failuresOfTheExchangeAreClassified()
{
    QFETCH(bool, tls);
    QFETCH(int, stallMs);
    QFETCH(int, dripMs);
    QFETCH(int, bodyBytes);
    QFETCH(int, closeAfter);
    QFETCH(int, expected);
    test::FakeProviderServer server(tls);
    CannedAnswer answer = CannedAnswer::of(200, std::string(std::size_t(bodyBytes), 'a'));
    answer.stall = std::chrono::milliseconds(stallMs);
    if (dripMs > 0)
        answer.drip = std::chrono::milliseconds(dripMs);
    if (closeAfter >= 0)
        answer.closeAfter = std::size_t(closeAfter);
    server.setFallback(answer);
    NetworkProviderTransport network;
    test::RewritingTransport transport(network, server.base());

    // Only the time-out rows need short waits; the others get room on a loaded machine.
    const TransportTimeouts waits = expected == static_cast<int>(TransportError::Kind::timedOut)
        ? quick
        : TransportTimeouts { std::chrono::seconds(5), std::chrono::seconds(10) };
    const Outcome outcome = exchange(transport, providerRequest(), waits);

    QVERIFY(!outcome.result);
    QVERIFY(!outcome.cancelled);
    QCOMPARE(static_cast<int>(*outcome.error), expected);
}

// Under a success status, a body that did not arrive as sent is no answer: Qt reports it as an
// error of its own (not a connection error) and may hand over an empty or partial body.
void ProviderTransportTest::answersThatDidNotArriveWholeAreFailures_data()
{
    QTest::addColumn<QByteArray>("encoding");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("failure");
    QTest::newRow("gzip body that does not decompress")
        << QByteArray("Content-Encoding: gzip") << QByteArray(4096, 'x') << true;
    // 12 MiB in 64 KiB chunks: read until the limit, then given up.
    QByteArray endless;
    for (int i = 0; i < 192; ++i)
        endless += "10000\r\n" + QByteArray(65'536, 'a') + "\r\n";
    endless += "0\r\n\r\n";
    QTest::newRow("chunked body past the limit")
        << QByteArray("Transfer-Encoding: chunked") << endless << true;
    // The same encodings done right are answers.
    QTest::newRow("whole chunked body")
        << QByteArray("Transfer-Encoding: chunked") << QByteArray("2\r\n{}\r\n0\r\n\r\n") << false;
}

void ProviderTransportTest::answersThatDidNotArriveWholeAreFailures()
{
    QFETCH(QByteArray, encoding);
    QFETCH(QByteArray, body);
    QFETCH(bool, failure);
    test::FakeProviderServer server;
    CannedAnswer answer = CannedAnswer::of(200, body.toStdString());
    const qsizetype colon = encoding.indexOf(':');
    answer.headers = { { encoding.left(colon).toStdString(),
        encoding.mid(colon + 1).trimmed().toStdString() } };
    server.setFallback(answer);
    NetworkProviderTransport network;
    test::RewritingTransport transport(network, server.base());

    const Outcome outcome = exchange(transport, providerRequest(), { 5s, 10s });

    QVERIFY(!outcome.cancelled);
    if (!failure) {
        QVERIFY(outcome.result);
        QCOMPARE(outcome.result->body, std::string("{}"));
        return;
    }
    QVERIFY2(
        !outcome.result, outcome.result ? std::to_string(outcome.result->body.size()).c_str() : "");
    QCOMPARE(outcome.error, std::optional(TransportError::Kind::other));
}

void ProviderTransportTest::ourCancelEndsTheExchange()
{
    test::FakeProviderServer server;
    CannedAnswer late = CannedAnswer::of(200, "{}");
    late.stall = 2s;
    server.setFallback(late);
    NetworkProviderTransport network;
    test::RewritingTransport transport(network, server.base());
    CancelToken cancel;
    server.onRequest = [cancel](const test::RecordedRequest&) { cancel.cancel(); };

    const Outcome outcome = exchange(transport, providerRequest(), { 5s, 5s }, cancel);

    QVERIFY(outcome.cancelled);
    QCOMPARE(server.requests().size(), std::size_t(1));
    // A token cancelled before the send sends nothing.
    QVERIFY(exchange(transport, providerRequest(), quick, cancel).cancelled);
    QCOMPARE(server.requests().size(), std::size_t(1));
}

void ProviderTransportTest::longerSessionsOutliveAStallThatEndsAShortOne()
{
    test::FakeProviderServer server;
    CannedAnswer late = CannedAnswer::of(200, "{}");
    late.stall = 500ms;
    server.setFallback(late);
    NetworkProviderTransport network;
    test::RewritingTransport transport(network, server.base());
    ProviderSessions sessions {
        .standard = { 250ms, 400ms }, .draft = { 2s, 3s }, .prepare = { 250ms, 400ms }
    };

    const Outcome pick
        = exchange(transport, providerRequest(), sessions.forProfile(ReasoningProfile::pick));
    const Outcome draft
        = exchange(transport, providerRequest(), sessions.forProfile(ReasoningProfile::draft));

    QCOMPARE(pick.error, std::optional(TransportError::Kind::timedOut));
    QVERIFY(draft.result);
    QCOMPARE(draft.result->status, 200);
}

} // namespace norvail

NORVAIL_QT_TEST(norvail::ProviderTransportTest);
#include "provider_transport_test.moc"
