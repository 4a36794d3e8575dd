#pragma once

#include <unicode/uversion.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

U_NAMESPACE_BEGIN
class RegexPattern;
U_NAMESPACE_END

namespace norvail {

// An ICU regular expression compiled once and applied to UTF-8 text, reporting where it matched
// as byte offsets into that same text, so a match can be cut from the original words (a quote)
// even when it was found case-insensitively. Patterns are our own constants or literals: a
// pattern that does not compile is a programming error.
class TextPattern {
public:
    enum class Case { sensitive, insensitive };

    // Byte offsets into the searched text; `end` is one past the match.
    struct Match {
        std::size_t begin = 0;
        std::size_t end = 0;

        friend bool operator==(const Match&, const Match&) = default;
    };

    // An ICU regular expression with default flags, plus case folding when asked.
    TextPattern(std::string_view expression, Case sensitivity);
    // Matches `text` itself, every character taken literally.
    [[nodiscard]] static TextPattern literal(std::string_view text, Case sensitivity);

    TextPattern(TextPattern&&) noexcept;
    TextPattern& operator=(TextPattern&&) noexcept;
    ~TextPattern();

    // The first (leftmost) match in `text`, or nothing.
    [[nodiscard]] std::optional<Match> find(std::string_view text) const;
    // The last of the successive non-overlapping matches, or nothing.
    [[nodiscard]] std::optional<Match> findLast(std::string_view text) const;
    [[nodiscard]] bool occursIn(std::string_view text) const { return find(text).has_value(); }

private:
    TextPattern(std::string_view expression, Case sensitivity, bool isLiteral);

    std::unique_ptr<icu::RegexPattern> m_pattern;
};

} // namespace norvail
