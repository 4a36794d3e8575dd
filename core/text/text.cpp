/*
 * Implements the shared text rules on top of ICU: repair of malformed UTF-8 to U+FFFD, NFC
 * normalisation, grapheme-cluster counting, prefixes and boundaries, code-point property tests,
 * trimming, case mapping and cluster-aligned search. ASCII input takes byte-level shortcuts before
 * any ICU object is touched, because ASCII is already in NFC and each of its bytes is one cluster,
 * CR LF aside. The grapheme functions share one break iterator per thread, which attach points at
 * each new text, and the boundaries it reports are byte offsets into the UTF-8 input.
 * findOnClusterBoundaries uses graphemeBoundaries to reject matches that would cut a cluster.
 */
#include "core/text/text.h"

#include "core/text/utf8.h"

#include <unicode/brkiter.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/ustring.h>
#include <unicode/utext.h>

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <memory>
#include <stdexcept>

namespace norvail {

// Throws rather than returning a null reference, so callers can use the normalizer directly; the
// instance belongs to ICU and is never freed here.
static const icu::Normalizer2& nfc()
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* normalizer = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status) || normalizer == nullptr)
        throw std::runtime_error("ICU NFC data is unavailable");
    return *normalizer;
}

// Precondition: offset < text.size(), because the lead byte is read without a check. Example: E2
// 82 AC gives lead E2, length 3 and value 0x2, then (0x2<<6)|0x02 = 0x82, then (0x82<<6)|0x2C =
// 0x20AC, and offset advances by 3.
char32_t nextCodePoint(std::string_view text, std::size_t& offset) noexcept
{
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const std::size_t size = text.size();
    const std::uint8_t lead = bytes[offset];
    if (lead < 0x80) {
        ++offset;
        return lead;
    }
    std::size_t length = 0;
    char32_t value = 0;
    char32_t minimum = 0;
    // C0, C1 and F5–FF never start a sequence, and neither do stray continuation bytes 80–BF, so
    // all of them reach the else branch: one byte is consumed and one U+FFFD is returned.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        value = lead & 0x1Fu;
        minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        value = lead & 0x0Fu;
        minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        value = lead & 0x07u;
        minimum = 0x10000;
    } else {
        ++offset;
        return 0xFFFD;
    }
    // The second byte's range depends on the lead (no overlongs, surrogates or values past
    // U+10FFFF); a malformed sequence is replaced by its maximal valid prefix, as Unicode advises.
    std::uint8_t low = 0x80;
    std::uint8_t high = 0xBF;
    // E0 needs A0–BF (anything lower is overlong), ED needs 80–9F (anything higher encodes a
    // surrogate), F0 needs 90–BF (overlong) and F4 needs 80–8F (beyond U+10FFFF).
    if (lead == 0xE0)
        low = 0xA0;
    else if (lead == 0xED)
        high = 0x9F;
    else if (lead == 0xF0)
        low = 0x90;
    else if (lead == 0xF4)
        high = 0x8F;
    // i stops at the first byte that does not fit, so that byte is not swallowed and starts the
    // next decode. Example: E2 82 41 stops at i = 2, yields one U+FFFD and leaves offset on 41.
    std::size_t i = 1;
    for (; i < length; ++i) {
        if (offset + i >= size)
            break;
        const std::uint8_t byte = bytes[offset + i];
        if (i == 1 ? (byte < low || byte > high) : (byte & 0xC0u) != 0x80u)
            break;
        value = (value << 6) | (byte & 0x3Fu);
    }
    if (i < length || value < minimum) {
        // Skips only the lead byte and the continuation bytes that were accepted, i bytes in all.
        offset += i;
        return 0xFFFD;
    }
    offset += length;
    return value;
}

// Chooses the 1- to 4-byte form by the size of the value; U+00E9 takes the second branch:
// C0|(0xE9>>6) = C3, then 80|(0xE9&0x3F) = A9.
void appendCodePoint(std::string& out, char32_t cp)
{
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// Decodes and re-encodes each code point: valid sequences come out unchanged, and each malformed
// run becomes EF BF BD. The reserve is only a hint, since one bad byte grows to three.
static std::string repairedUtf8(std::string_view raw)
{
    std::string out;
    out.reserve(raw.size());
    std::size_t offset = 0;
    while (offset < raw.size())
        appendCodePoint(out, nextCodePoint(raw, offset));
    return out;
}

static icu::UnicodeString toUnicode(std::string_view text)
{
    return icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

static std::string toUtf8(const icu::UnicodeString& text)
{
    std::string out;
    text.toUTF8String(out);
    return out;
}

// ASCII is accepted at once, and invalid UTF-8 is never reported as normalised; an ICU error also
// gives false.
bool isNormalizedText(std::string_view text)
{
    if (isAscii(text))
        return true;
    if (!isValidUTF8(text))
        return false;
    UErrorCode status = U_ZERO_ERROR;
    const bool normalized = nfc().isNormalized(toUnicode(text), status);
    return U_SUCCESS(status) && normalized;
}

std::string normalizedText(std::string_view raw)
{
    if (isAscii(raw))
        return std::string(raw);
    // Repairing first means NFC runs only on well-formed input; text already in NFC returns these
    // bytes without a round trip through UTF-16.
    const std::string valid = isValidUTF8(raw) ? std::string(raw) : repairedUtf8(raw);
    const icu::UnicodeString unicode = toUnicode(valid);
    UErrorCode status = U_ZERO_ERROR;
    if (nfc().isNormalized(unicode, status) && U_SUCCESS(status))
        return valid;
    // ICU calls do nothing when the status they receive already holds a failure, so the status is
    // reset before normalize.
    status = U_ZERO_ERROR;
    const icu::UnicodeString normalized = nfc().normalize(unicode, status);
    if (U_FAILURE(status))
        throw std::runtime_error("text normalisation failed");
    return toUtf8(normalized);
}

namespace {
// A character break iterator over UTF-8 text, reused per thread (creating one loads rules).
class GraphemeWalker {
public:
    // A character instance for the root locale breaks between extended grapheme clusters; a
    // failure throws, so a walker never exists without an iterator.
    GraphemeWalker()
    {
        UErrorCode status = U_ZERO_ERROR;
        m_iterator.reset(
            icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        if (U_FAILURE(status) || !m_iterator)
            throw std::runtime_error("ICU break iterator is unavailable");
    }
    ~GraphemeWalker() { utext_close(m_text); }
    GraphemeWalker(const GraphemeWalker&) = delete;
    GraphemeWalker& operator=(const GraphemeWalker&) = delete;

    // Passing the previous m_text back to utext_openUTF8 reuses that UText instead of opening
    // another one. The iterator reads the bytes in place, so its results hold only while text is
    // alive, and each attach replaces the text for every caller on this thread.
    icu::BreakIterator& attach(std::string_view text)
    {
        UErrorCode status = U_ZERO_ERROR;
        m_text = utext_openUTF8(m_text, text.data(), static_cast<int64_t>(text.size()), &status);
        if (U_FAILURE(status))
            throw std::runtime_error("ICU text attach failed");
        m_iterator->setText(m_text, status);
        if (U_FAILURE(status))
            throw std::runtime_error("ICU text attach failed");
        return *m_iterator;
    }

private:
    std::unique_ptr<icu::BreakIterator> m_iterator;
    UText* m_text = nullptr;
};
} // namespace

static GraphemeWalker& walker()
{
    // thread_local gives each thread its own iterator, so no iterator state is shared across
    // threads.
    thread_local GraphemeWalker instance;
    return instance;
}

// True when every byte is ASCII other than CR, so each byte is one cluster (CR LF is one).
static bool isSimpleAscii(std::string_view text) noexcept
{
    for (const char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80 || c == '\r')
            return false;
    }
    return true;
}

std::size_t graphemeCount(std::string_view text)
{
    if (isSimpleAscii(text))
        return text.size();
    icu::BreakIterator& it = walker().attach(text);
    std::size_t count = 0;
    // first() sits at offset 0, and each next() moves one cluster, so count ends up equal to the
    // number of boundaries after 0.
    it.first();
    while (it.next() != icu::BreakIterator::DONE)
        ++count;
    return count;
}

std::string graphemePrefix(std::string_view text, std::size_t limit)
{
    if (isSimpleAscii(text))
        return std::string(text.substr(0, limit));
    icu::BreakIterator& it = walker().attach(text);
    std::size_t count = 0;
    int32_t end = it.first();
    while (count < limit) {
        const int32_t next = it.next();
        if (next == icu::BreakIterator::DONE)
            break;
        end = next;
        ++count;
    }
    return std::string(text.substr(0, static_cast<std::size_t>(end)));
}

std::vector<std::size_t> graphemeBoundaries(std::string_view text)
{
    std::vector<std::size_t> result;
    if (isSimpleAscii(text)) {
        // n bytes give n+1 offsets, 0 and n included, so empty text gives {0}.
        result.reserve(text.size() + 1);
        for (std::size_t i = 0; i <= text.size(); ++i)
            result.push_back(i);
        return result;
    }
    icu::BreakIterator& it = walker().attach(text);
    for (int32_t at = it.first(); at != icu::BreakIterator::DONE; at = it.next())
        result.push_back(static_cast<std::size_t>(at));
    return result;
}

bool isWhitespaceOrNewline(char32_t cp) noexcept
{
    // Tab through CR and U+0085 are control characters, not Z*, so they are listed here
    // explicitly; Z* covers the categories Zs, Zl and Zp.
    if ((cp >= 0x09 && cp <= 0x0D) || cp == 0x85)
        return true;
    const auto mask = U_GET_GC_MASK(static_cast<UChar32>(cp));
    return (mask & U_GC_Z_MASK) != 0;
}

bool isUnicodeWhiteSpace(char32_t cp) noexcept
{
    return u_hasBinaryProperty(static_cast<UChar32>(cp), UCHAR_WHITE_SPACE) != 0;
}

bool isPunctuation(char32_t cp) noexcept
{
    return (U_GET_GC_MASK(static_cast<UChar32>(cp)) & U_GC_P_MASK) != 0;
}

bool isControl(char32_t cp) noexcept
{
    return u_charType(static_cast<UChar32>(cp)) == U_CONTROL_CHAR;
}

bool isAlphabetic(char32_t cp) noexcept
{
    return u_hasBinaryProperty(static_cast<UChar32>(cp), UCHAR_ALPHABETIC) != 0;
}

bool isNumeric(char32_t cp) noexcept
{
    return u_getIntPropertyValue(static_cast<UChar32>(cp), UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

bool isUppercase(char32_t cp) noexcept
{
    // Titlecase letters (category Lt) also count as upper case, through this second test.
    return u_hasBinaryProperty(static_cast<UChar32>(cp), UCHAR_UPPERCASE) != 0
        || u_charType(static_cast<UChar32>(cp)) == U_TITLECASE_LETTER;
}

bool characterIsLetter(std::string_view character) noexcept
{
    if (character.empty())
        return false;
    std::size_t offset = 0;
    // Only the first code point is tested, so "e" followed by U+0301 is judged by the 'e'.
    return isAlphabetic(nextCodePoint(character, offset));
}

bool characterIsNumber(std::string_view character) noexcept
{
    if (character.empty())
        return false;
    std::size_t offset = 0;
    return isNumeric(nextCodePoint(character, offset));
}

std::string trimmed(std::string_view text)
{
    std::size_t start = 0;
    std::size_t offset = 0;
    std::size_t end = 0;
    bool seenContent = false;
    while (offset < text.size()) {
        const std::size_t before = offset;
        const char32_t cp = nextCodePoint(text, offset);
        // A malformed byte decodes to U+FFFD, which is not white space, so it counts as content
        // and is kept as it stands.
        if (isWhitespaceOrNewline(cp))
            continue;
        if (!seenContent) {
            start = before;
            seenContent = true;
        }
        // end moves only after content, so trailing spaces never extend it. Example: "  ab " gives
        // start 2 and end 4, which is "ab"; text made only of spaces returns empty.
        end = offset;
    }
    if (!seenContent)
        return {};
    return std::string(text.substr(start, end - start));
}

bool isBlank(std::string_view text)
{
    // Empty text has no code point to fail the test, so it counts as blank.
    std::size_t offset = 0;
    while (offset < text.size()) {
        if (!isWhitespaceOrNewline(nextCodePoint(text, offset)))
            return false;
    }
    return true;
}

std::string lowercased(std::string_view text)
{
    // Only A–Z change on this path. ICU's full mapping can change the length: U+0130 lowercases to
    // "i" plus U+0307 under the root locale.
    if (isAscii(text)) {
        std::string out(text);
        for (char& c : out) {
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
        }
        return out;
    }
    icu::UnicodeString unicode = toUnicode(text);
    unicode.toLower(icu::Locale::getRoot());
    return toUtf8(unicode);
}

std::string caseFolded(std::string_view text)
{
    // For ASCII, folding is the same as lowercasing. Full folding maps "ß" to "ss", so "STRASSE"
    // and "straße" are equal under equalsIgnoringCase.
    if (isAscii(text))
        return lowercased(text);
    icu::UnicodeString unicode = toUnicode(text);
    unicode.foldCase(U_FOLD_CASE_DEFAULT);
    return toUtf8(unicode);
}

bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    return caseFolded(a) == caseFolded(b);
}

std::optional<std::size_t> findOnClusterBoundaries(std::string_view text, std::string_view needle)
{
    // A needle longer than the text cannot occur in it, so it returns early, before any table is
    // built.
    if (needle.empty() || needle.size() > text.size())
        return std::nullopt;
    // In this text every byte offset is a cluster boundary, so the first byte match is the answer.
    if (isSimpleAscii(text)) {
        const std::size_t at = text.find(needle);
        return at == std::string_view::npos ? std::nullopt : std::optional<std::size_t>(at);
    }
    // Knuth-Morris-Pratt over every occurrence, so that occurrences rejected for splitting a
    // cluster never send the search back: the scan is linear in the text and the needle
    // together, however many occurrences straddle a cluster.
    std::vector<std::size_t> border(needle.size(), 0);
    // border[i] is the length of the longest proper prefix of needle[0..i] that is also its
    // suffix; for "abab" the table is 0, 0, 1, 2.
    for (std::size_t i = 1, k = 0; i < needle.size(); ++i) {
        while (k > 0 && needle[i] != needle[k])
            k = border[k - 1];
        if (needle[i] == needle[k])
            ++k;
        border[i] = k;
    }
    // The boundaries are computed only when a full match first occurs, so a text without the
    // needle never runs the break iterator.
    std::vector<bool> boundary; // filled at the first occurrence
    std::size_t matched = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        while (matched > 0 && text[i] != needle[matched])
            matched = border[matched - 1];
        if (text[i] == needle[matched])
            ++matched;
        if (matched < needle.size())
            continue;
        if (boundary.empty()) {
            boundary.assign(text.size() + 1, false);
            for (const std::size_t offset : graphemeBoundaries(text))
                boundary[offset] = true;
        }
        // i is the last byte of the match; a 3-byte needle that ends at i = 5 starts at 3. The
        // table has text.size()+1 entries, so i+1 is always a valid index.
        const std::size_t start = i + 1 - needle.size();
        if (boundary[start] && boundary[i + 1])
            return start;
        // After a rejected match the search falls back along the border table, so overlapping
        // occurrences are still tried; "aa" in "aaa" is tried at 0 and then at 1.
        matched = border[matched - 1];
    }
    return std::nullopt;
}

bool containsText(std::string_view text, std::string_view needle)
{
    return findOnClusterBoundaries(text, needle).has_value();
}

} // namespace norvail
