#pragma once

#include "core/json/json_coding.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// JSON text written and read directly, without building a tree. The writer gives the exact bytes
// of `writeJSON` (compact, keys in the order the caller gives them, which must be byte order,
// "/" escaped as "\/", numbers in their shortest form); the scanner takes no more than
// `parseJSON` does and declines what it cannot read, leaving the answer to the generic path.
namespace norvail {

// The longest text `formatJSONNumber` writes.
inline constexpr std::size_t maxJSONNumberLength = 32;

// The shortest digits that read back as exactly `value`, laid out as JSON text: fixed notation
// from 1e-4 up to below 1e15 (".0" after a whole number: "5.0", "790000000.5", "0.0001"), otherwise
// "d.ddde±XX" ("1e+20", "1.5e-07"). Independent of the locale. Writes at most
// `maxJSONNumberLength` characters from `out` and returns their end; `value` must be finite.
char* formatJSONNumber(char* out, double value) noexcept;

// Appends JSON text to a string. Throws `JSONError` for a number that is not finite or text
// that is not UTF-8; what was appended is then incomplete. The writer works in the string's
// spare capacity (reserve what the text will likely take) and sets its length in `finish`, which
// the destructor calls too: read the string only after either.
class JSONWriter {
public:
    explicit JSONWriter(std::string& out);
    ~JSONWriter() { finish(); }
    JSONWriter(const JSONWriter&) = delete;
    JSONWriter& operator=(const JSONWriter&) = delete;

    void finish() noexcept;

    void string(std::string_view text);
    void integer(std::int64_t value);
    void number(double value);
    void boolean(bool value) { raw(value ? std::string_view("true") : std::string_view("false")); }
    void null() { raw("null"); }
    // Raw JSON text, already in the writer's form.
    void raw(std::string_view text)
    {
        room(text.size());
        std::memcpy(m_at, text.data(), text.size());
        m_at += text.size();
    }
    void character(char c)
    {
        room(1);
        *m_at++ = c;
    }
    template <StringEnum E> void enumeration(E value) { string(rawValue(value)); }

    // Any range of values, each written by `writeElement`.
    template <typename Values, typename F> void list(const Values& values, F&& writeElement)
    {
        character('[');
        bool first = true;
        for (const auto& value : values) {
            if (!first)
                character(',');
            first = false;
            writeElement(value);
        }
        character(']');
    }

    // The members of one object: `key` before each value, `end` after the last. Keys are our own
    // names, written without escaping.
    class Object {
    public:
        explicit Object(JSONWriter& writer) noexcept
            : m_writer(writer)
        {
        }
        // Always inlined: the writer calls it for every member, with a key whose length the
        // compiler then knows.
        [[gnu::always_inline]] JSONWriter& key(std::string_view name)
        {
            m_writer.room(name.size() + 4);
            *m_writer.m_at++ = m_first ? '{' : ',';
            m_first = false;
            *m_writer.m_at++ = '"';
            std::memcpy(m_writer.m_at, name.data(), name.size());
            m_writer.m_at += name.size();
            *m_writer.m_at++ = '"';
            *m_writer.m_at++ = ':';
            return m_writer;
        }
        void end()
        {
            if (m_first)
                m_writer.character('{');
            m_writer.character('}');
        }

    private:
        JSONWriter& m_writer;
        bool m_first = true;
    };

private:
    // At least `bytes` of room after the cursor.
    void room(std::size_t bytes)
    {
        if (static_cast<std::size_t>(m_end - m_at) < bytes)
            grow(bytes);
    }
    void grow(std::size_t bytes);

    std::string& m_out;
    char* m_at = nullptr;
    char* m_end = nullptr;
};

// A strict pull reader over JSON text. It accepts no more than `parseJSON` (RFC 8259 grammar,
// well-formed UTF-8, paired surrogate escapes) and throws `Declined` for everything else,
// including forms that parser would take (a byte-order mark) and numbers out of range.
class JSONScanner {
public:
    // The scanner cannot read the text; the generic reader decides.
    struct Declined { };

    explicit JSONScanner(std::string_view text) noexcept
        : m_p(reinterpret_cast<const unsigned char*>(text.data()))
        , m_end(m_p + text.size())
    {
    }

    // Only white space is left.
    void finish()
    {
        space();
        if (m_p != m_end)
            decline();
    }
    // The next character after white space. Inline, as the calls below: they run for every
    // token of a long record.
    char peek()
    {
        space();
        if (m_p == m_end)
            decline();
        return static_cast<char>(*m_p);
    }
    bool consumeIf(char c)
    {
        if (peek() != c)
            return false;
        ++m_p;
        return true;
    }
    void expect(char c)
    {
        if (!consumeIf(c))
            decline();
    }

    // Calls `onMember(key)` for each member; it must read the value. The key view is valid only
    // until the value is read.
    template <typename F> void object(F&& onMember)
    {
        expect('{');
        const Nested nested(*this);
        if (consumeIf('}'))
            return;
        do {
            if (peek() != '"')
                decline();
            const std::string_view key = rawString();
            expect(':');
            onMember(key);
        } while (consumeIf(','));
        expect('}');
    }

    template <typename F> void array(F&& onElement)
    {
        expect('[');
        const Nested nested(*this);
        if (consumeIf(']'))
            return;
        do {
            onElement();
        } while (consumeIf(','));
        expect(']');
    }

    // True (and consumed) when the next value is null.
    bool null()
    {
        if (peek() != 'n')
            return false;
        literal("null");
        return true;
    }
    bool boolean()
    {
        if (peek() == 't') {
            literal("true");
            return true;
        }
        if (peek() == 'f') {
            literal("false");
            return false;
        }
        decline();
    }
    // Decoded text as the generic coder gives it: NFC, which ASCII already is.
    std::string text()
    {
        if (peek() != '"')
            decline();
        const std::string_view raw = rawString();
        if (m_rawIsAscii)
            return std::string(raw);
        return normalizedText(raw);
    }
    // Unescaped bytes without normalising, as enumeration values are compared.
    template <StringEnum E> E enumeration()
    {
        if (peek() != '"')
            decline();
        if (auto value = fromRawValue<E>(rawString()))
            return *value;
        decline();
    }
    // An integer as the generic coder takes it: an integer token within 64 bits, or a number
    // token that is a whole number within range (5.0, 1e2).
    std::int64_t integer();
    // A double as the generic coder reads it: an integer token within 64 bits is converted from
    // the integer (so "-0" reads as 0.0), any other token is the correctly rounded double.
    double real();
    // Skips one value of any kind, checking its grammar; returns its text. Iterative, so deep
    // nesting cannot exhaust the stack.
    std::string_view skip();

    [[noreturn]] static void decline() { throw Declined {}; }

private:
    // One level of arrays and objects entered; past `maxJSONNesting` the scan declines, so the
    // direct read accepts only what the generic reader (which refuses deeper documents) does.
    struct Nested {
        explicit Nested(JSONScanner& scanner)
            : m_scanner(scanner)
        {
            if (++m_scanner.m_depth > maxJSONNesting)
                decline();
        }
        ~Nested() { --m_scanner.m_depth; }
        Nested(const Nested&) = delete;
        Nested& operator=(const Nested&) = delete;
        JSONScanner& m_scanner;
    };

    struct Number {
        const char* begin;
        const char* end;
        bool integral;
    };

    void space() noexcept
    {
        while (m_p != m_end && (*m_p == ' ' || *m_p == '\n' || *m_p == '\r' || *m_p == '\t'))
            ++m_p;
    }
    void memberKey();
    void literal(std::string_view word)
    {
        if (static_cast<std::size_t>(m_end - m_p) < word.size()
            || std::string_view(reinterpret_cast<const char*>(m_p), word.size()) != word)
            decline();
        m_p += word.size();
    }
    Number number();
    static double parseDouble(const Number& token);
    char32_t hexQuad();
    std::string_view rawString();
    std::string_view escapedString(const unsigned char* start, bool ascii);

    const unsigned char* m_p;
    const unsigned char* m_end;
    std::string m_buffer;
    bool m_rawIsAscii = true;
    // How many arrays and objects enclose the current value.
    std::size_t m_depth = 0;
};

// `read` over the whole of `text` with a scanner, or nothing when the scanner declines the text
// or finds it malformed: the caller then asks the generic reader, which gives the authoritative
// answer (its error, or the value of a form the scanner leaves to it).
template <typename Read>
[[nodiscard]] auto scanWhole(std::string_view text, Read read)
    -> std::optional<decltype(read(std::declval<JSONScanner&>()))>
{
    try {
        JSONScanner scanner(text);
        auto value = read(scanner);
        scanner.finish();
        return value;
    } catch (const JSONScanner::Declined&) {
    } catch (const JSONError&) {
    }
    return std::nullopt;
}

} // namespace norvail
