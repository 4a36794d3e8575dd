#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Text rules shared by every module. All text that enters the system passes through
// `normalizedText` once; after that, comparisons are plain byte comparisons.
namespace norvail {

// Valid UTF-8 in NFC: invalid sequences become U+FFFD, then the result is normalised.
[[nodiscard]] std::string normalizedText(std::string_view raw);

// True when `text` is valid UTF-8 already in NFC.
[[nodiscard]] bool isNormalizedText(std::string_view text);

// The number of extended grapheme clusters ("characters" in every limit).
[[nodiscard]] std::size_t graphemeCount(std::string_view text);

// The first `limit` characters of `text`; never splits a cluster.
[[nodiscard]] std::string graphemePrefix(std::string_view text, std::size_t limit);

// Byte offsets of every cluster boundary, 0 and text.size() included.
[[nodiscard]] std::vector<std::size_t> graphemeBoundaries(std::string_view text);

// Decodes the code point at `offset` and moves `offset` past it; malformed bytes give U+FFFD.
[[nodiscard]] char32_t nextCodePoint(std::string_view text, std::size_t& offset) noexcept;

// Appends the UTF-8 form of one code point.
void appendCodePoint(std::string& out, char32_t codePoint);

// "White space and newlines": general category Z*, U+0009–U+000D and U+0085.
[[nodiscard]] bool isWhitespaceOrNewline(char32_t codePoint) noexcept;
// Unicode White_Space property.
[[nodiscard]] bool isUnicodeWhiteSpace(char32_t codePoint) noexcept;
// General category P*.
[[nodiscard]] bool isPunctuation(char32_t codePoint) noexcept;
// General category Cc.
[[nodiscard]] bool isControl(char32_t codePoint) noexcept;
// Alphabetic property.
[[nodiscard]] bool isAlphabetic(char32_t codePoint) noexcept;
// Numeric_Type is not None.
[[nodiscard]] bool isNumeric(char32_t codePoint) noexcept;
// Uppercase property or general category Lt.
[[nodiscard]] bool isUppercase(char32_t codePoint) noexcept;

// A character "is a letter" / "is a number" by its first scalar.
[[nodiscard]] bool characterIsLetter(std::string_view character) noexcept;
[[nodiscard]] bool characterIsNumber(std::string_view character) noexcept;

// White space and newlines removed at both ends.
[[nodiscard]] std::string trimmed(std::string_view text);
[[nodiscard]] bool isBlank(std::string_view text);

// ICU full lower-case mapping with the root locale.
[[nodiscard]] std::string lowercased(std::string_view text);
// ICU full case folding; the key of case-insensitive comparison.
[[nodiscard]] std::string caseFolded(std::string_view text);
[[nodiscard]] bool equalsIgnoringCase(std::string_view a, std::string_view b);

// Byte offset of the first occurrence of `needle` in `text` whose start and end fall on
// grapheme-cluster boundaries; nothing for an empty needle or no such occurrence.
[[nodiscard]] std::optional<std::size_t> findOnClusterBoundaries(
    std::string_view text, std::string_view needle);
[[nodiscard]] bool containsText(std::string_view text, std::string_view needle);

// UTF-8 byte length; kept as a named function so limits read as "bytes".
[[nodiscard]] inline std::size_t utf8ByteCount(std::string_view text) noexcept
{
    return text.size();
}

} // namespace norvail
