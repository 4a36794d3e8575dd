/*
 * Tests the network provider transport against a fake provider server on the loopback interface,
 * reached through a rewriting transport that points each request at the server's base while
 * keeping its path and query, as the recorded target shows. Each test queues or sets canned
 * answers, some as raw bytes with stalls, drips or early closes, runs one exchange through
 * `attempt` and `exchange`, and checks either the returned status and body or the kind of failure.
 * `Outcome` turns an answer, a transport error or a cancellation into a value so the blocking wait
 * returns with it. The memory checks read and reset figures under /proc/self, so they depend on
 * Linux.
 */
#include "app/controllers/async/async.h"
#include "app/controllers/provider/provider_transport.h"
#include "tests/support/qt/fake_provider_server.h"
#include "tests/support/qt/qt_test_registry.h"
#include "tests/support/qt/rewriting_transport.h"

#include <QSslConfiguration>
#include <QTest>
#include <fstream>
#include <qcoro/qcorotask.h>
#include <string>
#include <string_view>

namespace norvail {

using namespace std::chrono_literals;
using test::CannedAnswer;

namespace {

// Waits short enough for a test, long enough for a loaded machine.
constexpr TransportTimeouts quick { 300ms, 700ms };

// A POST carrying a JSON content type and an API key header; the body defaults to a small JSON
// object and tests pass larger ones.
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
    // `attempt` sets at most one of these three: `result` when `post` returned, `error` or
    // `cancelled` when it threw.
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
        // Created inside the `try`, so a throw from the `post` call itself is classified like one
        // from awaiting it.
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
    // `QCoro::waitFor` runs the event loop until the task finishes, turning the coroutine into a
    // blocking call for the test.
    return QCoro::waitFor(attempt(transport, std::move(request), timeouts, std::move(cancel)));
}

// A figure of this process's memory from /proc/self/status ("VmRSS", "VmHWM"), in bytes.
std::size_t memoryFigure(std::string_view name)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    // The colon check keeps a longer name sharing the prefix from matching; `std::stoull` skips
    // the spaces after the colon and stops at " kB", so "VmHWM:   2048 kB" gives 2048 × 1024 =
    // 2,097,152 bytes.
    while (std::getline(status, line))
        if (line.starts_with(name) && line.size() > name.size() && line[name.size()] == ':')
            return std::stoull(line.substr(name.size() + 1)) * 1024;
    // A missing figure or unreadable file reads as 0.
    return 0;
}

// While it lives, TLS connections trust the fake server's self-signed certificate (made for
// 127.0.0.1), as they trust the system's authorities.
class TrustedTestCertificate {
public:
    // Saves the process-wide default TLS configuration and installs a copy that also trusts the
    // fake server's certificate; the destructor puts the saved one back.
    TrustedTestCertificate()
        : m_saved(QSslConfiguration::defaultConfiguration())
    {
        QSslConfiguration trusting = m_saved;
        trusting.addCaCertificate(test::FakeProviderServer::certificate());
        QSslConfiguration::setDefaultConfiguration(trusting);
    }
    ~TrustedTestCertificate() { QSslConfiguration::setDefaultConfiguration(m_saved); }
    // Copying is deleted so the saved configuration is restored exactly once.
    TrustedTestCertificate(const TrustedTestCertificate&) = delete;
    TrustedTestCertificate& operator=(const TrustedTestCertificate&) = delete;

private:
    QSslConfiguration m_saved;
};

// Starts the peak ("VmHWM") again from the memory in use now.
void resetPeakMemory()
{
    // Writing "5" to clear_refs makes Linux reset the VmHWM peak to the current resident size.
    std::ofstream("/proc/self/clear_refs") << "5";
}

} // namespace

class ProviderTransportTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void sendsTheBuiltRequestUnchangedAndReturnsTheAnswer();
    void aVerifiedTLSConnectionCarriesTheExchange();
    void redirectsAreAnsweredNotFollowedAndCookiesNeverReturn();
    void errorStatusesComeBackWithTheirBodies();
    void failuresOfTheExchangeAreClassified_data();
    void failuresOfTheExchangeAreClassified();
    void answersThatDidNotArriveWholeAreFailures_data();
    void answersThatDidNotArriveWholeAreFailures();
    void endlessAnswersStopBeingRead_data();
    void endlessAnswersStopBeingRead();
    void brokenTransfersAreNoAnswers_data();
    void brokenTransfersAreNoAnswers();
    void ourCancelEndsTheExchange();
    void longerSessionsOutliveAStallThatEndsAShortOne();
};

void ProviderTransportTest::sendsTheBuiltRequestUnchangedAndReturnsTheAnswer()
{
    test::FakeProviderServer server;
    // The answer holds raw multibyte UTF-8 bytes and a JSON escape; the comparison below checks
    // they come back byte for byte, neither decoded nor re-encoded.
    const std::string answer = "{\"candidates\":[],\"text\":\"caf\xc3\xa9 \\u00e9\"}";
    server.enqueue(CannedAnswer::of(200, answer));
    NetworkProviderTransport network;
    test::RewritingTransport transport(network, server.base());
    // A 70,000-byte body ending in a multibyte character checks that a large request reaches the
    // server unchanged.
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
    // No Cookie header is added to the request.
    QCOMPARE(seen.header("Cookie"), std::optional<std::string>());
}

void ProviderTransportTest::aVerifiedTLSConnectionCarriesTheExchange()
{
    const TrustedTestCertificate trusted;
    test::FakeProviderServer server(/*tls=*/true);
    server.enqueue(CannedAnswer::of(200, R"({"candidates":[]})"));
    NetworkProviderTransport network;
    test::RewritingTransport transport(network, server.base());

    // Longer waits than `quick`, leaving room for the TLS handshake on a loaded machine.
    const Outcome outcome = exchange(transport, providerRequest(), { 5s, 10s });

    QVERIFY(outcome.result);
    QCOMPARE(outcome.result->status, 200);
    QCOMPARE(outcome.result->body, std::string(R"({"candidates":[]})"));
    QCOMPARE(server.requests().size(), std::size_t(1));
    // The Host header carries the server's authority, so the request went to the rewritten base.
    QCOMPARE(server.requests().front().header("Host"),
        std::optional(server.base().authority().toStdString()));
}

void ProviderTransportTest::redirectsAreAnsweredNotFollowedAndCookiesNeverReturn()
{
    test::FakeProviderServer server;
    CannedAnswer moved = CannedAnswer::of(302, "moved");
    moved.headers = { { "Location", server.base().toString().toStdString() + "/elsewhere" },
        { "Set-Cookie", "session=abc; Path=/" } };
    server.enqueue(moved);
    // Once the queued 302 is used, later requests get this fallback answer.
    server.setFallback(CannedAnswer::of(200, "{}"));
    NetworkProviderTransport network;
    test::RewritingTransport transport(network, server.base());

    const Outcome redirected = exchange(transport, providerRequest());
    QVERIFY(redirected.result);
    QCOMPARE(redirected.result->status, 302);
    QCOMPARE(redirected.result->body, std::string("moved"));
    // One request only: the 302 came back as the result and its Location was not followed.
    QCOMPARE(server.requests().size(), std::size_t(1));

    const Outcome next = exchange(transport, providerRequest());
    QVERIFY(next.result);
    QCOMPARE(server.requests().size(), std::size_t(2));
    // The cookie set by the redirect is not sent on the next request.
    QCOMPARE(server.requests().back().header("Cookie"), std::optional<std::string>());
}

void ProviderTransportTest::errorStatusesComeBackWithTheirBodies()
{
    test::FakeProviderServer server;
    NetworkProviderTransport network;
    test::RewritingTransport transport(network, server.base());
    // Each error status comes back as an ordinary result carrying its body, not as a transport
    // error.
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
    // The 600 ms stall exceeds the 300 ms idle wait of `quick`, so the exchange times out.
    QTest::newRow("idle stall") << false << 600 << 0 << 10 << -1 << timedOut;
    // Each piece comes within the idle wait, but the whole answer outlasts the total one.
    QTest::newRow("slow drip past the total") << false << 0 << 100 << 20 << -1 << timedOut;
    // The server closes after 100 of the 1,000 body bytes, which is a failure of kind `other`, not
    // a time-out.
    QTest::newRow("closed mid-body") << false << 0 << 0 << 1000 << 100 << other;
    // A 9,437,184-byte body is refused as `other` rather than handed over as an answer.
    QTest::newRow("body of 9 MiB") << false << 0 << 0 << 9 * 1024 * 1024 << -1 << other;
    // No TrustedTestCertificate is alive in this test, so the self-signed certificate fails
    // verification.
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
    // -1 in the data means the server never closes early.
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
    // 4,096 bytes of 'x' labelled as gzip cannot decompress.
    QTest::newRow("gzip body that does not decompress")
        << QByteArray("Content-Encoding: gzip") << QByteArray(4096, 'x') << true;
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
    // Splits "Name: value" at the first colon and trims the value, so "Content-Encoding: gzip"
    // becomes the header "Content-Encoding" with the value "gzip".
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

// An answer that never ends, in its header section or in its body, is given up once it passed
// what we keep, and no more of it is read: the server gets rid of little more than that, as the
// connection's buffers fill, and our memory stays far below what it offered.
void ProviderTransportTest::endlessAnswersStopBeingRead_data()
{
    QTest::addColumn<bool>("tls");
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<QByteArray>("piece");
    // One header line of 8 KiB of 'h' that the server repeats without ever ending the header
    // section.
    const QByteArray filler = "X-Filler: " + QByteArray(8 * 1024, 'h') + "\r\n";
    QTest::newRow("endless header section") << false << QByteArray("HTTP/1.1 200 OK\r\n") << filler;
    QTest::newRow("endless header section over TLS")
        << true << QByteArray("HTTP/1.1 200 OK\r\n") << filler;
    // Hex 10000 is 65,536, the exact length of the 'a' run, so each repeated piece is a
    // well-formed chunk and only the total grows.
    QTest::newRow("chunked body past the limit")
        << false << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n")
        << "10000\r\n" + QByteArray(65'536, 'a') + "\r\n";
    QTest::newRow("body past the limit until the close")
        << false << QByteArray("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n")
        << QByteArray(65'536, 'a');
}

void ProviderTransportTest::endlessAnswersStopBeingRead()
{
    QFETCH(bool, tls);
    QFETCH(QByteArray, head);
    QFETCH(QByteArray, piece);
    const TrustedTestCertificate trusted;
    // The server may offer up to 512 MiB; the bytes it manages to send may exceed the transport's
    // body limit by at most 40 MiB.
    constexpr std::size_t offered = std::size_t { 512 } << 20;
    constexpr std::size_t slack = std::size_t { 40 } << 20;
    test::FakeProviderServer server(tls);
    CannedAnswer answer;
    answer.raw = head.toStdString();
    answer.endless = piece.toStdString();
    answer.endlessLimit = offered;
    server.setFallback(answer);
    NetworkProviderTransport network;
    test::RewritingTransport transport(network, server.base());
    // Resident size is taken before the peak is reset, so the peak afterwards is compared with the
    // memory in use at the start.
    const std::size_t before = memoryFigure("VmRSS");
    resetPeakMemory();

    const Outcome outcome = exchange(transport, providerRequest(), { 5s, 20s });
    // Until the connection is gone the server goes on getting rid of what it can.
    const bool closed
        = QTest::qWaitFor([&server] { return server.openConnections() == 0; }, 60'000);
    const std::size_t sent = server.bytesSent();
    const std::size_t peak = memoryFigure("VmHWM");

    QVERIFY(!outcome.result);
    QCOMPARE(outcome.error, std::optional(TransportError::Kind::other));
    QVERIFY2(closed, (std::to_string(sent) + " bytes sent and still open").c_str());
    QVERIFY2(sent < NetworkProviderTransport::maxBodyBytes + slack,
        (std::to_string(sent) + " bytes sent").c_str());
    // The peak may rise at most 128 MiB over the starting figure; the difference shifted right by
    // 20 is printed in MiB.
    QVERIFY2(peak < before + (std::size_t { 128 } << 20),
        (std::to_string((peak - before) >> 20) + " MiB more at the peak").c_str());
}

// Answers whose transfer broke are no answers, whatever their status: a chunk-size line that is no
// number or one past any size, what follows a chunk not being the next one, a body cut in the
// middle of a chunk, a compressed body cut in half.
void ProviderTransportTest::brokenTransfersAreNoAnswers_data()
{
    QTest::addColumn<QByteArray>("raw");
    QTest::addColumn<bool>("broken");
    const QByteArray chunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    const QByteArray json = R"({"candidates":[{"content":{"parts":[]}}]})";
    // "zz" is not a hexadecimal chunk size.
    QTest::newRow("chunk-size line zz") << chunked + "zz\r\n" + json + "\r\n0\r\n\r\n" << true;
    // Sixteen hex digits of f is 2^64 − 1, larger than any size the transfer could hold.
    QTest::newRow("chunk size of 64 bits") << chunked + "ffffffffffffffff\r\n" + json
            + "\r\n0\r\n\r\n" << true;
    // Hex 28 is 40, so the first 40 bytes of the JSON form a complete chunk, and the line after it
    // is not a chunk.
    QTest::newRow("garbage after a valid chunk") << chunked + "28\r\n" + json.left(40)
            + "\r\nnot a chunk\r\n\r\n" << true;
    // Hex 29 is 41, the JSON's full length, but only 20 bytes follow before the answer ends.
    QTest::newRow("cut in the middle of a chunk") << chunked + "29\r\n" + json.left(20) << true;
    // The whole chunk arrives, but the zero-size last chunk never does.
    QTest::newRow("no last chunk") << chunked + "29\r\n" + json + "\r\n" << true;
    // The length 52 is given explicitly because the bytes contain zeros that would end a C string
    // early.
    const QByteArray halfGzip("\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\x03\x2d\x8c\x41\x0a\x80\x30"
                              "\x0c\x04\xbf\xb2\xe4\x01\x3e\xc0\x9b\xef\x10\x0f\xa1\x2d\x58\x0a"
                              "\x89\xb4\x81\x28\xa5\x7f\xb7\x82\x30\x97\x99\xc3\x74\x0a\x2c\x31"
                              "\x47\xb6\xd4\x68",
        52);
    QTest::newRow("gzip stream cut in half")
        << "HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: 52\r\n\r\n" + halfGzip
        << true;
    // The status line does not start with an HTTP version.
    QTest::newRow("status line that is not HTTP") << QByteArray("ICY 200 OK\r\n\r\n{}") << true;
    // The same framings done right are answers.
    QTest::newRow("chunks with an extension and a trailer") << chunked + "29;x=1\r\n" + json
            + "\r\n0\r\nX-Trailer: t\r\n\r\n" << false;
    QTest::newRow("chunks that come a byte at a time") << chunked + "29\r\n" + json
            + "\r\n0\r\n\r\n" << false;
    QTest::newRow("body until the close")
        << "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + json << false;
    // The interim 100 answer is skipped, and Content-Length 41 matches the JSON's length.
    QTest::newRow("an interim answer before the answer")
        << "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 41\r\n\r\n" + json
        << false;
}

void ProviderTransportTest::brokenTransfersAreNoAnswers()
{
    QFETCH(QByteArray, raw);
    QFETCH(bool, broken);
    test::FakeProviderServer server;
    CannedAnswer answer;
    answer.raw = raw.toStdString();
    // Only the row named for byte-at-a-time delivery drips its bytes, 1 ms apart.
    if (QByteArray(QTest::currentDataTag()).contains("a byte at a time"))
        answer.drip = 1ms;
    server.setFallback(answer);
    NetworkProviderTransport network;
    test::RewritingTransport transport(network, server.base());

    const Outcome outcome = exchange(transport, providerRequest(), { 5s, 10s });

    QVERIFY(!outcome.cancelled);
    if (!broken) {
        QVERIFY(outcome.result);
        QCOMPARE(outcome.result->status, 200);
        QCOMPARE(outcome.result->body, std::string(R"({"candidates":[{"content":{"parts":[]}}]})"));
        return;
    }
    QVERIFY2(!outcome.result,
        outcome.result
            ? ("answered with " + std::to_string(outcome.result->body.size()) + " bytes").c_str()
            : "");
    QCOMPARE(outcome.error, std::optional(TransportError::Kind::other));
}

void ProviderTransportTest::ourCancelEndsTheExchange()
{
    test::FakeProviderServer server;
    CannedAnswer late = CannedAnswer::of(200, "{}");
    // The 2-second stall keeps the exchange open while the token is cancelled.
    late.stall = 2s;
    server.setFallback(late);
    NetworkProviderTransport network;
    test::RewritingTransport transport(network, server.base());
    CancelToken cancel;
    // The lambda's copy cancels the same token the exchange holds, as the second exchange below
    // shows, so the cancel happens while the server is stalling.
    server.onRequest = [cancel](const test::RecordedRequest&) { cancel.cancel(); };

    const Outcome outcome = exchange(transport, providerRequest(), { 5s, 5s }, cancel);

    QVERIFY(outcome.cancelled);
    QCOMPARE(server.requests().size(), std::size_t(1));
    // A token cancelled before the send sends nothing.
    QVERIFY(exchange(transport, providerRequest(), quick, cancel).cancelled);
    // Still one request: the already-cancelled token stopped the second exchange before anything
    // was sent.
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
    // The 500 ms stall exceeds the 250 ms idle wait of the short sessions but not the 2-second one
    // of `draft`.
    ProviderSessions sessions {
        .standard = { 250ms, 400ms }, .draft = { 2s, 3s }, .prepare = { 250ms, 400ms }
    };

    const Outcome pick
        = exchange(transport, providerRequest(), sessions.forProfile(ReasoningProfile::pick));
    const Outcome draft
        = exchange(transport, providerRequest(), sessions.forProfile(ReasoningProfile::draft));

    // The pick profile gets the short waits and times out, while the draft profile waits long
    // enough for the answer.
    QCOMPARE(pick.error, std::optional(TransportError::Kind::timedOut));
    QVERIFY(draft.result);
    QCOMPARE(draft.result->status, 200);
}

} // namespace norvail

// Registers the test class with the project's Qt test runner.
NORVAIL_QT_TEST(norvail::ProviderTransportTest);
#include "provider_transport_test.moc"
