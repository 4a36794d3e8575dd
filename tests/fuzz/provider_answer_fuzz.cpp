// Arbitrary bytes as a provider's answer body: read as a successful answer of the provider the
// first byte names, and as an error body with one of the statuses that carry one. A success is
// valid NFC text; a failure is the provider's own error. An error detail never shows the key
// the request was sent with, nor anything shaped like a key.
#include "core/provider/ai_provider.h"
#include "core/provider/gemini_error.h"
#include "core/provider/provider_answer.h"
#include "core/provider/provider_error.h"
#include "core/provider/provider_error_reason.h"
#include "core/text/text.h"

#include <array>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

using namespace norvail;

namespace {

constexpr std::array<AIProvider, 3> providers
    = { AIProvider::gemini, AIProvider::openAI, AIProvider::anthropic };
constexpr std::array<std::optional<std::string_view>, 3> models
    = { std::optional<std::string_view>("gemini-2.5-flash"),
          std::optional<std::string_view>("gpt-5-mini"), std::nullopt };
constexpr std::array<int, 8> statuses = { 400, 401, 402, 403, 404, 413, 429, 500 };
// One key of a published shape, one that only the configured-key redaction can catch.
constexpr std::array<std::string_view, 2> keys = { "sk-proj-FuzzKey0123456789", "Custom.Key!e" };

bool isKeyCharacter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'
        || c == '-';
}

bool isAlphanumeric(char c)
{
    return isKeyCharacter(c) && c != '_' && c != '-';
}

// "sk-" and a letter or digit, or "AIza", then ten or more key characters.
bool hasKeyShape(std::string_view text)
{
    for (std::size_t at = 0; at < text.size(); ++at) {
        std::size_t rest = std::string_view::npos;
        if (text.substr(at, 3) == "sk-" && at + 3 < text.size() && isAlphanumeric(text[at + 3]))
            rest = at + 4;
        else if (text.substr(at, 4) == "AIza")
            rest = at + 4;
        if (rest == std::string_view::npos)
            continue;
        std::size_t count = 0;
        while (rest + count < text.size() && isKeyCharacter(text[rest + count]))
            ++count;
        if (count >= 10)
            return true;
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;
    const std::size_t which = data[0] % providers.size();
    const AIProvider provider = providers[which];
    const int status = statuses[data[1] % statuses.size()];
    const std::string_view key = keys[(data[1] >> 3) % keys.size()];
    const std::string_view body(reinterpret_cast<const char*>(data + 2), size - 2);

    try {
        const std::string text = ProviderRequest::answerText(body, provider, models[which]);
        if (!isNormalizedText(text))
            std::abort();
    } catch (const GeminiError&) {
    } catch (const ProviderError&) {
    }

    const ProviderHTTPError error
        = ProviderErrorReason::parse(body, status, provider, /*includeDetail=*/true, key);
    if (error.detail) {
        const std::string& detail = *error.detail;
        if (detail.find(key) != std::string::npos || hasKeyShape(detail))
            std::abort();
        if (!isNormalizedText(detail) || detail.find('\n') != std::string::npos)
            std::abort();
    }
    if (error.providerType && error.providerType->size() > 48)
        std::abort();
    return 0;
}
