#pragma once

#include "core/concurrency/executor.h"
#include "core/provider/http_request.h"
#include "core/provider/reasoning_profile.h"

#include <QObject>
#include <chrono>
#include <cstddef>
#include <exception>
#include <memory>
#include <qcoro/qcorotask.h>
#include <string>

namespace norvail {

// The two waits of one provider exchange: `idle` is the longest silence (nothing sent or
// received), `total` the longest whole exchange from the send.
struct TransportTimeouts {
    std::chrono::milliseconds idle;
    std::chrono::milliseconds total;

    friend bool operator==(const TransportTimeouts&, const TransportTimeouts&) = default;
};

// The waits of each kind of request: drafts and preparations get longer ones than the coaching
// requests. Tests pass shorter ones.
struct ProviderSessions {
    TransportTimeouts standard { std::chrono::seconds(15), std::chrono::seconds(20) };
    TransportTimeouts draft { std::chrono::seconds(60), std::chrono::seconds(65) };
    TransportTimeouts prepare { std::chrono::seconds(30), std::chrono::seconds(35) };

    [[nodiscard]] const TransportTimeouts& forProfile(ReasoningProfile profile) const noexcept
    {
        switch (profile) {
        case ReasoningProfile::draft:
            return draft;
        case ReasoningProfile::prepare:
            return prepare;
        default:
            return standard;
        }
    }
};

// The answer to a request that reached the server: its HTTP status and its whole body.
struct HttpResult {
    int status = 0;
    std::string body;
};

// Why an exchange ended without an answer. Carries no text of the transport.
class TransportError final : public std::exception {
public:
    // `timedOut`: one of our own waits ran out. `cancelled`: the transport gave the request up
    // by itself. `other`: connection, TLS or protocol failures, and answers too large to keep.
    enum class Kind { timedOut, cancelled, other };

    explicit TransportError(Kind kind) noexcept
        : m_kind(kind)
    {
    }
    [[nodiscard]] Kind kind() const noexcept { return m_kind; }
    const char* what() const noexcept override;

private:
    Kind m_kind;
};

// Sends one built provider request and returns its answer. Redirects are never followed (a 3xx
// comes back as its status), nothing is cached, no cookie is kept or sent, and TLS is always
// verified. Main thread only.
class ProviderTransport {
public:
    virtual ~ProviderTransport() = default;

    // Throws `TransportError`, or `Cancelled` once `cancel` was cancelled by its owner.
    virtual QCoro::Task<HttpResult> post(
        HTTPRequest request, TransportTimeouts timeouts, CancelToken cancel)
        = 0;
};

// The transport over Qt's sockets: each request is one HTTP/1.1 exchange on a connection of its
// own, read as it arrives by a reader of our own. Qt's HTTP reader keeps a header section of any
// size in memory, and takes a chunk-size line that is no number, or a compressed body cut short,
// for the end of the body without an error; ours bounds the head and the body, stops reading the
// moment either is passed, and fails every answer whose transfer broke.
class NetworkProviderTransport final : public QObject, public ProviderTransport {
    Q_OBJECT
public:
    // An answer body larger than this is abandoned.
    static constexpr std::size_t maxBodyBytes = 8u * 1024 * 1024;

    explicit NetworkProviderTransport(QObject* parent = nullptr);
    ~NetworkProviderTransport() override;

    QCoro::Task<HttpResult> post(
        HTTPRequest request, TransportTimeouts timeouts, CancelToken cancel) override;
};

} // namespace norvail
