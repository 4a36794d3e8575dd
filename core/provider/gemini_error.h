#pragma once

#include <exception>
#include <optional>
#include <string_view>

namespace norvail {

// The errors of the cloud request paths that no single provider's answer format owns:
// authorization of the opportunity, model ids, unreadable answers, spending limits, request size
// and the Gemini answer states. Raised for all three providers and by the usage ledger; it
// carries no text, the caller picks the status text for each case.
class GeminiError final : public std::exception {
public:
    enum class Kind {
        http,
        notAuthorized,
        invalidModel,
        invalidResponse,
        budgetExceeded,
        contextTooLarge,
        promptBlocked,
        missingFinishReason,
        unknownFinishReason,
        outputLimitReached,
        responseBlocked,
        responseStopped,
    };

    explicit GeminiError(Kind kind) noexcept
        : m_kind(kind)
    {
    }
    // The `http` case with its status.
    [[nodiscard]] static GeminiError httpStatus(int status) noexcept;

    [[nodiscard]] Kind kind() const noexcept { return m_kind; }
    // The HTTP status of the `http` case; nothing for every other case.
    [[nodiscard]] std::optional<int> status() const noexcept { return m_status; }
    // The case name: "budgetExceeded".
    const char* what() const noexcept override;

    // Two `http` errors are equal when their statuses are; every other case equals only itself.
    friend bool operator==(const GeminiError& a, const GeminiError& b) noexcept
    {
        return a.m_kind == b.m_kind && a.m_status == b.m_status;
    }

private:
    Kind m_kind;
    std::optional<int> m_status;
};

[[nodiscard]] std::string_view name(GeminiError::Kind kind) noexcept;

} // namespace norvail
