#pragma once

#include <exception>
#include <string_view>

namespace norvail {

// Why a provider request could not be built or its answer could not be used. Each case carries
// the plain-English sentence shown to the consultant (`message()`), whatever the coaching
// language.
class ProviderError final : public std::exception {
public:
    enum class Kind {
        invalidKey,
        invalidModel,
        invalidWorkspace,
        invalidOutputLimit,
        invalidResponse,
        refusal,
        incomplete,
        unknownCompletion,
        unsupportedTier,
        unsupportedPricing,
    };

    explicit ProviderError(Kind kind) noexcept
        : m_kind(kind)
    {
    }
    [[nodiscard]] Kind kind() const noexcept { return m_kind; }
    // The case name: "invalidWorkspace".
    const char* what() const noexcept override;
    // The sentence for the consultant.
    [[nodiscard]] std::string_view message() const noexcept;

    friend bool operator==(const ProviderError& a, const ProviderError& b) noexcept
    {
        return a.m_kind == b.m_kind;
    }

private:
    Kind m_kind;
};

[[nodiscard]] std::string_view name(ProviderError::Kind kind) noexcept;
[[nodiscard]] std::string_view message(ProviderError::Kind kind) noexcept;

} // namespace norvail
