#pragma once

#include <exception>
#include <string_view>

namespace norvail {

// Why the opportunity core refused a command or a stored document. It carries no text of its
// own: the application names a refusal by the case name, so the names are part of the interface.
class EngineError final : public std::exception {
public:
    enum class Kind {
        invalidSource,
        staleProposal,
        unauthorized,
        staleSelection,
        stageUnsupported,
        conflictRequiresReview,
        deleted,
        invalidImport,
        unsupportedSchema
    };

    explicit EngineError(Kind kind) noexcept
        : m_kind(kind)
    {
    }
    [[nodiscard]] Kind kind() const noexcept { return m_kind; }
    // The case name, for example "staleSelection".
    [[nodiscard]] const char* what() const noexcept override;

    // Errors compare by case.
    friend bool operator==(const EngineError& a, const EngineError& b) noexcept
    {
        return a.m_kind == b.m_kind;
    }

private:
    Kind m_kind;
};

// The case name exactly as documented ("conflictRequiresReview").
[[nodiscard]] std::string_view name(EngineError::Kind kind) noexcept;

} // namespace norvail
