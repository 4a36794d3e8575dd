#pragma once

#include <exception>
#include <string_view>

namespace norvail {

// Why the consent log refused a change or a file. `what()` is the case name; `message()` is the
// sentence shown to the consultant.
class ConsentError final : public std::exception {
public:
    enum class Kind {
        invalidNotice,
        invalidPerson,
        duplicateName,
        unknownPerson,
        unknownVersion,
        signalsNotInNotice,
        invalidRecord,
        duplicateID,
        invalidMinimumVersion,
        unsupportedSchema,
        damagedBook,
    };

    explicit ConsentError(Kind kind) noexcept
        : m_kind(kind)
    {
    }
    [[nodiscard]] Kind kind() const noexcept { return m_kind; }
    const char* what() const noexcept override;
    [[nodiscard]] std::string_view message() const noexcept;

private:
    Kind m_kind;
};

// The case name as written in the log's vocabulary: "duplicateName".
[[nodiscard]] std::string_view name(ConsentError::Kind kind) noexcept;

// The sentence shown to the consultant for the case.
[[nodiscard]] std::string_view description(ConsentError::Kind kind) noexcept;

} // namespace norvail
