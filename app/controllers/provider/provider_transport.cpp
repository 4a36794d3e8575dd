#include "app/controllers/provider/provider_transport.h"

#include "app/controllers/async/async.h"
#include "app/controllers/provider/provider_key.h"

#include <QByteArray>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <functional>
#include <optional>
#include <string_view>
#include <utility>

namespace norvail {

namespace {

// How often a request looks at its owner's cancel token.
constexpr std::chrono::milliseconds cancelPoll(20);

// How much of an answer the socket may hold before we read it: past this it stops reading from
// the connection, so what we do not take stays with the sender.
constexpr qint64 readBufferBytes = 256 * 1024;

// The most an answer's status line and header section may take, interim answers and a chunked
// body's trailer included.
constexpr std::size_t maxHeadBytes = 64 * 1024;

// Reads one HTTP/1.1 answer from the bytes of its connection as they come, keeping no more than
// its head (bounded) and its body (bounded by `maxBody`). Strict about the framing: an answer
// whose transfer broke (a chunk-size line that is no size, bytes after a chunk that are not its
// end, a body shorter than announced, an encoding we did not ask for) is broken, never cut short
// into an answer.
class AnswerReader {
public:
    enum class State { reading, done, broken, tooLarge };

    explicit AnswerReader(std::size_t maxBody)
        : m_maxBody(maxBody)
    {
    }

    [[nodiscard]] State state() const noexcept { return m_state; }
    // Whether the status line and the headers of the final answer were read.
    [[nodiscard]] bool headRead() const noexcept { return m_stage > Stage::headers; }
    [[nodiscard]] int status() const noexcept { return m_status; }
    [[nodiscard]] std::string& body() noexcept { return m_body; }

    State feed(std::string_view bytes)
    {
        if (m_state != State::reading)
            return m_state;
        m_pending.append(bytes);
        while (m_state == State::reading && step()) { }
        m_pending.erase(0, m_at);
        m_at = 0;
        // A line that does not end within the bound of the head.
        if (m_state == State::reading && m_stage != Stage::body && m_stage != Stage::chunkData
            && m_pending.size() > maxHeadBytes - std::min(m_headBytes, maxHeadBytes))
            m_state = State::tooLarge;
        return m_state;
    }

    // The connection closed: only a body that runs until the close ends well here.
    State closed()
    {
        if (m_state == State::reading)
            m_state = m_stage == Stage::body && !m_remaining ? State::done : State::broken;
        return m_state;
    }

private:
    enum class Stage { statusLine, headers, body, chunkSize, chunkData, chunkEnd, trailer };

    // The next line of the pending bytes, without its line end; nothing when it has not come
    // whole yet. Lines of the head count against its bound.
    std::optional<std::string_view> line()
    {
        const std::size_t end = m_pending.find('\n', m_at);
        if (end == std::string::npos)
            return std::nullopt;
        std::string_view text(m_pending.data() + m_at, end - m_at);
        if (m_stage != Stage::chunkSize && m_stage != Stage::chunkEnd)
            m_headBytes += end + 1 - m_at;
        m_at = end + 1;
        if (text.ends_with('\r'))
            text.remove_suffix(1);
        if (m_headBytes > maxHeadBytes)
            m_state = State::tooLarge;
        return text;
    }

    [[nodiscard]] std::string_view pending() const
    {
        return std::string_view(m_pending).substr(m_at);
    }

    static std::string_view trimmed(std::string_view text)
    {
        while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
            text.remove_prefix(1);
        while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
            text.remove_suffix(1);
        return text;
    }

    // A decimal (Content-Length) or hexadecimal (chunk size) number of at most 15 digits.
    static std::optional<std::uint64_t> number(std::string_view text, int base)
    {
        if (text.empty() || text.size() > 15)
            return std::nullopt;
        std::uint64_t value = 0;
        for (const char c : text) {
            int digit = -1;
            if (c >= '0' && c <= '9')
                digit = c - '0';
            else if (base == 16 && c >= 'a' && c <= 'f')
                digit = c - 'a' + 10;
            else if (base == 16 && c >= 'A' && c <= 'F')
                digit = c - 'A' + 10;
            if (digit < 0)
                return std::nullopt;
            value = value * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(digit);
        }
        return value;
    }

    bool fail(State state = State::broken)
    {
        m_state = state;
        return false;
    }

    // Takes `count` body bytes at most from the pending ones.
    std::size_t take(std::size_t count)
    {
        const std::size_t taken = std::min(count, pending().size());
        m_body.append(pending().substr(0, taken));
        m_at += taken;
        return taken;
    }

    // One step of reading; false when it needs more bytes or reading ended.
    bool step()
    {
        switch (m_stage) {
        case Stage::statusLine: {
            const auto text = line();
            if (!text)
                return false;
            // "HTTP/1.x 200 OK"
            if (!text->starts_with("HTTP/1.") || text->size() < 12 || (*text)[8] != ' '
                || (text->size() > 12 && (*text)[12] != ' '))
                return fail();
            const auto code = number(text->substr(9, 3), 10);
            if (!code || *code < 100)
                return fail();
            m_status = static_cast<int>(*code);
            m_length.reset();
            m_chunked = false;
            m_stage = Stage::headers;
            return true;
        }
        case Stage::headers: {
            const auto text = line();
            if (!text)
                return false;
            if (!text->empty())
                return header(*text);
            // An interim answer ("100 Continue") is followed by the answer.
            if (m_status < 200 && m_status != 101) {
                m_stage = Stage::statusLine;
                return true;
            }
            if (m_status < 200 || m_status == 204 || m_status == 304) {
                m_state = m_status < 200 ? State::broken : State::done;
                return false;
            }
            if (m_chunked) {
                m_stage = Stage::chunkSize;
            } else {
                m_stage = Stage::body;
                m_remaining = m_length;
                if (m_length && *m_length == 0)
                    m_state = State::done;
            }
            return true;
        }
        case Stage::body: {
            if (!m_remaining) {
                if (m_body.size() + pending().size() > m_maxBody)
                    return fail(State::tooLarge);
                take(pending().size());
                return false;
            }
            *m_remaining -= take(*m_remaining);
            if (*m_remaining == 0)
                m_state = State::done;
            return false;
        }
        case Stage::chunkSize: {
            const auto text = line();
            if (!text)
                return false;
            // The size, then perhaps blanks and extensions after a semicolon.
            std::string_view digits = text->substr(0, text->find(';'));
            const auto size = number(trimmed(digits), 16);
            if (!size || digits.empty() || digits.front() == ' ' || digits.front() == '\t')
                return fail();
            if (*size > m_maxBody - m_body.size())
                return fail(State::tooLarge);
            m_remaining = *size;
            m_stage = *size == 0 ? Stage::trailer : Stage::chunkData;
            return true;
        }
        case Stage::chunkData: {
            *m_remaining -= take(*m_remaining);
            if (*m_remaining != 0)
                return false;
            m_stage = Stage::chunkEnd;
            return true;
        }
        case Stage::chunkEnd: {
            const auto text = line();
            // Only the line end may follow a chunk: two bytes without one are something else.
            if (!text)
                return pending().size() >= 2 && fail();
            if (!text->empty())
                return fail();
            m_stage = Stage::chunkSize;
            return true;
        }
        case Stage::trailer: {
            const auto text = line();
            if (!text)
                return false;
            if (text->empty())
                m_state = State::done;
            return m_state == State::reading;
        }
        }
        return false;
    }

    bool header(std::string_view text)
    {
        const std::size_t colon = text.find(':');
        if (colon == std::string_view::npos || colon == 0)
            return fail();
        const std::string_view name = text.substr(0, colon);
        const std::string_view value = trimmed(text.substr(colon + 1));
        if (sameHeaderName(name, "Content-Length")) {
            const auto length = number(value, 10);
            if (!length || (m_length && *m_length != *length))
                return fail();
            if (*length > m_maxBody)
                return fail(State::tooLarge);
            m_length = *length;
        } else if (sameHeaderName(name, "Transfer-Encoding")) {
            // The only transfer coding we take; any other we could not read.
            if (!sameHeaderName(value, "chunked"))
                return fail();
            m_chunked = true;
        } else if (sameHeaderName(name, "Content-Encoding")) {
            // We asked for the body as it is.
            if (!sameHeaderName(value, "identity"))
                return fail();
        }
        return true;
    }

    std::size_t m_maxBody;
    State m_state = State::reading;
    Stage m_stage = Stage::statusLine;
    std::string m_pending;
    std::size_t m_at = 0;
    std::size_t m_headBytes = 0;
    int m_status = 0;
    std::optional<std::uint64_t> m_length;
    bool m_chunked = false;
    // Body bytes still to come: of the announced length, or of the current chunk.
    std::optional<std::uint64_t> m_remaining;
    std::string m_body;
};

} // namespace

const char* TransportError::what() const noexcept
{
    switch (m_kind) {
    case Kind::timedOut:
        return "timedOut";
    case Kind::cancelled:
        return "cancelled";
    case Kind::other:
        return "other";
    }
    return "other";
}

NetworkProviderTransport::NetworkProviderTransport(QObject* parent)
    : QObject(parent)
{
}

NetworkProviderTransport::~NetworkProviderTransport() = default;

QCoro::Task<HttpResult> NetworkProviderTransport::post(
    HTTPRequest request, TransportTimeouts timeouts, CancelToken cancel)
{
    checkCancelled(cancel);

    const QUrl url(QString::fromStdString(request.url), QUrl::StrictMode);
    const bool tls = url.scheme() == QLatin1String("https");
    if (!url.isValid() || (!tls && url.scheme() != QLatin1String("http")) || url.host().isEmpty()
        || !isHeaderSafe(request.method) || request.method.find(' ') != std::string::npos)
        throw TransportError(TransportError::Kind::other);
    QByteArray target
        = url.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::RemoveFragment);
    if (target.isEmpty())
        target = "/";
    std::string head = request.method + " " + target.toStdString() + " HTTP/1.1\r\nHost: "
        + url.adjusted(QUrl::RemoveUserInfo).authority(QUrl::FullyEncoded).toStdString() + "\r\n";
    bool headersSafe = true;
    for (auto& [name, value] : request.headers) {
        headersSafe = headersSafe && isHeaderSafe(name) && isHeaderSafe(value);
        head += name + ": " + value + "\r\n";
        // The key goes out in a header; our copy of it goes now.
        wipe(value);
    }
    head += "Content-Length: " + std::to_string(request.body.size())
        + "\r\nAccept-Encoding: identity\r\nConnection: close\r\n\r\n";
    if (!headersSafe) {
        wipe(head);
        throw TransportError(TransportError::Kind::other);
    }

    // Why the exchange ended early, when it did.
    enum class Abort { none, timedOut, cancelled, other };
    Abort abort = Abort::none;
    AnswerReader reader(maxBodyBytes);
    std::unique_ptr<QTcpSocket> socket
        = tls ? std::make_unique<QSslSocket>() : std::make_unique<QTcpSocket>();
    QTcpSocket* raw = socket.get();
    raw->setReadBufferSize(readBufferBytes);

    // Called once, when the exchange ended in any way.
    std::function<void(bool)> deliver;
    bool finished = false;
    const auto finish = [&finished, &deliver, raw] {
        if (finished)
            return;
        finished = true;
        raw->abort();
        if (deliver)
            deliver(true);
    };
    const auto stop = [&abort, finish](Abort reason) {
        if (abort == Abort::none)
            abort = reason;
        finish();
    };

    QTimer idle;
    idle.setSingleShot(true);
    idle.setTimerType(Qt::PreciseTimer);
    QTimer total;
    total.setSingleShot(true);
    total.setTimerType(Qt::PreciseTimer);
    QTimer poll;
    poll.setInterval(cancelPoll);
    QObject::connect(&idle, &QTimer::timeout, raw, [stop] { stop(Abort::timedOut); });
    QObject::connect(&total, &QTimer::timeout, raw, [stop] { stop(Abort::timedOut); });
    QObject::connect(&poll, &QTimer::timeout, raw, [stop, cancel] {
        if (cancel.isCancelled())
            stop(Abort::cancelled);
    });
    const auto activity = [&idle, timeouts] { idle.start(timeouts.idle); };
    const auto send = [raw, &head, &request, activity] {
        activity();
        raw->write(head.data(), static_cast<qint64>(head.size()));
        raw->write(request.body.data(), static_cast<qint64>(request.body.size()));
        wipe(head);
    };
    if (auto* secure = qobject_cast<QSslSocket*>(raw))
        QObject::connect(secure, &QSslSocket::encrypted, raw, send);
    else
        QObject::connect(raw, &QAbstractSocket::connected, raw, send);
    QObject::connect(raw, &QIODevice::bytesWritten, raw, activity);
    QObject::connect(raw, &QIODevice::readyRead, raw, [raw, &reader, activity, finish] {
        activity();
        while (raw->bytesAvailable() > 0 && reader.state() == AnswerReader::State::reading) {
            const QByteArray bytes = raw->read(readBufferBytes);
            reader.feed(
                std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
        }
        if (reader.state() != AnswerReader::State::reading)
            finish();
    });
    // A close by the server ends a body that runs until it; any other socket error (refused,
    // reset, TLS verification) ends the exchange as it stands.
    QObject::connect(raw, &QAbstractSocket::errorOccurred, raw,
        [raw, &reader, finish](QAbstractSocket::SocketError error) {
            if (error == QAbstractSocket::RemoteHostClosedError) {
                if (raw->bytesAvailable() > 0)
                    return; // read first; the close follows as `disconnected`
                reader.closed();
            }
            finish();
        });
    QObject::connect(raw, &QAbstractSocket::disconnected, raw, [raw, &reader, finish] {
        while (raw->bytesAvailable() > 0 && reader.state() == AnswerReader::State::reading) {
            const QByteArray bytes = raw->read(readBufferBytes);
            reader.feed(
                std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
        }
        reader.closed();
        finish();
    });

    const quint16 port = static_cast<quint16>(url.port(tls ? 443 : 80));
    if (auto* secure = qobject_cast<QSslSocket*>(raw))
        secure->connectToHostEncrypted(url.host(), port);
    else
        raw->connectToHost(url.host(), port);
    idle.start(timeouts.idle);
    total.start(timeouts.total);
    poll.start();

    auto ending = awaitCallback<bool>(raw, [&deliver, &finished](std::function<void(bool)> done) {
        deliver = std::move(done);
        if (finished)
            deliver(true);
    });
    co_await ending;
    idle.stop();
    total.stop();
    poll.stop();
    wipe(head);

    switch (abort) {
    case Abort::timedOut:
        throw TransportError(TransportError::Kind::timedOut);
    case Abort::cancelled:
        throw Cancelled();
    case Abort::other:
        throw TransportError(TransportError::Kind::other);
    case Abort::none:
        break;
    }
    const AnswerReader::State state = reader.state();
    // An error status needs no whole body to be told apart: a body cut after it still names the
    // failure, as far as it came.
    const bool errorAnswer
        = state == AnswerReader::State::broken && reader.headRead() && reader.status() >= 400;
    if (state != AnswerReader::State::done && !errorAnswer)
        throw TransportError(TransportError::Kind::other);
    co_return HttpResult { reader.status(), std::move(reader.body()) };
}

} // namespace norvail

#include "moc_provider_transport.cpp"
