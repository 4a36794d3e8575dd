#include "app/controllers/provider/provider_transport.h"

#include "app/controllers/async/async.h"
#include "app/controllers/provider/provider_key.h"

#include <QByteArray>
#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <optional>
#include <qcoro/qcorosignal.h>
#include <utility>

namespace norvail {

namespace {

// Refuses every cookie and offers none.
class NullCookieJar final : public QNetworkCookieJar {
public:
    using QNetworkCookieJar::QNetworkCookieJar;
    QList<QNetworkCookie> cookiesForUrl(const QUrl&) const override { return {}; }
    bool setCookiesFromUrl(const QList<QNetworkCookie>&, const QUrl&) override { return false; }
};

// How often a request looks at its owner's cancel token.
constexpr std::chrono::milliseconds cancelPoll(20);

// How much of an answer Qt's network thread may hold before we read it: it stops reading from
// the socket past this, so an endless answer cannot grow in memory beyond what we keep.
constexpr qint64 readBufferBytes = 256 * 1024;

bool isConnectionError(QNetworkReply::NetworkError error)
{
    const int code = static_cast<int>(error);
    return code > 0 && code < 200;
}

// Such answers fail as `TransportError::Kind::other`, like a lost connection:
// an answer with a status that is no failure (2xx, or a 3xx we do not follow) but an error of
// Qt's own: a body that did not decompress, a broken chunked encoding, a body cut short. An
// error status (4xx, 5xx) always carries Qt's error for that status, and is answered with it.
bool brokenAnswer(int status, QNetworkReply::NetworkError error)
{
    return error != QNetworkReply::NoError && status < 400;
}

// An answer of a status that is no failure that came shorter than the length it announced. Qt
// reports a connection closed mid-body as an error of its own, but a loaded test machine once saw
// it finish such an answer without one. A length announced for an encoded body (which Qt
// decodes) or beside a transfer encoding says nothing of what we read.
bool cutShort(const QNetworkReply& reply, int status, qsizetype received)
{
    if (status >= 400 || !reply.hasRawHeader("Content-Length")
        || reply.hasRawHeader("Transfer-Encoding"))
        return false;
    const QByteArray encoding = reply.rawHeader("Content-Encoding").trimmed().toLower();
    if (!encoding.isEmpty() && encoding != "identity")
        return false;
    bool valid = false;
    const qlonglong announced = reply.rawHeader("Content-Length").trimmed().toLongLong(&valid);
    return valid && received < announced;
}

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
    , m_manager(std::make_unique<QNetworkAccessManager>())
{
    m_manager->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    m_manager->setCookieJar(new NullCookieJar(m_manager.get()));
    m_manager->setCache(nullptr);
    m_manager->setStrictTransportSecurityEnabled(false);
    m_manager->setAutoDeleteReplies(false);
}

NetworkProviderTransport::~NetworkProviderTransport() = default;

QCoro::Task<HttpResult> NetworkProviderTransport::post(
    HTTPRequest request, TransportTimeouts timeouts, CancelToken cancel)
{
    checkCancelled(cancel);

    QNetworkRequest outgoing(QUrl(QString::fromStdString(request.url), QUrl::StrictMode));
    outgoing.setAttribute(
        QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    outgoing.setAttribute(
        QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    outgoing.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    outgoing.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    outgoing.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    for (const auto& [name, value] : request.headers)
        outgoing.setRawHeader(QByteArray::fromStdString(name), QByteArray::fromStdString(value));

    // Released later: the flow resumes inside the reply's own `finished` signal.
    const auto later = [](QNetworkReply* done) { done->deleteLater(); };
    std::unique_ptr<QNetworkReply, decltype(later)> reply(
        m_manager->sendCustomRequest(outgoing, QByteArray::fromStdString(request.method),
            QByteArray::fromStdString(request.body)),
        later);
    // The key went out in a header; our copy of it goes now (Qt's own copies are Qt's).
    for (auto& header : request.headers)
        wipe(header.second);

    // Why we aborted the exchange, when we did.
    enum class Abort { none, timedOut, cancelled, other };
    auto abort = std::make_shared<Abort>(Abort::none);
    auto body = std::make_shared<QByteArray>();
    QNetworkReply* raw = reply.get();
    raw->setReadBufferSize(readBufferBytes);
    const auto stop = [raw, abort](Abort reason) {
        if (*abort != Abort::none || raw->isFinished())
            return;
        *abort = reason;
        raw->abort();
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
    QObject::connect(raw, &QNetworkReply::uploadProgress, raw, activity);
    QObject::connect(raw, &QNetworkReply::downloadProgress, raw, activity);
    QObject::connect(raw, &QNetworkReply::metaDataChanged, raw, activity);
    QObject::connect(raw, &QIODevice::readyRead, raw, [raw, body, stop] {
        if (body->size() + raw->bytesAvailable() > static_cast<qsizetype>(maxBodyBytes)) {
            stop(Abort::other);
            return;
        }
        body->append(raw->readAll());
    });
    idle.start(timeouts.idle);
    total.start(timeouts.total);
    poll.start();

    co_await qCoro(raw, &QNetworkReply::finished);
    idle.stop();
    total.stop();
    poll.stop();

    switch (*abort) {
    case Abort::timedOut:
        throw TransportError(TransportError::Kind::timedOut);
    case Abort::cancelled:
        throw Cancelled();
    case Abort::other:
        throw TransportError(TransportError::Kind::other);
    case Abort::none:
        break;
    }
    const QVariant status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid() || isConnectionError(raw->error())
        || brokenAnswer(status.toInt(), raw->error())) {
        if (raw->error() == QNetworkReply::OperationCanceledError)
            throw TransportError(TransportError::Kind::cancelled);
        throw TransportError(TransportError::Kind::other);
    }
    if (body->size() + raw->bytesAvailable() > static_cast<qsizetype>(maxBodyBytes))
        throw TransportError(TransportError::Kind::other);
    body->append(raw->readAll());
    if (cutShort(*raw, status.toInt(), body->size()))
        throw TransportError(TransportError::Kind::other);
    co_return HttpResult { status.toInt(), body->toStdString() };
}

} // namespace norvail

#include "moc_provider_transport.cpp"
