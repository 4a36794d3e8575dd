#pragma once

#include <string>
#include <string_view>

// A fictional provider that coaches without a key: it answers every request the application
// sends (opening questions, record drafts, live and recap coaching, call plans, quick picks) with
// a valid answer in the envelope of the provider the request was addressed to. Every quote is cut
// verbatim from the request's own lines, so the application's checks accept the answers.
namespace norvail::test {

class ScriptedProviderAnswers {
public:
    struct Answer {
        int status = 200;
        std::string body;
    };

    // The answer to a request for `url` with `body`: status 200 with a usage report, or 400 with
    // an error body when the request is not one the application sends.
    [[nodiscard]] static Answer answer(std::string_view url, std::string_view body);

    // The answer text alone, before it is wrapped in a provider's envelope; empty when the
    // request cannot be read.
    [[nodiscard]] static std::string answerText(std::string_view body);
};

} // namespace norvail::test
