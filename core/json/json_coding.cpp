/*
 * Decodes JSON values into strings, booleans and numbers with typed errors, writes JSON trees
 * through JSONWriter, and parses text behind a nesting-depth guard. JSONError carries a detail and
 * a path. under() prepends one path segment at a time, so an error thrown deep in a decode can be
 * wrapped by each enclosing level on its way out. writeJSON and writePrettyJSON both go through
 * writeTree, and parseJSON scans brackets with nestsDeeperThan before handing the text to the
 * library.
 */
#include "core/json/json_coding.h"

#include "core/json/json_text.h"

#include <fmt/format.h>

#include <array>
#include <charconv>

namespace norvail {

JSONError::JSONError(std::string detail, std::string path)
    : m_detail(std::move(detail))
    , m_path(std::move(path))
    , m_message(m_path.empty() ? m_detail : m_path + ": " + m_detail)
{
}

JSONError JSONError::under(std::string_view segment) const
{
    // Example: path "name" under "owner" becomes "owner.name"; path "[2]" under "items" becomes
    // "items[2]" with no dot; an empty path becomes just the segment.
    const bool joinsDirectly = m_path.empty() || m_path.starts_with('[');
    return JSONError(m_detail, std::string(segment) + (joinsDirectly ? "" : ".") + m_path);
}

namespace detail {

void fail(std::string_view message)
{
    throw JSONError(std::string(message));
}

static std::string_view typeName(const Json& value)
{
    // Every numeric kind reports as "number", the single word the number decoders expect.
    switch (value.type()) {
    case Json::value_t::null:
        return "null";
    case Json::value_t::object:
        return "object";
    case Json::value_t::array:
        return "array";
    case Json::value_t::string:
        return "string";
    case Json::value_t::boolean:
        return "boolean";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float:
        return "number";
    case Json::value_t::binary:
    case Json::value_t::discarded:
        return "other";
    }
    return "other";
}

void typeMismatch(std::string_view expected, const Json& value)
{
    throw JSONError(fmt::format("expected {}, found {}", expected, typeName(value)));
}

const Json* member(const Json& object, std::string_view key)
{
    const auto it = object.find(key);
    // Returns a pointer into `object`, valid only while `object` is unchanged; nullptr means the
    // key is absent.
    return it == object.end() ? nullptr : &*it;
}

void requireObject(const Json& value)
{
    if (!value.is_object())
        typeMismatch("object", value);
}

void requireArray(const Json& value)
{
    if (!value.is_array())
        typeMismatch("array", value);
}

} // namespace detail

std::string JSONCoder<std::string>::decode(const Json& value)
{
    if (!value.is_string())
        detail::typeMismatch("string", value);
    // Decoded strings come back in normalizedText's form, not byte for byte as read.
    return normalizedText(value.get_ref<const std::string&>());
}

bool JSONCoder<bool>::decode(const Json& value)
{
    if (!value.is_boolean())
        detail::typeMismatch("boolean", value);
    return value.get<bool>();
}

std::int64_t JSONCoder<std::int64_t>::decode(const Json& value)
{
    // is_number_integer also holds for unsigned values, so those are split off and range-checked:
    // 9223372036854775807 passes and 9223372036854775808 fails.
    if (value.is_number_integer() && !value.is_number_unsigned())
        return value.get<std::int64_t>();
    if (value.is_number_unsigned()) {
        const auto unsignedValue = value.get<std::uint64_t>();
        if (unsignedValue > static_cast<std::uint64_t>(INT64_MAX))
            detail::fail("integer out of range");
        return static_cast<std::int64_t>(unsignedValue);
    }
    if (value.is_number_float()) {
        // Floats pass only when whole and in range: 3.0 gives 3, while 3.5, NaN and the infinities
        // fail.
        const double number = value.get<double>();
        // 2^63 is exactly representable; anything at or past it does not fit.
        if (std::isfinite(number) && std::trunc(number) == number
            && number >= -9223372036854775808.0 && number < 9223372036854775808.0)
            return static_cast<std::int64_t>(number);
        detail::fail("expected an integer");
    }
    detail::typeMismatch("integer", value);
}

int JSONCoder<int>::decode(const Json& value)
{
    // Reuses the 64-bit rules, then narrows: 3000000000 decodes as an int64 but fails here as out
    // of range.
    const std::int64_t wide = JSONCoder<std::int64_t>::decode(value);
    if (wide < INT32_MIN || wide > INT32_MAX)
        detail::fail("integer out of range");
    return static_cast<int>(wide);
}

double JSONCoder<double>::decode(const Json& value)
{
    if (!value.is_number())
        detail::typeMismatch("number", value);
    // Any number kind is accepted, so the integer 5 decodes as 5.0.
    return value.get<double>();
}

Json JSONCoder<double>::encode(double value)
{
    // JSON has no literal for NaN or infinity, so such values are refused rather than written.
    if (!std::isfinite(value))
        throw JSONError("cannot write a number that is not finite");
    return value;
}

// The tree in the direct writer's form, so that both paths give the same bytes: compact when
// `indent` is negative, else members and elements on lines of their own, indented by `indent`
// spaces a level, as the JSON library lays them out.
static void writeTree(JSONWriter& writer, const Json& value, int indent, int depth)
{
    // Indentation is `indent` times the level. With indent 2, {"a":[1]} becomes the lines `{`, `
    // "a": [`, `    1`, `  ]`, `}`.
    const auto newline = [&](int level) {
        if (indent < 0)
            return;
        writer.raw("\n");
        writer.raw(std::string(static_cast<std::size_t>(indent * level), ' '));
    };
    switch (value.type()) {
    case Json::value_t::null:
        writer.null();
        return;
    case Json::value_t::boolean:
        writer.boolean(value.get<bool>());
        return;
    case Json::value_t::number_integer:
        writer.integer(value.get<std::int64_t>());
        return;
    case Json::value_t::number_unsigned: {
        // The largest uint64 has 20 digits, so 24 characters always suffice for to_chars.
        std::array<char, 24> digits {};
        const auto end = std::to_chars(
            digits.data(), digits.data() + digits.size(), value.get<std::uint64_t>())
                             .ptr;
        writer.raw(std::string_view(digits.data(), static_cast<std::size_t>(end - digits.data())));
        return;
    }
    case Json::value_t::number_float:
        writer.number(value.get<double>());
        return;
    case Json::value_t::string:
        writer.string(value.get_ref<const std::string&>());
        return;
    case Json::value_t::object: {
        // Empty containers stay on one line in both modes.
        if (value.empty()) {
            writer.raw("{}");
            return;
        }
        writer.raw("{");
        bool first = true;
        // Members are written in the tree's iteration order. A comma goes before every member
        // except the first, followed by the line break and indent.
        for (const auto& [key, member] : value.items()) {
            if (!first)
                writer.raw(",");
            first = false;
            newline(depth + 1);
            writer.string(key);
            writer.raw(indent < 0 ? ":" : ": ");
            writeTree(writer, member, indent, depth + 1);
        }
        newline(depth);
        writer.raw("}");
        return;
    }
    case Json::value_t::array: {
        if (value.empty()) {
            writer.raw("[]");
            return;
        }
        writer.raw("[");
        bool first = true;
        for (const Json& element : value) {
            if (!first)
                writer.raw(",");
            first = false;
            newline(depth + 1);
            writeTree(writer, element, indent, depth + 1);
        }
        newline(depth);
        writer.raw("]");
        return;
    }
    case Json::value_t::binary:
    case Json::value_t::discarded:
        break;
    }
    // Binary and discarded values fall out of the switch to this throw.
    throw JSONError("cannot write a value that is not JSON");
}

static std::string writeIndented(const Json& value, int indent)
{
    std::string out;
    JSONWriter writer(out);
    writeTree(writer, value, indent, 0);
    writer.finish();
    return out;
}

std::string writeJSON(const Json& value)
{
    return writeIndented(value, -1);
}

std::string writePrettyJSON(const Json& value)
{
    return writeIndented(value, 2);
}

bool nestsDeeperThan(std::string_view text, std::size_t limit) noexcept
{
    // Tracks only bracket depth and does not validate the text; the full parse comes after.
    std::size_t depth = 0;
    std::size_t at = 0;
    while (true) {
        at = text.find_first_of("\"{}[]", at);
        if (at == std::string_view::npos)
            return false;
        switch (text[at]) {
        case '"':
            // Brackets inside a string do not count; skip to its closing quote.
            for (++at;; at += 2) {
                at = text.find_first_of("\"\\", at);
                if (at == std::string_view::npos)
                    return false;
                if (text[at] == '"')
                    break;
            }
            break;
        case '{':
        case '[':
            if (++depth > limit)
                return true;
            break;
        // A closer at depth zero is ignored rather than letting depth wrap. Example with limit 2:
        // [[[1]]] reaches depth 3 and returns true, while brackets inside a string add nothing.
        default:
            if (depth > 0)
                --depth;
            break;
        }
        ++at;
    }
}

Json parseJSON(std::string_view text, std::size_t maxNesting)
{
    // Over-deep input is rejected here, before the library parses it.
    if (nestsDeeperThan(text, maxNesting))
        throw JSONError(fmt::format("JSON nested deeper than {} levels", maxNesting));
    try {
        // The library is asked to throw on bad input and to treat comments as errors.
        return Json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/true,
            /*ignore_comments=*/false);
    } catch (const Json::parse_error& error) {
        // The library's own message quotes the input; ours never carries document text.
        throw JSONError(fmt::format("malformed JSON at byte {}", error.byte));
    } catch (const Json::exception&) {
        throw JSONError("malformed JSON");
    }
}

} // namespace norvail
