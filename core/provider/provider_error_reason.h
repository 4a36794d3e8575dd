#pragma once

#include "core/provider/ai_provider.h"
#include "core/provider/provider_http_error.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Reading and classifying a failed provider answer. The classification rests on the status and
// on keyword lists, so the same reader serves every provider.
namespace norvail::ProviderErrorReason {

// Error bodies of this size or more are not read; the status alone then decides.
inline constexpr std::size_t maxBodyBytes = 65'536;

// The classified error of an answer with `status`. The body's "error" object gives the kinds
// ("type", "code", "status"), the provider type and the message; `detail` is the cleaned message
// only when `includeDetail` is set. `configuredKey` is the key the request was sent with: it is
// redacted from the detail wherever it appears, beside the key-shaped text every detail loses.
// An unreadable, oversized or unexpected body gives the status-derived reason only. The provider
// does not change the result. Never throws.
[[nodiscard]] ProviderHTTPError parse(std::string_view body, int status, AIProvider provider,
    bool includeDetail, std::string_view configuredKey = {});

// The first rule that holds for the status, the sanitized kinds and the message, or nothing.
// The message is consulted only for statuses 400, 402, 403, 404 and 413.
[[nodiscard]] std::optional<ProviderHTTPError::Reason> classify(
    int status, const std::vector<std::string>& kinds, std::optional<std::string_view> message);

// Lower case, only a–z, 0–9 and "_", at most 48 of them.
[[nodiscard]] std::string sanitizedType(std::string_view text);

// The message on one line with single spaces, key-shaped text (OpenAI and Google key prefixes
// followed by ten or more key characters) and `configuredKey` replaced by "[redacted]", cut to
// 240 characters with "…" as the last one when longer.
[[nodiscard]] std::string sanitizedDetail(
    std::string_view message, std::string_view configuredKey = {});

} // namespace norvail::ProviderErrorReason
