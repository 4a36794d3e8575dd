#include "core/provider/usage_ledger_json.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <exception>
#include <iterator>

namespace norvail {

static std::optional<std::int64_t> tokenCount(const Json& value, std::string_view key)
{
    const auto count = optionalField<std::int64_t>(value, key);
    if (count && *count < 0)
        throw JSONError("token count is negative", std::string(key));
    return count;
}

UsageCharge JSONCoder<UsageCharge>::decode(const Json& value)
{
    UsageCharge charge {
        .id = field<std::string>(value, "id"),
        .sessionID = field<std::string>(value, "sessionID"),
        .day = field<std::string>(value, "day"),
        .cost = field<double>(value, "cost"),
        .estimated = field<bool>(value, "estimated"),
        .inputTokens = tokenCount(value, "inputTokens"),
        .outputTokens = tokenCount(value, "outputTokens"),
        .providerID = optionalField<std::string>(value, "providerID"),
        .modelID = optionalField<std::string>(value, "modelID"),
    };
    if (!std::isfinite(charge.cost) || charge.cost < 0)
        throw JSONError("cost is negative or not finite", "cost");
    return charge;
}

Json JSONCoder<UsageCharge>::encode(const UsageCharge& charge)
{
    Json out = Json::object();
    put(out, "id", charge.id);
    put(out, "sessionID", charge.sessionID);
    put(out, "day", charge.day);
    put(out, "cost", charge.cost);
    put(out, "estimated", charge.estimated);
    put(out, "inputTokens", charge.inputTokens);
    put(out, "outputTokens", charge.outputTokens);
    put(out, "providerID", charge.providerID);
    put(out, "modelID", charge.modelID);
    return out;
}

UsageLedger JSONCoder<UsageLedger>::decode(const Json& value)
{
    return UsageLedger(field<std::vector<UsageCharge>>(value, "charges"));
}

Json JSONCoder<UsageLedger>::encode(const UsageLedger& ledger)
{
    Json out = Json::object();
    put(out, "charges", ledger.charges());
    return out;
}

static bool isValidUTF8(std::string_view text) noexcept
{
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        if (lead < 0x80) {
            ++i;
            continue;
        }
        std::size_t length = 0;
        char32_t codePoint = 0;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            codePoint = lead & 0x1Fu;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            codePoint = lead & 0x0Fu;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            codePoint = lead & 0x07u;
        } else {
            return false;
        }
        if (i + length > text.size())
            return false;
        for (std::size_t j = 1; j < length; ++j) {
            const auto next = static_cast<unsigned char>(text[i + j]);
            if ((next & 0xC0u) != 0x80u)
                return false;
            codePoint = (codePoint << 6) | (next & 0x3Fu);
        }
        const bool overlong
            = (length == 3 && codePoint < 0x800) || (length == 4 && codePoint < 0x10000);
        if (overlong || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF))
            return false;
        i += length;
    }
    return true;
}

// Bytes written as they are: printable ASCII other than the quote, the backslash and "/".
static constexpr std::array<bool, 256> plainBytes = [] {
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
        return ((word - ones * limit) & ~word & highs) != 0;
    };
    const auto hasByte = [&](std::uint64_t word, std::uint64_t byte) {
        return hasByteBelow(word ^ (ones * byte), 1);
    };
    std::size_t at = from;
    while (at + 8 <= text.size()) {
        std::uint64_t word = 0;
        std::memcpy(&word, text.data() + at, 8);
        if ((word & highs) != 0 || hasByteBelow(word, 0x20) || hasByte(word, '"')
            || hasByte(word, '\\') || hasByte(word, '/'))
            return at;
        at += 8;
    }
    return at;
}

// The most bytes one charge can take: its keys and punctuation, three numbers of at most 24
// characters each, and every text byte escaped to six ("\u001f").
static std::size_t worstCaseBytes(const UsageCharge& charge) noexcept
{
    const std::size_t texts = charge.id.size() + charge.sessionID.size() + charge.day.size()
        + (charge.providerID ? charge.providerID->size() : 0)
        + (charge.modelID ? charge.modelID->size() : 0);
    return 160 + 3 * 24 + 6 * texts + 5 * 2;
}

namespace {

// Writes into memory sized for the worst case up front, so no write checks for room.
class TextWriter {
public:
    explicit TextWriter(char* at) noexcept
        : m_at(at)
    {
    }
    [[nodiscard]] char* position() const noexcept { return m_at; }

    void literal(std::string_view text) noexcept
    {
        std::memcpy(m_at, text.data(), text.size());
        m_at += text.size();
    }

    void integer(std::int64_t value) noexcept { m_at = std::to_chars(m_at, m_at + 24, value).ptr; }

    // `value` laid out as the JSON tree's writer does: fixed notation from 1e-4 up to 1e15 (".0"
    // after whole numbers), otherwise "d.ddde±XX". The digits are the shortest that read back
    // exactly.
    void cost(double value)
    {
        if (!std::isfinite(value))
            throw JSONError("cannot write a number that is not finite");
        if (std::signbit(value)) {
            *m_at++ = '-';
            value = -value;
        }
        if (value == 0) {
            literal("0.0");
            return;
        }
        // "d.ddddde-XXX": the significant digits and the exponent of the first one.
        char scientific[32];
        const char* end = std::to_chars(
            std::begin(scientific), std::end(scientific), value, std::chars_format::scientific)
                              .ptr;
        const auto e = static_cast<std::size_t>(
            std::find(static_cast<const char*>(scientific), end, 'e') - scientific);
        char digitBuffer[24];
        std::size_t k = 0;
        digitBuffer[k++] = scientific[0];
        for (std::size_t i = 2; i < e; ++i)
            digitBuffer[k++] = scientific[i];
        const std::string_view digits(digitBuffer, k);
        int exponent = 0;
        // The exponent always carries its sign: "e+05", "e-07".
        std::from_chars(scientific + e + 2, end, exponent);
        if (scientific[e + 1] == '-')
            exponent = -exponent;

        constexpr int minExponent = -4;
        constexpr int maxExponent = 15;
        const auto length = static_cast<int>(k);
        const int n = exponent + 1; // where the decimal point falls after the digits' start
        if (length <= n && n <= maxExponent) {
            literal(digits);
            repeat('0', n - length);
            literal(".0");
        } else if (0 < n && n <= maxExponent) {
            literal(digits.substr(0, static_cast<std::size_t>(n)));
            *m_at++ = '.';
            literal(digits.substr(static_cast<std::size_t>(n)));
        } else if (minExponent < n && n <= 0) {
            literal("0.");
            repeat('0', -n);
            literal(digits);
        } else {
            *m_at++ = digits[0];
            if (length > 1) {
                *m_at++ = '.';
                literal(digits.substr(1));
            }
            const int shown = n - 1;
            *m_at++ = 'e';
            *m_at++ = shown < 0 ? '-' : '+';
            const int magnitude = shown < 0 ? -shown : shown;
            if (magnitude < 10)
                *m_at++ = '0';
            integer(magnitude);
        }
    }

    // A JSON string as the tree's writer escapes it, with "/" written "\/".
    void string(std::string_view text)
    {
        *m_at++ = '"';
        std::size_t plainFrom = 0;
        bool checkedUTF8 = false;
        std::size_t i = 0;
        while (i < text.size()) {
            i = skipPlainBlocks(text, i);
            if (i == text.size())
                break;
            const char c = text[i];
            if (plainBytes[static_cast<unsigned char>(c)]) {
                ++i;
                continue;
            }
            if (static_cast<unsigned char>(c) >= 0x80) {
                if (!checkedUTF8 && !isValidUTF8(text))
                    throw JSONError("text is not UTF-8");
                checkedUTF8 = true;
                ++i;
                continue;
            }
            literal(text.substr(plainFrom, i - plainFrom));
            escape(c);
            plainFrom = ++i;
        }
        literal(text.substr(plainFrom));
        *m_at++ = '"';
    }

private:
    void repeat(char c, int count) noexcept
    {
        for (int i = 0; i < count; ++i)
            *m_at++ = c;
    }

    void escape(char c) noexcept
    {
        switch (c) {
        case '"':
            literal("\\\"");
            return;
        case '\\':
            literal("\\\\");
            return;
        case '/':
            literal("\\/");
            return;
        case '\b':
            literal("\\b");
            return;
        case '\f':
            literal("\\f");
            return;
        case '\n':
            literal("\\n");
            return;
        case '\r':
            literal("\\r");
            return;
        case '\t':
            literal("\\t");
            return;
        default:
            constexpr std::string_view hex = "0123456789abcdef";
            const auto byte = static_cast<unsigned char>(c);
            literal("\\u00");
            *m_at++ = hex[byte >> 4];
            *m_at++ = hex[byte & 0xFu];
        }
    }

    char* m_at;
};

} // namespace

static void writeCharge(TextWriter& out, const UsageCharge& charge)
{
    // Keys in byte order, as the tree keeps them.
    out.literal("{\"cost\":");
    out.cost(charge.cost);
    out.literal(",\"day\":");
    out.string(charge.day);
    out.literal(charge.estimated ? ",\"estimated\":true,\"id\":" : ",\"estimated\":false,\"id\":");
    out.string(charge.id);
    if (charge.inputTokens) {
        out.literal(",\"inputTokens\":");
        out.integer(*charge.inputTokens);
    }
    if (charge.modelID) {
        out.literal(",\"modelID\":");
        out.string(*charge.modelID);
    }
    if (charge.outputTokens) {
        out.literal(",\"outputTokens\":");
        out.integer(*charge.outputTokens);
    }
    if (charge.providerID) {
        out.literal(",\"providerID\":");
        out.string(*charge.providerID);
    }
    out.literal(",\"sessionID\":");
    out.string(charge.sessionID);
    out.literal("}");
}

// A typical charge takes some 240 bytes; reserving about that much keeps the text to one
// allocation without asking for the worst case of every charge at once.
static constexpr std::size_t typicalChargeBytes = 256;

template <> std::string encodeJSONText<UsageLedger>(const UsageLedger& ledger)
{
    std::string text;
    text.reserve(16 + ledger.charges().size() * typicalChargeBytes);
    text += "{\"charges\":[";
    std::exception_ptr failure;
    bool first = true;
    for (const UsageCharge& charge : ledger.charges()) {
        if (!first)
            text.push_back(',');
        first = false;
        const std::size_t start = text.size();
        // Room for the worst case of this charge; the writer only throws for a value that cannot
        // be written, and the partial charge is then dropped.
        text.resize_and_overwrite(
            start + worstCaseBytes(charge), [&](char* buffer, std::size_t) noexcept {
                TextWriter out(buffer + start);
                try {
                    writeCharge(out, charge);
                } catch (...) {
                    failure = std::current_exception();
                    return start;
                }
                return static_cast<std::size_t>(out.position() - buffer);
            });
        if (failure)
            std::rethrow_exception(failure);
    }
    text += "]}";
    return text;
}

} // namespace norvail
