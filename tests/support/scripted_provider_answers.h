#pragma once

#include "core/provider/ai_provider.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A fictional provider that coaches without a key: it answers every request the application
// sends (opening questions, record drafts, live and recap coaching, call plans, quick picks) with
// a valid answer in the envelope of the provider the request was addressed to. Every quote is cut
// verbatim from the request's own lines, so the application's checks accept the answers.
//
// An instance can also be told to fail chosen requests the way a real provider fails: a rate
// limit, an unexpected status, silence until the client gives up, or an answer the application
// cannot decode.
namespace norvail::test {

class ScriptedProviderAnswers {
public:
    struct Answer {
        int status = 200;
        std::string body;
        // Nothing at all is sent: the connection stays open and quiet until the client gives up.
        bool silent = false;
    };

    // The requests the application sends, as the scripted provider tells them apart. Full and
    // deep analyses ask for the same answer shape, so they share one kind.
    enum class RequestKind { opening, draft, live, recommendations, plan, pick };

    enum class Failure {
        // HTTP 429 with the provider's own rate-limit error body.
        rateLimited,
        // HTTP 418 with an error body that names no known reason.
        teapot,
        // No answer: the request runs into the client's time-out.
        silence,
        // HTTP 200 with a usage report, whose answer text is not the JSON the request asked for.
        undecodable,
    };

    // Fails requests of `kind` (of every kind when empty): the first `skip` of them are answered
    // as usual, the next `count` get `failure`.
    struct Switch {
        Failure failure = Failure::rateLimited;
        std::optional<RequestKind> kind = std::nullopt;
        int skip = 0;
        int count = 1;
    };

    // Every switch counts each request of its kind; a request fails with the first switch (in
    // the order they were set) that is due for it. A request the scripted provider cannot read is
    // never failed by a switch: it gets its 400.
    void add(Switch failureSwitch) { m_switches.push_back(failureSwitch); }
    // Whether a switch still has requests to fail.
    [[nodiscard]] bool pending() const;

    // The answer to a request for `url` with `body`, after the switches.
    [[nodiscard]] Answer respond(std::string_view url, std::string_view body);
    // Whether the answer `respond` would give to that request now is silent; the switches do
    // not count it.
    [[nodiscard]] bool silences(std::string_view url, std::string_view body) const;

    // The answer to a request for `url` with `body`: status 200 with a usage report, or 400 with
    // an error body when the request is not one the application sends.
    [[nodiscard]] static Answer answer(std::string_view url, std::string_view body);

    // `failure` as `provider` would send it for a request with `body`.
    [[nodiscard]] static Answer failed(Failure failure, AIProvider provider, std::string_view body);

    // The answer text alone, before it is wrapped in a provider's envelope; empty when the
    // request cannot be read.
    [[nodiscard]] static std::string answerText(std::string_view body);

    // The kind of request `body` is, or nothing when it cannot be read.
    [[nodiscard]] static std::optional<RequestKind> kindOf(std::string_view body);

    // The answer text of `Failure::undecodable`.
    static constexpr std::string_view undecodableText
        = "Here are my thoughts on the call, in prose rather than the JSON you asked for.";

private:
    std::vector<Switch> m_switches;
};

} // namespace norvail::test
