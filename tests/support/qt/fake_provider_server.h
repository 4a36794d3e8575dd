#pragma once

#include <QObject>
#include <QSslCertificate>
#include <QUrl>
#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class QTcpServer;
class QTcpSocket;

namespace norvail::test {

// One answer of the fake server, sent as HTTP/1.1 with "Connection: close".
struct CannedAnswer {
    int status = 200;
    // Sent after the status line, in order; "Content-Length" (the whole body) is added unless
    // given here.
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // Silence before anything is sent.
    std::chrono::milliseconds stall { 0 };
    // When set, the body (or `raw`) goes out `dripBytes` at a time, one piece per interval.
    std::optional<std::chrono::milliseconds> drip;
    std::size_t dripBytes = 1;
    // When set, the connection closes after this many body bytes.
    std::optional<std::size_t> closeAfter;
    // When set, sent as it stands in place of the status line, the headers and the body.
    std::optional<std::string> raw;
    // When set, what was sent is followed by this piece again and again, as fast as the client
    // reads, until it goes away or `endlessLimit` bytes went out in all.
    std::optional<std::string> endless;
    std::size_t endlessLimit = std::size_t { 1 } << 30;

    [[nodiscard]] static CannedAnswer of(int status, std::string body)
    {
        CannedAnswer answer;
        answer.status = status;
        answer.body = std::move(body);
        return answer;
    }
};

// One request as the server read it.
struct RecordedRequest {
    std::string method;
    std::string target;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;

    // The first header of that name (ASCII-case-insensitive), or nothing.
    [[nodiscard]] std::optional<std::string> header(std::string_view name) const;
};

// A provider stand-in on 127.0.0.1 (a free port), over plain TCP or, with `tls`, over TLS with
// the self-signed test certificate. Answers requests in arrival order with the queued answers,
// then with the fallback; records every complete request. Main thread only.
class FakeProviderServer final : public QObject {
    Q_OBJECT
public:
    explicit FakeProviderServer(bool tls = false, QObject* parent = nullptr);
    ~FakeProviderServer() override;

    // The self-signed certificate the server shows over TLS, made for 127.0.0.1.
    [[nodiscard]] static QSslCertificate certificate();
    // "http://127.0.0.1:<port>" (or "https://…").
    [[nodiscard]] QUrl base() const;
    void enqueue(CannedAnswer answer) { m_answers.push_back(std::move(answer)); }
    void setFallback(CannedAnswer answer) { m_fallback = std::move(answer); }
    // Whether the answer the next request gets stalls before it is sent.
    [[nodiscard]] bool nextStalls() const
    {
        return (m_answers.empty() ? m_fallback : m_answers.front()).stall
            > std::chrono::milliseconds::zero();
    }
    [[nodiscard]] const std::vector<RecordedRequest>& requests() const noexcept
    {
        return m_requests;
    }
    // The bytes of every answer so far that the client's side of the connection took.
    [[nodiscard]] std::size_t bytesSent() const noexcept { return m_bytesSent; }
    // Connections the client has not closed yet.
    [[nodiscard]] int openConnections() const noexcept { return m_open; }
    // Called with each request once it has been read, before it is answered.
    std::function<void(const RecordedRequest&)> onRequest;

private:
    void accept();
    void read(QTcpSocket* socket);
    void answer(QTcpSocket* socket, CannedAnswer answer);
    // Writes `bytes`, `pieceBytes` at a time, one piece per `interval`, then closes.
    void drip(QTcpSocket* socket, std::string bytes, std::size_t pieceBytes,
        std::chrono::milliseconds interval);
    // Writes `piece` whenever little is left to write, until `limit` bytes went out.
    void pour(QTcpSocket* socket, std::string piece, std::size_t limit);

    std::unique_ptr<QTcpServer> m_server;
    bool m_tls;
    std::deque<CannedAnswer> m_answers;
    CannedAnswer m_fallback;
    std::vector<RecordedRequest> m_requests;
    std::size_t m_bytesSent = 0;
    int m_open = 0;
};

} // namespace norvail::test
