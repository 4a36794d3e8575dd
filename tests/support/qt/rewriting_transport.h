#pragma once

#include "app/controllers/provider/provider_transport.h"

#include <QUrl>
#include <utility>

namespace norvail::test {

// Sends every request through `inner` to `base` instead: only the scheme, host and port of the
// request's address change; path, query, headers and body go out as built.
class RewritingTransport final : public ProviderTransport {
public:
    RewritingTransport(ProviderTransport& inner, QUrl base)
        : m_inner(inner)
        , m_base(std::move(base))
    {
    }

    QCoro::Task<HttpResult> post(
        HTTPRequest request, TransportTimeouts timeouts, CancelToken cancel) override
    {
        QUrl url(QString::fromStdString(request.url));
        url.setScheme(m_base.scheme());
        url.setHost(m_base.host());
        url.setPort(m_base.port());
        request.url = url.toString(QUrl::FullyEncoded).toStdString();
        auto sending = m_inner.post(std::move(request), timeouts, std::move(cancel));
        co_return co_await std::move(sending);
    }

private:
    ProviderTransport& m_inner;
    QUrl m_base;
};

} // namespace norvail::test
