/*
 * Writes and reads JSON text without building a tree. `formatJSONNumber` spells a double in the
 * shortest digits that read back to it. `JSONWriter` appends escaped strings, integers and numbers
 * straight into the spare bytes of a caller's `std::string`, and `finish` cuts the string back.
 * `JSONScanner` walks the text with the cursor `m_p` up to `m_end`, reading one token per call and
 * calling `decline()` on anything it cannot read exactly. `skip` steps over a whole value within
 * the shared nesting limit, and strings come back as views into the text or into the scanner's
 * reused buffer.
 */
#include "core/json/json_text.h"

#include "core/text/text.h"
#include "core/text/utf8.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <iterator>

namespace norvail {

// Writes `value` at `out` and returns the new end; the room must already be there. The text always
// reads as a real: a fixed form when the decimal point falls from three zeros before the digits to
// fifteen digits after their start, and an exponent form otherwise.
char* formatJSONNumber(char* out, double value) noexcept
{
    const auto put = [&out](std::string_view text) {
        std::memcpy(out, text.data(), text.size());
        out += text.size();
    };
    const auto repeat = [&out](char c, int count) {
        for (int i = 0; i < count; ++i)
            *out++ = c;
    };
    // The sign bit is tested rather than `< 0`, so -0.0 keeps its minus and prints as "-0.0".
    if (std::signbit(value)) {
        *out++ = '-';
        value = -value;
    }
    // Zero has no significant digit for the scientific split below, so it is written whole.
    if (value == 0) {
        put("0.0");
        return out;
    }
    // "d.ddddde-XXX": the shortest significant digits and the exponent of the first one.
    char scientific[32];
    const char* end = std::to_chars(
        std::begin(scientific), std::end(scientific), value, std::chars_format::scientific)
                          .ptr;
    const auto e = static_cast<std::size_t>(
        std::find(static_cast<const char*>(scientific), end, 'e') - scientific);
    char digitBuffer[24];
    std::size_t k = 0;
    // Copying index 0 and then indices 2 up to `e` drops the decimal point: "1.2345e+03" gives
    // "12345", and "1e+02" gives "1".
    digitBuffer[k++] = scientific[0];
    for (std::size_t i = 2; i < e; ++i)
        digitBuffer[k++] = scientific[i];
    const std::string_view digits(digitBuffer, k);
    int exponent = 0;
    // The exponent always carries its sign: "e+05", "e-07".
    std::from_chars(scientific + e + 2, end, exponent);
    // The parse began past the sign character, so the sign is applied here.
    if (scientific[e + 1] == '-')
        exponent = -exponent;

    constexpr int minExponent = -4;
    constexpr int maxExponent = 15;
    const auto length = static_cast<int>(k);
    // For 1234.5, `exponent` is 3 and `n` is 4: four digits come before the point.
    const int n = exponent + 1; // where the decimal point falls after the digits' start
    // Whole numbers of up to 15 digits: the digits, padding zeros, then ".0". For 100, digits "1"
    // and n 3 give "100.0".
    if (length <= n && n <= maxExponent) {
        put(digits);
        repeat('0', n - length);
        put(".0");
    } else if (0 < n && n <= maxExponent) {
        put(digits.substr(0, static_cast<std::size_t>(n)));
        *out++ = '.';
        put(digits.substr(static_cast<std::size_t>(n)));
    } else if (minExponent < n && n <= 0) {
        put("0.");
        repeat('0', -n);
        put(digits);
    } else {
        *out++ = digits[0];
        if (length > 1) {
            *out++ = '.';
            put(digits.substr(1));
        }
        const int shown = n - 1;
        *out++ = 'e';
        *out++ = shown < 0 ? '-' : '+';
        const int magnitude = shown < 0 ? -shown : shown;
        if (magnitude < 10)
            *out++ = '0';
        // A finite double's decimal exponent has at most three digits, so it fits the four bytes
        // allowed.
        out = std::to_chars(out, out + 4, magnitude).ptr;
    }
    return out;
}

// Bytes written as they are: printable ASCII other than the quote, the backslash and "/".
static constexpr std::array<bool, 256> plainBytes = [] {
    // Bytes from 0x80 up stay false because the writer checks them as UTF-8 sequences. 0x7F counts
    // as plain.
    std::array<bool, 256> table {};
    for (std::size_t byte = 0x20; byte < 0x80; ++byte)
        table[byte] = byte != '"' && byte != '\\' && byte != '/';
    return table;
}();

// The first position from `from` on where an 8-byte block holds a byte that is not plain, or the
// start of the last partial block. Ids and keys are plain ASCII, so most text is skipped eight
// bytes at a time.
static std::size_t skipPlainBlocks(std::string_view text, std::size_t from) noexcept
{
    constexpr std::uint64_t ones = 0x0101010101010101u;
    constexpr std::uint64_t highs = 0x8080808080808080u;
    // True when some byte of `word` is below `limit` (limit at most 0x80, no high bits set).
    const auto hasByteBelow = [](std::uint64_t word, std::uint64_t limit) {
        // Subtracting `limit` from every byte borrows into a byte's high bit only when that byte
        // is below `limit`, and `& ~word` drops bytes whose high bit was already set. Since
        // callers rule out high bits first, a nonzero result means some byte is below `limit`.
        return ((word - ones * limit) & ~word & highs) != 0;
    };
    const auto hasByte = [&](std::uint64_t word, std::uint64_t byte) {
        // XOR turns each byte equal to `byte` into zero, the only value below 1.
        return hasByteBelow(word ^ (ones * byte), 1);
    };
    std::size_t at = from;
    // Only whole blocks are tested. Both a block holding a byte that is not plain and a tail
    // shorter than eight bytes are left to the caller, which checks them byte by byte.
    while (at + 8 <= text.size()) {
        std::uint64_t word = 0;
        // Every test looks at each byte on its own, so the byte order of this load does not
        // matter.
        std::memcpy(&word, text.data() + at, 8);
        // High bits are tested first, so the subtraction tests after it see only ASCII bytes.
        if ((word & highs) != 0 || hasByteBelow(word, 0x20) || hasByte(word, '"')
            || hasByte(word, '\\') || hasByte(word, '/'))
            return at;
        at += 8;
    }
    return at;
}

// Writes the escape of an ASCII byte that is not plain; returns the new end.
static char* writeEscaped(char* at, unsigned char c) noexcept
{
    const auto two = [&at](char second) {
        *at++ = '\\';
        *at++ = second;
        return at;
    };
    // Only control bytes below 0x20 and the three escaped printable bytes reach here, so at most
    // six bytes are written.
    switch (c) {
    case '"':
        return two('"');
    case '\\':
        return two('\\');
    case '/':
        return two('/');
    case '\b':
        return two('b');
    case '\f':
        return two('f');
    case '\n':
        return two('n');
    case '\r':
        return two('r');
    case '\t':
        return two('t');
    default:
        static constexpr std::string_view hex = "0123456789abcdef";
        std::memcpy(at, "\\u00", 4);
        at += 4;
        *at++ = hex[c >> 4];
        *at++ = hex[c & 0xFu];
        return at;
    }
}

// The writer appends after what `out` already holds and keeps at least 64 bytes of room. The bytes
// past `used` stay unset until written.
JSONWriter::JSONWriter(std::string& out)
    : m_out(out)
{
    // Work in the whole capacity; `finish` cuts the string back to what was written.
    const std::size_t used = out.size();
    out.resize_and_overwrite(
        std::max(out.capacity(), used + 64), [](char*, std::size_t size) noexcept { return size; });
    m_at = out.data() + used;
    m_end = out.data() + out.size();
}

// A second call does nothing, because the first clears `m_at`. The final size counts both the
// earlier contents and everything written.
void JSONWriter::finish() noexcept
{
    if (m_at == nullptr)
        return;
    const auto written = static_cast<std::size_t>(m_at - m_out.data());
    m_out.resize_and_overwrite(written, [](char*, std::size_t size) noexcept { return size; });
    m_at = nullptr;
    m_end = nullptr;
}

// Grows to twice the current size or to exactly what `bytes` more need, whichever is larger: size
// 64 with 60 written and 20 wanted gives 128. Resizing may move the buffer, so both pointers are
// rebuilt from the written count.
void JSONWriter::grow(std::size_t bytes)
{
    const auto written = static_cast<std::size_t>(m_at - m_out.data());
    const std::size_t wanted = std::max(m_out.size() * 2, written + bytes);
    m_out.resize_and_overwrite(wanted, [](char*, std::size_t size) noexcept { return size; });
    m_at = m_out.data() + written;
    m_end = m_out.data() + m_out.size();
}

// `plainFrom` marks the start of a pending run of unescaped bytes, which `flush` copies at once
// before each escape and at the end. "a/b" copies "a", writes "\/", then copies "b".
void JSONWriter::string(std::string_view text)
{
    // The most the text can take: every byte escaped to six, and the quotes.
    room(text.size() * 6 + 2);
    *m_at++ = '"';
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    std::size_t plainFrom = 0;
    const auto flush = [&](std::size_t upTo) {
        std::memcpy(m_at, text.data() + plainFrom, upTo - plainFrom);
        m_at += upTo - plainFrom;
    };
    std::size_t i = 0;
    while (i < text.size()) {
        // Jumps over whole plain blocks and stops at a block that needs a look, which the steps
        // below take one byte at a time.
        i = skipPlainBlocks(text, i);
        if (i == text.size())
            break;
        const unsigned char c = bytes[i];
        if (plainBytes[c]) {
            ++i;
            continue;
        }
        // A valid UTF-8 sequence stays in the pending run and is written unescaped. An invalid one
        // fails the whole write.
        if (c >= 0x80) {
            const std::size_t length = utf8SequenceLength(bytes + i, bytes + text.size());
            if (length == 0)
                throw JSONError("cannot write text that is not valid UTF-8");
            i += length;
            continue;
        }
        flush(i);
        m_at = writeEscaped(m_at, c);
        plainFrom = ++i;
    }
    flush(text.size());
    *m_at++ = '"';
}

void JSONWriter::integer(std::int64_t value)
{
    // Any int64 fits in 24 bytes; its longest text, the minimum, has 20 characters.
    room(24);
    m_at = std::to_chars(m_at, m_at + 24, value).ptr;
}

void JSONWriter::number(double value)
{
    // The check comes before any room is taken, so nothing is written for NaN or infinity.
    if (!std::isfinite(value))
        throw JSONError("cannot write a number that is not finite");
    room(maxJSONNumberLength);
    m_at = formatJSONNumber(m_at, value);
}

// An integral token must fit in int64 exactly, so "9223372036854775808" declines. A token with a
// fraction or exponent is read as a double and kept only when whole and in range: "5.0" gives 5
// and "1e3" gives 1000, while "1.5" declines.
std::int64_t JSONScanner::integer()
{
    const Number token = number();
    std::int64_t value = 0;
    if (token.integral) {
        const auto result = std::from_chars(token.begin, token.end, value);
        if (result.ec != std::errc() || result.ptr != token.end)
            decline();
        return value;
    }
    const double real = parseDouble(token);
    // The bounds are -2^63 inclusive and 2^63 exclusive, both exact doubles, so the cast below is
    // defined.
    if (std::trunc(real) != real || real < -9223372036854775808.0 || real >= 9223372036854775808.0)
        decline();
    return static_cast<std::int64_t>(real);
}

// An integral token is read as int64, then as uint64 up to 2^64-1, and converted. Only larger
// integers and tokens with a fraction or exponent go through `parseDouble`.
double JSONScanner::real()
{
    const Number token = number();
    if (token.integral) {
        std::int64_t value = 0;
        const auto result = std::from_chars(token.begin, token.end, value);
        if (result.ec == std::errc() && result.ptr == token.end)
            return static_cast<double>(value);
        std::uint64_t unsignedValue = 0;
        const auto unsignedResult = std::from_chars(token.begin, token.end, unsignedValue);
        if (unsignedResult.ec == std::errc() && unsignedResult.ptr == token.end)
            return static_cast<double>(unsignedValue);
    }
    return parseDouble(token);
}

// Returns the text of one whole value, starting at its first byte after whitespace. `closers` is
// an explicit stack of pending closing brackets, so depth costs no recursion. Each opened array or
// object counts toward `maxJSONNesting` together with `m_depth`: from depth 0, "[[1]]" counts 1
// and then 2.
std::string_view JSONScanner::skip()
{
    space();
    const unsigned char* start = m_p;
    std::vector<char> closers;
    bool expectValue = true;
    for (;;) {
        if (expectValue) {
            const char c = peek();
            if (c == '{' || c == '[') {
                ++m_p;
                // Every array and object counts, empty ones too, as the generic reader counts.
                if (m_depth + closers.size() + 1 > maxJSONNesting)
                    decline();
                const char closer = c == '{' ? '}' : ']';
                // An empty container closes at once and is never pushed, but it was already
                // counted above.
                if (consumeIf(closer)) {
                    expectValue = false;
                } else {
                    closers.push_back(closer);
                    if (closer == '}')
                        memberKey();
                    continue;
                }
            } else if (c == '"') {
                (void)rawString();
            } else if (c == 't' || c == 'f') {
                (void)boolean();
            } else if (c == 'n') {
                literal("null");
            } else {
                (void)number();
            }
            expectValue = false;
        }
        if (closers.empty())
            break;
        // After a comma an object needs its next key. A trailing comma leaves "]" or "}" where a
        // value is expected, and `number` declines it.
        if (consumeIf(',')) {
            if (closers.back() == '}')
                memberKey();
            expectValue = true;
            continue;
        }
        // With no comma, the innermost open container must close here.
        expect(closers.back());
        closers.pop_back();
    }
    return std::string_view(
        reinterpret_cast<const char*>(start), static_cast<std::size_t>(m_p - start));
}

// A key must be a string followed by a colon; its text is not kept.
void JSONScanner::memberKey()
{
    if (peek() != '"')
        decline();
    (void)rawString();
    expect(':');
}

static bool isDigit(unsigned char c) noexcept
{
    return c >= '0' && c <= '9';
}

// -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?
JSONScanner::Number JSONScanner::number()
{
    space();
    const unsigned char* start = m_p;
    bool integral = true;
    if (m_p != m_end && *m_p == '-')
        ++m_p;
    if (m_p == m_end || !isDigit(*m_p))
        decline();
    // A leading zero ends the integer part, so "01" reads as "0" and leaves "1" unread.
    if (*m_p == '0') {
        ++m_p;
    } else {
        while (m_p != m_end && isDigit(*m_p))
            ++m_p;
    }
    // A fraction or an exponent makes the token non-integral, which sends `integer` and `real` to
    // `parseDouble`.
    if (m_p != m_end && *m_p == '.') {
        integral = false;
        ++m_p;
        if (m_p == m_end || !isDigit(*m_p))
            decline();
        while (m_p != m_end && isDigit(*m_p))
            ++m_p;
    }
    if (m_p != m_end && (*m_p == 'e' || *m_p == 'E')) {
        integral = false;
        ++m_p;
        if (m_p != m_end && (*m_p == '+' || *m_p == '-'))
            ++m_p;
        if (m_p == m_end || !isDigit(*m_p))
            decline();
        while (m_p != m_end && isDigit(*m_p))
            ++m_p;
    }
    return Number { reinterpret_cast<const char*>(start), reinterpret_cast<const char*>(m_p),
        integral };
}

double JSONScanner::parseDouble(const Number& token)
{
    double value = 0;
    const auto result = std::from_chars(token.begin, token.end, value);
    // Out of range (overflow to infinity, underflow to zero) is left to the generic reader,
    // which has its own answer for it.
    if (result.ec != std::errc() || result.ptr != token.end || !std::isfinite(value))
        decline();
    return value;
}

static int hexValue(unsigned char c) noexcept
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Reads exactly four hex digits of either case, and moves past them only when all four are valid.
char32_t JSONScanner::hexQuad()
{
    if (m_end - m_p < 4)
        decline();
    char32_t value = 0;
    for (int i = 0; i < 4; ++i) {
        const int digit = hexValue(m_p[i]);
        if (digit < 0)
            decline();
        value = value * 16 + static_cast<char32_t>(digit);
    }
    m_p += 4;
    return value;
}

// The unescaped bytes of the string at the cursor (which is on its opening quote). Points into
// the text when there is no escape, else into a buffer reused by the next call.
std::string_view JSONScanner::rawString()
{
    ++m_p;
    const unsigned char* start = m_p;
    // Becomes false at the first byte of 0x80 or more and is left in `m_rawIsAscii` for the string
    // returned.
    bool ascii = true;
    while (m_p != m_end) {
        const unsigned char c = *m_p;
        if (c == '"') {
            m_rawIsAscii = ascii;
            return std::string_view(
                reinterpret_cast<const char*>(start), static_cast<std::size_t>(m_p++ - start));
        }
        // From the first backslash on, the string cannot be a view into the text, so
        // `escapedString` takes over with the bytes read so far.
        if (c == '\\')
            return escapedString(start, ascii);
        // JSON does not allow raw control bytes inside a string.
        if (c < 0x20)
            decline();
        if (c >= 0x80) {
            const std::size_t length = utf8SequenceLength(m_p, m_end);
            if (length == 0)
                decline();
            ascii = false;
            m_p += length;
        } else {
            ++m_p;
        }
    }
    // The text ended before the closing quote.
    decline();
}

std::string_view JSONScanner::escapedString(const unsigned char* start, bool ascii)
{
    // The bytes before the first backslash hold no escape and are copied as they are.
    m_buffer.assign(reinterpret_cast<const char*>(start), static_cast<std::size_t>(m_p - start));
    while (m_p != m_end) {
        const unsigned char c = *m_p;
        if (c == '"') {
            ++m_p;
            m_rawIsAscii = ascii;
            return m_buffer;
        }
        if (c < 0x20)
            decline();
        if (c >= 0x80) {
            const std::size_t length = utf8SequenceLength(m_p, m_end);
            if (length == 0)
                decline();
            m_buffer.append(reinterpret_cast<const char*>(m_p), length);
            ascii = false;
            m_p += length;
            continue;
        }
        ++m_p;
        if (c != '\\') {
            m_buffer.push_back(static_cast<char>(c));
            continue;
        }
        if (m_p == m_end)
            decline();
        const unsigned char escape = *m_p++;
        switch (escape) {
        case '"':
        case '\\':
        case '/':
            m_buffer.push_back(static_cast<char>(escape));
            break;
        case 'b':
            m_buffer.push_back('\b');
            break;
        case 'f':
            m_buffer.push_back('\f');
            break;
        case 'n':
            m_buffer.push_back('\n');
            break;
        case 'r':
            m_buffer.push_back('\r');
            break;
        case 't':
            m_buffer.push_back('\t');
            break;
        case 'u': {
            char32_t codePoint = hexQuad();
            // A low surrogate may only follow a high one, so on its own it declines.
            if (codePoint >= 0xDC00 && codePoint <= 0xDFFF)
                decline();
            if (codePoint >= 0xD800 && codePoint <= 0xDBFF) {
                if (m_end - m_p < 2 || m_p[0] != '\\' || m_p[1] != 'u')
                    decline();
                m_p += 2;
                const char32_t low = hexQuad();
                if (low < 0xDC00 || low > 0xDFFF)
                    decline();
                codePoint = 0x10000 + ((codePoint - 0xD800) << 10) + (low - 0xDC00);
            }
            if (codePoint >= 0x80)
                ascii = false;
            appendCodePoint(m_buffer, codePoint);
            break;
        }
        // Any other escape letter declines.
        default:
            decline();
        }
    }
    decline();
}

} // namespace norvail
