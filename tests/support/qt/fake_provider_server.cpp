/*
 * Stands in for an HTTP provider on a local port, over plain TCP or TLS. The constructor starts
 * listening, and accept() wires up each new socket. read() collects bytes in a per-socket
 * "pending" property until the head and the Content-Length body are complete, then records the
 * request, calls onRequest and takes the next queued answer or the fallback. answer() waits out
 * the stall and then writes either the raw bytes or a formatted head and body. Those bytes go out
 * all at once, through drip() in timed pieces, or followed by pour() as fast as the client reads.
 * Each connection carries one request, since reading stops after the first.
 */
#include "tests/support/qt/fake_provider_server.h"

#include <QFile>
#include <QHostAddress>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <algorithm>
#include <cctype>
#include <fmt/format.h>
#include <stdexcept>

namespace norvail::test {

namespace {

// Compares byte by byte after std::tolower, so only ASCII letters fold; the unsigned char cast
// keeps negative chars out of tolower, where they are undefined.
bool sameName(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x))
            == std::tolower(static_cast<unsigned char>(y));
    });
}

// Strips only spaces and tabs from both ends, so "  42\t" becomes "42".
std::string trimmed(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return std::string(text);
}

// NORVAIL_TLS_DIR is a string literal glued to "/" at compile time; a missing file throws rather
// than returning empty bytes.
QByteArray readTLSFile(const char* name)
{
    QFile file(QStringLiteral(NORVAIL_TLS_DIR "/") + QString::fromLatin1(name));
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("the test certificate is missing");
    return file.readAll();
}

} // namespace

// Scans in recorded order, so the first of duplicate headers wins.
std::optional<std::string> RecordedRequest::header(std::string_view name) const
{
    for (const auto& [key, value] : headers)
        if (sameName(key, name))
            return value;
    return std::nullopt;
}

FakeProviderServer::FakeProviderServer(bool tls, QObject* parent)
    : QObject(parent)
    , m_tls(tls)
{
    // QSslServer adds a connection to the pending queue only once its handshake has finished, so
    // TLS listens for pendingConnectionAvailable instead of newConnection.
    if (tls) {
        auto server = std::make_unique<QSslServer>();
        QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
        configuration.setLocalCertificate(QSslCertificate(readTLSFile("server.crt")));
        // The key file is read as an RSA key in Qt's default PEM format.
        configuration.setPrivateKey(QSslKey(readTLSFile("server.key"), QSsl::Rsa));
        server->setSslConfiguration(configuration);
        m_server = std::move(server);
        connect(m_server.get(), &QTcpServer::pendingConnectionAvailable, this,
            &FakeProviderServer::accept);
    } else {
        m_server = std::make_unique<QTcpServer>();
        connect(m_server.get(), &QTcpServer::newConnection, this, &FakeProviderServer::accept);
    }
    // Port 0 lets the system pick a free port, which base() reads back through serverPort();
    // failing to listen throws out of the constructor.
    if (!m_server->listen(QHostAddress::LocalHost, 0))
        throw std::runtime_error("the fake provider could not listen");
}

FakeProviderServer::~FakeProviderServer() = default;

QSslCertificate FakeProviderServer::certificate()
{
    return QSslCertificate(readTLSFile("server.crt"));
}

QUrl FakeProviderServer::base() const
{
    return QUrl(QString::fromStdString(
        fmt::format("{}://127.0.0.1:{}", m_tls ? "https" : "http", m_server->serverPort())));
}

void FakeProviderServer::accept()
{
    // One signal can stand for several queued connections, so this drains them all.
    while (QTcpSocket* socket = m_server->nextPendingConnection()) {
        // Parenting to the server destroys any still-open sockets with it.
        socket->setParent(this);
        connect(socket, &QIODevice::bytesWritten, this,
            [this](qint64 written) { m_bytesSent += static_cast<std::size_t>(written); });
        ++m_open;
        // m_open rises on accept and falls on disconnect, which is what openConnections() reports.
        connect(socket, &QAbstractSocket::disconnected, this, [this] { --m_open; });
        connect(socket, &QIODevice::readyRead, this, [this, socket] { read(socket); });
        // Deletion is deferred until after disconnect, so the lambdas above never run on a freed
        // socket while its signals are still being delivered.
        connect(socket, &QAbstractSocket::disconnected, socket, &QObject::deleteLater);
        // Bytes can already be buffered before readyRead was connected, for example once a TLS
        // handshake completes, and no further readyRead would announce them.
        if (socket->bytesAvailable() > 0)
            read(socket);
    }
}

void FakeProviderServer::read(QTcpSocket* socket)
{
    // Bytes left over from earlier readyRead calls are kept on the socket itself, so the whole
    // request is re-parsed from the start each time.
    QByteArray buffer = socket->property("pending").toByteArray() + socket->readAll();
    const qsizetype headEnd = buffer.indexOf("\r\n\r\n");
    // The blank line that ends the head has not arrived yet, so everything is kept for the next
    // read.
    if (headEnd < 0) {
        socket->setProperty("pending", buffer);
        return;
    }
    RecordedRequest request;
    // Lines split on '\n' and trimmed() later drops the '\r', so bare-LF heads parse too.
    const QList<QByteArray> lines = buffer.left(headEnd).split('\n');
    // "POST /v1/x HTTP/1.1" gives method "POST" and target "/v1/x"; value() yields an empty array
    // for a missing part.
    const QList<QByteArray> start = lines.front().trimmed().split(' ');
    request.method = start.value(0).toStdString();
    request.target = start.value(1).toStdString();
    std::size_t length = 0;
    // Header lines without a colon are skipped and duplicates are kept in order; if Content-Length
    // appears twice, the last one sets the length, and a non-numeric value makes std::stoul throw.
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const std::string line = lines[i].trimmed().toStdString();
        const auto colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        request.headers.emplace_back(line.substr(0, colon), trimmed(line.substr(colon + 1)));
        if (sameName(request.headers.back().first, "Content-Length"))
            length = std::stoul(request.headers.back().second);
    }
    // Skips the four bytes of "\r\n\r\n"; with headEnd 100 and Content-Length 5, the buffer must
    // hold at least 109 bytes.
    const qsizetype bodyStart = headEnd + 4;
    if (buffer.size() - bodyStart < static_cast<qsizetype>(length)) {
        socket->setProperty("pending", buffer);
        return;
    }
    // Once the request is complete, the stash is cleared and reading stops, so bytes beyond the
    // body and any later request on this socket are ignored.
    socket->setProperty("pending", QByteArray());
    disconnect(socket, &QIODevice::readyRead, this, nullptr);
    request.body = buffer.mid(bodyStart, static_cast<qsizetype>(length)).toStdString();
    // Stored before the callback runs, so onRequest can already see it in requests().
    m_requests.push_back(request);
    if (onRequest)
        onRequest(m_requests.back());
    // The fallback is copied, so every request that finds the queue empty gets the same answer.
    CannedAnswer next = m_fallback;
    if (!m_answers.empty()) {
        next = std::move(m_answers.front());
        m_answers.pop_front();
    }
    answer(socket, std::move(next));
}

void FakeProviderServer::answer(QTcpSocket* socket, CannedAnswer answer)
{
    // The socket is the timer's context, so the answer is dropped if the socket is gone before the
    // stall ends; the answer is captured by copy.
    QTimer::singleShot(answer.stall, socket, [this, socket, answer] {
        // raw with drip sends the raw bytes in pieces and closes; endless is not used on this
        // path.
        if (answer.raw && answer.drip) {
            drip(socket, *answer.raw, answer.dripBytes, *answer.drip);
            return;
        }
        if (answer.raw) {
            socket->write(answer.raw->data(), static_cast<qint64>(answer.raw->size()));
            if (answer.endless)
                pour(socket, *answer.endless, answer.endlessLimit);
            else
                socket->disconnectFromHost();
            return;
        }
        // The reason phrase is always "Canned", whatever the status.
        std::string head = fmt::format("HTTP/1.1 {} Canned\r\n", answer.status);
        bool hasLength = false;
        for (const auto& [name, value] : answer.headers) {
            head += fmt::format("{}: {}\r\n", name, value);
            // A "Transfer-Encoding" answer sends its body as it stands, already encoded.
            hasLength = hasLength || sameName(name, "Content-Length")
                || sameName(name, "Transfer-Encoding");
        }
        // The automatic length is the whole body even when closeAfter cuts it short: body 100 and
        // closeAfter 10 announce 100 bytes, send 10 and close.
        if (!hasLength)
            head += fmt::format("Content-Length: {}\r\n", answer.body.size());
        // Always appended, even if the canned headers already carry a Connection header.
        head += "Connection: close\r\n\r\n";
        socket->write(head.data(), static_cast<qint64>(head.size()));

        // A closeAfter larger than the body has no effect.
        const std::size_t limit
            = std::min(answer.body.size(), answer.closeAfter.value_or(SIZE_MAX));
        if (!answer.drip) {
            socket->write(answer.body.data(), static_cast<qint64>(limit));
            // disconnectFromHost() closes only after queued writes are flushed, so the body is not
            // lost.
            socket->disconnectFromHost();
            return;
        }
        // Only the body is dripped; the head has already gone out in one write.
        drip(socket, answer.body.substr(0, limit), answer.dripBytes, *answer.drip);
    });
}

// The timer is a child of the socket, so it stops and dies with it; the send position is shared
// because the lambda is copied into the connection.
void FakeProviderServer::drip(QTcpSocket* socket, std::string bytes, std::size_t pieceBytes,
    std::chrono::milliseconds interval)
{
    auto* timer = new QTimer(socket);
    auto sent = std::make_shared<std::size_t>(0);
    QObject::connect(timer, &QTimer::timeout, socket,
        [socket, timer, sent, bytes = std::move(bytes), pieceBytes] {
            // The last piece may be shorter: 10 bytes at 4 go out as 4, 4 and 2 over three ticks;
            // empty bytes send nothing and close on the first tick.
            const std::size_t piece = std::min(pieceBytes, bytes.size() - *sent);
            socket->write(bytes.data() + *sent, static_cast<qint64>(piece));
            *sent += piece;
            if (*sent >= bytes.size()) {
                timer->stop();
                socket->disconnectFromHost();
            }
        });
    // The first piece goes out one interval after the start, not at once.
    timer->start(interval);
}

void FakeProviderServer::pour(QTcpSocket* socket, std::string piece, std::size_t limit)
{
    // Little is queued at a time, so what the client does not read stays unsent.
    constexpr qint64 queued = 64 * 1024;
    // The count lives on the heap because `more` is copied into each connection and every copy
    // must add to the same total.
    auto written = std::make_shared<std::size_t>(0);
    auto* secure = qobject_cast<QSslSocket*>(socket);
    // Over TLS the plain text goes on as encrypted bytes that wait of their own.
    const auto waiting = [socket, secure] {
        return socket->bytesToWrite() + (secure ? secure->encryptedBytesToWrite() : 0);
    };
    // Refills while connected, under the limit and below 64 KiB waiting; the limit is checked
    // before each write, so it can be passed by up to one piece, as with limit 10 and piece 4,
    // which writes 12.
    const auto more = [socket, waiting, piece = std::move(piece), limit, written] {
        while (socket->state() == QAbstractSocket::ConnectedState && *written < limit
            && waiting() < queued) {
            socket->write(piece.data(), static_cast<qint64>(piece.size()));
            *written += piece.size();
        }
        // Closes only once every byte has left the socket's buffers, so the tail is not cut off.
        if (*written >= limit && waiting() == 0)
            socket->disconnectFromHost();
    };
    // Each flush of plain or, over TLS, encrypted bytes makes room, so both signals refill the
    // queue.
    connect(socket, &QIODevice::bytesWritten, socket, more);
    if (secure)
        connect(secure, &QSslSocket::encryptedBytesWritten, socket, more);
    // The first call fills the queue; after that only write progress drives it.
    more();
}

} // namespace norvail::test

#include "moc_fake_provider_server.cpp"
