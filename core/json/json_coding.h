#pragma once

#include "core/text/text.h"

#include <nlohmann/json.hpp>

#include <array>
#include <cmath>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Strict JSON coding shared by every stored format and request body.
//
// Reading: a missing required key, a value of the wrong JSON type (a string for a number, a
// number for a Boolean, 1.5 for an integer) or an enumeration value outside its table fails the
// whole document with `JSONError`; 5.0 is accepted for an integer; a missing or null optional
// reads as absent; unknown keys are ignored; every decoded string is normalised to NFC.
//
// Writing: absent optionals are omitted, enumerations are their raw values, NaN and infinities
// make the encoding fail, and "/" is escaped as "\/". Objects keep their keys sorted.
//
// A type joins by specialising `JSONCoder<T>` with `static T decode(const Json&)` and
// `static Json encode(const T&)`; enumerations only need a `rawValues(E)` table (see below).
namespace norvail {

using Json = nlohmann::json;

class JSONError final : public std::exception {
public:
    explicit JSONError(std::string detail, std::string path = {});
    const char* what() const noexcept override { return m_message.c_str(); }
    [[nodiscard]] const std::string& path() const noexcept { return m_path; }
    // The same error with `segment` prepended to its path ("sources[3].text: …").
    [[nodiscard]] JSONError under(std::string_view segment) const;

private:
    std::string m_detail;
    std::string m_path;
    std::string m_message;
};

template <typename T> struct JSONCoder;

// Enumerations: declare `constexpr auto rawValueTable(E)` returning an array of
// `std::pair<E, std::string_view>` (found by ADL) and the coder below handles them.
template <typename E>
concept StringEnum = std::is_enum_v<E> && requires(E e)
{
    rawValueTable(e);
};

template <StringEnum E> [[nodiscard]] constexpr std::string_view rawValue(E value) noexcept
{
    for (const auto& [candidate, raw] : rawValueTable(E {})) {
        if (candidate == value)
            return raw;
    }
    return {};
}

template <StringEnum E>
[[nodiscard]] constexpr std::optional<E> fromRawValue(std::string_view raw) noexcept
{
    for (const auto& [candidate, name] : rawValueTable(E {})) {
        if (name == raw)
            return candidate;
    }
    return std::nullopt;
}

// All cases of an enumeration, in declaration order.
template <StringEnum E> [[nodiscard]] constexpr auto allCases() noexcept
{
    constexpr auto table = rawValueTable(E {});
    std::array<E, table.size()> cases {};
    for (std::size_t i = 0; i < table.size(); ++i)
        cases[i] = table[i].first;
    return cases;
}

// The raw values of all cases, in declaration order, as a JSON array.
template <StringEnum E> [[nodiscard]] Json rawValuesJSON()
{
    Json values = Json::array();
    for (const E value : allCases<E>())
        values.push_back(std::string(rawValue(value)));
    return values;
}

namespace detail {
[[noreturn]] void fail(std::string_view message);
[[noreturn]] void typeMismatch(std::string_view expected, const Json& value);
const Json* member(const Json& object, std::string_view key);
void requireObject(const Json& value);
void requireArray(const Json& value);
} // namespace detail

template <> struct JSONCoder<std::string> {
    static std::string decode(const Json& value);
    static Json encode(const std::string& value) { return value; }
};

template <> struct JSONCoder<bool> {
    static bool decode(const Json& value);
    static Json encode(bool value) { return value; }
};

template <> struct JSONCoder<std::int64_t> {
    static std::int64_t decode(const Json& value);
    static Json encode(std::int64_t value) { return value; }
};

template <> struct JSONCoder<int> {
    static int decode(const Json& value);
    static Json encode(int value) { return value; }
};

template <> struct JSONCoder<double> {
    static double decode(const Json& value);
    static Json encode(double value); // refuses NaN and infinities
};

template <StringEnum E> struct JSONCoder<E> {
    static E decode(const Json& value)
    {
        if (!value.is_string())
            detail::typeMismatch("string", value);
        const auto& raw = value.get_ref<const std::string&>();
        if (auto decoded = fromRawValue<E>(raw))
            return *decoded;
        detail::fail("value outside its table");
    }
    static Json encode(E value) { return std::string(rawValue(value)); }
};

template <typename T> struct JSONCoder<std::vector<T>> {
    static std::vector<T> decode(const Json& value)
    {
        detail::requireArray(value);
        std::vector<T> out;
        out.reserve(value.size());
        std::size_t index = 0;
        for (const Json& element : value) {
            try {
                out.push_back(JSONCoder<T>::decode(element));
            } catch (const JSONError& error) {
                throw error.under("[" + std::to_string(index) + "]");
            }
            ++index;
        }
        return out;
    }
    static Json encode(const std::vector<T>& values)
    {
        Json out = Json::array();
        for (const T& value : values)
            out.push_back(JSONCoder<T>::encode(value));
        return out;
    }
};

// Sets are arrays in element order.
template <typename T> struct JSONCoder<std::set<T>> {
    static std::set<T> decode(const Json& value)
    {
        const std::vector<T> elements = JSONCoder<std::vector<T>>::decode(value);
        return std::set<T>(elements.begin(), elements.end());
    }
    static Json encode(const std::set<T>& values)
    {
        Json out = Json::array();
        for (const T& value : values)
            out.push_back(JSONCoder<T>::encode(value));
        return out;
    }
};

// Dictionaries with text keys are objects.
template <typename T> struct JSONCoder<std::map<std::string, T>> {
    static std::map<std::string, T> decode(const Json& value)
    {
        detail::requireObject(value);
        std::map<std::string, T> out;
        for (const auto& [key, element] : value.items()) {
            try {
                out.emplace(normalizedText(key), JSONCoder<T>::decode(element));
            } catch (const JSONError& error) {
                throw error.under(key);
            }
        }
        return out;
    }
    static Json encode(const std::map<std::string, T>& values)
    {
        Json out = Json::object();
        for (const auto& [key, value] : values)
            out[key] = JSONCoder<T>::encode(value);
        return out;
    }
};

template <typename T> [[nodiscard]] T decodeJSON(const Json& value)
{
    return JSONCoder<T>::decode(value);
}

template <typename T> [[nodiscard]] Json encodeJSON(const T& value)
{
    return JSONCoder<T>::encode(value);
}

// Reads a required key of an object.
template <typename T> [[nodiscard]] T field(const Json& object, std::string_view key)
{
    detail::requireObject(object);
    const Json* value = detail::member(object, key);
    if (value == nullptr)
        throw JSONError("missing required key", std::string(key));
    try {
        return JSONCoder<T>::decode(*value);
    } catch (const JSONError& error) {
        throw error.under(key);
    }
}

// Reads an optional key: absent when missing or null.
template <typename T>
[[nodiscard]] std::optional<T> optionalField(const Json& object, std::string_view key)
{
    detail::requireObject(object);
    const Json* value = detail::member(object, key);
    if (value == nullptr || value->is_null())
        return std::nullopt;
    try {
        return JSONCoder<T>::decode(*value);
    } catch (const JSONError& error) {
        throw error.under(key);
    }
}

// Reads an optional key, with `fallback` when missing or null.
template <typename T> [[nodiscard]] T fieldOr(const Json& object, std::string_view key, T fallback)
{
    if (auto value = optionalField<T>(object, key))
        return std::move(*value);
    return fallback;
}

template <typename T> void put(Json& object, std::string_view key, const T& value)
{
    object[std::string(key)] = JSONCoder<T>::encode(value);
}

template <typename T> void put(Json& object, std::string_view key, const std::optional<T>& value)
{
    if (value)
        object[std::string(key)] = JSONCoder<T>::encode(*value);
}

// Serialises `value` as compact JSON text with "/" escaped; throws `JSONError` when a
// number is NaN or infinite.
[[nodiscard]] std::string writeJSON(const Json& value);

// The same text pretty-printed: two-space indentation, one member or element per line.
[[nodiscard]] std::string writePrettyJSON(const Json& value);

// How deeply arrays and objects may nest in a document we read. Far deeper than any format of
// ours; it keeps a hostile document from exhausting the stack of every recursive walk that
// follows (decoding, writing, destruction).
inline constexpr std::size_t maxJSONNesting = 64;

// True when arrays and objects in `text` nest more than `limit` levels deep. Reads the text as
// JSON without checking it; malformed text is left to the parser.
[[nodiscard]] bool nestsDeeperThan(std::string_view text, std::size_t limit) noexcept;

// Parses JSON text strictly (no comments, no trailing data); throws `JSONError`, also for a
// document nested deeper than `maxNesting`.
[[nodiscard]] Json parseJSON(std::string_view text, std::size_t maxNesting = maxJSONNesting);

// Convenience: text straight to a value and back.
template <typename T> [[nodiscard]] T decodeJSONText(std::string_view text)
{
    return JSONCoder<T>::decode(parseJSON(text));
}

template <typename T> [[nodiscard]] std::string encodeJSONText(const T& value)
{
    return writeJSON(JSONCoder<T>::encode(value));
}

} // namespace norvail
