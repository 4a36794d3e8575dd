#pragma once

#include "app/controllers/provider/provider_transport.h"
#include "tests/support/qt/fake_provider_server.h"
#include "tests/support/qt/rewriting_transport.h"
#include "tests/support/scripted_provider_answers.h"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace norvail::test {

// The scripted fictional provider on a loopback port, and a transport that sends every provider
// request there through the application's own network client. "--fake-provider-delay SECONDS"
// holds each answer that long, so progress and cancelling can be tried.
class FakeProviderHost {
public:
    FakeProviderHost(ProviderTransport& network, int argc, char** argv)
        : m_transport(network, m_server.base())
    {
        const std::chrono::milliseconds delay = delayFrom(argc, argv);
        m_server.onRequest = [this, delay](const RecordedRequest& request) {
            const ScriptedProviderAnswers::Answer scripted
                = ScriptedProviderAnswers::answer(request.target, request.body);
            CannedAnswer answer = CannedAnswer::of(scripted.status, scripted.body);
            answer.headers = { { "Content-Type", "application/json" } };
            answer.stall = delay;
            m_server.enqueue(std::move(answer));
        };
    }
    FakeProviderHost(const FakeProviderHost&) = delete;
    FakeProviderHost& operator=(const FakeProviderHost&) = delete;

    [[nodiscard]] ProviderTransport& transport() { return m_transport; }

private:
    static std::chrono::milliseconds delayFrom(int argc, char** argv)
    {
        for (int i = 1; i + 1 < argc; ++i) {
            if (std::strcmp(argv[i], "--fake-provider-delay") != 0)
                continue;
            const double seconds = std::strtod(argv[i + 1], nullptr);
            if (std::isfinite(seconds) && seconds > 0 && seconds < 3600)
                return std::chrono::milliseconds(std::llround(seconds * 1000));
        }
        return std::chrono::milliseconds(0);
    }

    FakeProviderServer m_server;
    RewritingTransport m_transport;
};

} // namespace norvail::test
