/*
 * Wraps a compiled ICU RegexPattern and runs it over UTF-8 text without converting the text to
 * UTF-16. Construction compiles once, with the case-insensitive and literal flags as requested; an
 * allocation failure throws bad_alloc and any other compile failure aborts. Each find or findLast
 * builds a short-lived Utf8Matcher over the text, and that matcher reports start and end as byte
 * offsets into the same text.
 */
#include "core/text/text_pattern.h"

#include <unicode/regex.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>

#include <cassert>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace norvail {

TextPattern::TextPattern(std::string_view expression, Case sensitivity)
    : TextPattern(expression, sensitivity, /*isLiteral=*/false)
{
}

TextPattern TextPattern::literal(std::string_view text, Case sensitivity)
{
    return TextPattern(text, sensitivity, /*isLiteral=*/true);
}

// literal() sets UREGEX_LITERAL, so characters such as '.' or '(' match only themselves.
TextPattern::TextPattern(std::string_view expression, Case sensitivity, bool isLiteral)
{
    std::uint32_t flags = 0;
    if (sensitivity == Case::insensitive)
        flags |= UREGEX_CASE_INSENSITIVE;
    if (isLiteral)
        flags |= UREGEX_LITERAL;
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError {};
    const icu::UnicodeString source = icu::UnicodeString::fromUTF8(
        icu::StringPiece(expression.data(), static_cast<std::int32_t>(expression.size())));
    m_pattern.reset(icu::RegexPattern::compile(source, flags, parseError, status));
    if (status == U_MEMORY_ALLOCATION_ERROR)
        throw std::bad_alloc();
    // Only our own constants and literals reach here, so any other failure is a defect, not bad
    // input. It stops release builds too: matching with no pattern must never happen.
    if (U_FAILURE(status) || m_pattern == nullptr) {
        assert(false && "a regular expression of the code does not compile");
        std::abort();
    }
}

// These are defaulted here, where RegexPattern is a complete type, because the deleter of the
// unique_ptr needs the full type.
TextPattern::TextPattern(TextPattern&&) noexcept = default;
TextPattern& TextPattern::operator=(TextPattern&&) noexcept = default;
TextPattern::~TextPattern() = default;

namespace {

// A matcher over UTF-8 text read in place: with a UTF-8 UText, ICU's native indexes are byte
// offsets, so no UTF-16 index has to be mapped back.
class Utf8Matcher {
public:
    // A failure at any step leaves m_ready false, and next() then reports no match instead of
    // throwing.
    Utf8Matcher(const icu::RegexPattern& pattern, std::string_view text)
    {
        UErrorCode status = U_ZERO_ERROR;
        m_text
            = utext_openUTF8(nullptr, text.data(), static_cast<std::int64_t>(text.size()), &status);
        if (U_SUCCESS(status))
            m_matcher.reset(pattern.matcher(status));
        if (U_SUCCESS(status) && m_matcher != nullptr)
            m_matcher->reset(m_text);
        m_ready = U_SUCCESS(status) && m_matcher != nullptr;
    }
    ~Utf8Matcher()
    {
        // The matcher is released before the UText it was reset onto is closed, so it never
        // outlives the text it reads.
        m_matcher.reset();
        if (m_text != nullptr)
            utext_close(m_text);
    }
    Utf8Matcher(const Utf8Matcher&) = delete;
    Utf8Matcher& operator=(const Utf8Matcher&) = delete;

    // Each find() call resumes after the previous match, so repeated calls give non-overlapping
    // matches from left to right.
    std::optional<TextPattern::Match> next()
    {
        if (!m_ready)
            return std::nullopt;
        UErrorCode status = U_ZERO_ERROR;
        if (!m_matcher->find(status) || U_FAILURE(status))
            return std::nullopt;
        const std::int64_t begin = m_matcher->start64(status);
        const std::int64_t end = m_matcher->end64(status);
        // Negative or inverted offsets are treated as no match rather than being cast to huge
        // sizes.
        if (U_FAILURE(status) || begin < 0 || end < begin)
            return std::nullopt;
        return TextPattern::Match { static_cast<std::size_t>(begin),
            static_cast<std::size_t>(end) };
    }

private:
    UText* m_text = nullptr;
    std::unique_ptr<icu::RegexMatcher> m_matcher;
    bool m_ready = false;
};

} // namespace

std::optional<TextPattern::Match> TextPattern::find(std::string_view text) const
{
    Utf8Matcher matcher(*m_pattern, text);
    return matcher.next();
}

// Walks every match and keeps the last one: the pattern "ab" in "abab" yields {2, 4}.
std::optional<TextPattern::Match> TextPattern::findLast(std::string_view text) const
{
    Utf8Matcher matcher(*m_pattern, text);
    std::optional<Match> last;
    while (const std::optional<Match> match = matcher.next())
        last = match;
    return last;
}

} // namespace norvail
