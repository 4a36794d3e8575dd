#pragma once

#include <array>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace norvail {

// A provider answer with an HTTP status other than 200, classified. It never holds the key:
// `detail` is a cleaned and redacted copy of the provider's message and is present only when the
// caller asked for it.
struct ProviderHTTPError final : std::exception {
    enum class Reason {
        creditBalance,
        modelAccess,
        unsupportedSetting,
        responseFormat,
        authentication,
        permission,
        requestTooLarge,
        rateLimited,
        overloaded,
        notFound,
        serverError,
        invalidRequest,
    };

    ProviderHTTPError(int httpStatus, std::optional<Reason> classified,
        std::optional<std::string> type, std::optional<std::string> cleanedDetail)
        : status(httpStatus)
        , reason(classified)
        , providerType(std::move(type))
        , detail(std::move(cleanedDetail))
    {
    }

    int status = 0;
    std::optional<Reason> reason;
    // The provider's own error code or type: lower case, at most 48 of a–z, 0–9 and "_".
    std::optional<std::string> providerType;
    // At most 240 characters on one line, key-shaped text and the configured key redacted.
    std::optional<std::string> detail;

    // The sentence for the consultant, or nothing when no reason was found (the caller then shows
    // its own).
    [[nodiscard]] std::optional<std::string_view> reasonText() const noexcept;
    // The reason's raw value, or "unclassified".
    const char* what() const noexcept override;

    friend bool operator==(const ProviderHTTPError& a, const ProviderHTTPError& b)
    {
        return a.status == b.status && a.reason == b.reason && a.providerType == b.providerType
            && a.detail == b.detail;
    }
};

constexpr std::array<std::pair<ProviderHTTPError::Reason, std::string_view>, 12> rawValueTable(
    ProviderHTTPError::Reason)
{
    using Reason = ProviderHTTPError::Reason;
    return { { { Reason::creditBalance, "creditBalance" }, { Reason::modelAccess, "modelAccess" },
        { Reason::unsupportedSetting, "unsupportedSetting" },
        { Reason::responseFormat, "responseFormat" }, { Reason::authentication, "authentication" },
        { Reason::permission, "permission" }, { Reason::requestTooLarge, "requestTooLarge" },
        { Reason::rateLimited, "rateLimited" }, { Reason::overloaded, "overloaded" },
        { Reason::notFound, "notFound" }, { Reason::serverError, "serverError" },
        { Reason::invalidRequest, "invalidRequest" } } };
}

// The sentence shown to the consultant for `reason`.
[[nodiscard]] std::string_view reasonText(ProviderHTTPError::Reason reason) noexcept;

} // namespace norvail
