#pragma once

#include "core/json/json_coding.h"
#include "core/json/json_text.h"

#include <algorithm>
#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

// Records whose keys are spelled once. A record lists its members in one field table; the table
// drives its generic coder (to and from the JSON tree) and its direct writer and reader (to and
// from JSON text), which give the same bytes, records and errors.
//
// A record joins by specialising `JSONFields<Record>` with
//     static constexpr auto fields = std::tuple { jsonField("id", &Record::id), … };
// in the order the generic reader checks its members (which decides which error a document with
// several faults reports). A `std::optional` member is optional: absent or null reads as absent,
// absent is left out; a member listed with `jsonFieldOr` reads as its fallback when absent or
// null and is always written; every other member is required.
namespace norvail {

template <typename Record, typename Member, bool defaulted = false> struct JSONField {
    std::string_view key;
    Member Record::*member;
    // What an absent or null member reads as; only for a `defaulted` one.
    Member (*fallback)() = nullptr;
};

template <typename Record, typename Member>
[[nodiscard]] constexpr JSONField<Record, Member> jsonField(
    std::string_view key, Member Record::*member) noexcept
{
    return { key, member };
}

namespace detail {
template <typename Member> [[nodiscard]] Member defaultValue()
{
    return Member {};
}
} // namespace detail

// A member that reads as `fallback()` when absent or null (the member type's default value
// unless given) and is always written.
template <typename Record, typename Member>
[[nodiscard]] constexpr JSONField<Record, Member, true> jsonFieldOr(std::string_view key,
    Member Record::*member, Member (*fallback)() = &detail::defaultValue<Member>) noexcept
{
    return { key, member, fallback };
}

template <typename Record> struct JSONFields;

template <typename Record>
concept FieldRecord = requires
{
    JSONFields<Record>::fields;
};

namespace detail {

template <typename T> struct IsOptional : std::false_type {
};
template <typename T> struct IsOptional<std::optional<T>> : std::true_type {
};

template <typename T> struct IsSet : std::false_type {
};
template <typename T> struct IsSet<std::set<T>> : std::true_type {
};

// A list the direct path reads as a vector of its elements and builds from it: a vector, or a
// list type that stands for one (any range of `value_type` constructible from a vector).
template <typename T>
concept VectorLike = !std::same_as<T, std::string> && requires(const T& values)
{
    typename T::value_type;
    values.begin();
    values.end();
}
&&std::constructible_from<T, std::vector<typename T::value_type>> && !requires
{
    typename T::mapped_type;
};

// A value read from one token: text, a boolean, a number or an enumeration, or an optional one.
template <typename T>
concept PlainValue = std::same_as<T, std::string> || std::same_as<T, bool> || std::same_as<T,
    std::int64_t> || std::same_as<T, double> || StringEnum<T>;
template <typename T> constexpr bool isPlainMember = PlainValue<T>;
template <typename T> constexpr bool isPlainMember<std::optional<T>> = PlainValue<T>;

// The character a member's JSON value starts with when its kind is known from its type alone:
// '[' for a list or set, '{' for a record with a field table or a map; 0 when only its coder
// knows. An optional member may also be null.
template <typename T> constexpr char openingOf()
{
    if constexpr (VectorLike<T> || IsSet<T>::value)
        return '[';
    else if constexpr (FieldRecord<T> || requires { typename T::mapped_type; })
        return '{';
    else
        return 0;
}

template <typename Field> struct FieldTraits;
template <typename Record, typename Member, bool defaulted>
struct FieldTraits<JSONField<Record, Member, defaulted>> {
    using Type = Member;
    static constexpr bool optional = IsOptional<Member>::value;
    static_assert(!(optional && defaulted), "an optional member reads as absent");
    // Absent or null reads as the field's fallback.
    static constexpr bool withFallback = defaulted;
    // The member's type, or the one it holds when optional.
    using Value = typename std::conditional_t<optional, Member, std::optional<Member>>::value_type;
};

template <typename Record>
constexpr std::size_t fieldCount
    = std::tuple_size_v<std::remove_cvref_t<decltype(JSONFields<Record>::fields)>>;

// The table's positions in byte order of their keys, the order the writer gives members in.
template <typename Record> constexpr auto keyOrder()
{
    constexpr auto& fields = JSONFields<Record>::fields;
    std::array<std::string_view, fieldCount<Record>> keys {};
    [&]<std::size_t... I>(std::index_sequence<I...>)
    {
        ((keys[I] = std::get<I>(fields).key), ...);
    }
    (std::make_index_sequence<fieldCount<Record>>());
    std::array<std::size_t, fieldCount<Record>> order {};
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::sort(order.begin(), order.end(),
        [&](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
    return order;
}

template <typename Record, std::size_t I>
using FieldTraitsAt
    = FieldTraits<std::remove_cvref_t<decltype(std::get<I>(JSONFields<Record>::fields))>>;

// One bit per required member, at its position in the table.
template <typename Record> constexpr std::uint64_t requiredMask()
{
    static_assert(fieldCount<Record> <= 64, "one bit per member");
    std::uint64_t mask = 0;
    [&]<std::size_t... I>(std::index_sequence<I...>)
    {
        ((mask |= FieldTraitsAt<Record, I>::optional || FieldTraitsAt<Record, I>::withFallback
                 ? 0
                 : std::uint64_t { 1 } << I),
            ...);
    }
    (std::make_index_sequence<fieldCount<Record>>());
    return mask;
}

// One bit per member with a fallback, at its position in the table.
template <typename Record> constexpr std::uint64_t fallbackMask()
{
    std::uint64_t mask = 0;
    [&]<std::size_t... I>(std::index_sequence<I...>)
    {
        ((mask |= FieldTraitsAt<Record, I>::withFallback ? std::uint64_t { 1 } << I : 0), ...);
    }
    (std::make_index_sequence<fieldCount<Record>>());
    return mask;
}

} // namespace detail

// The generic coder of a record with a field table.
template <FieldRecord Record> [[nodiscard]] Record decodeFields(const Json& value)
{
    Record record;
    std::apply(
        [&](const auto&... entry) {
            (
                [&] {
                    using Traits = detail::FieldTraits<std::remove_cvref_t<decltype(entry)>>;
                    using Member = typename Traits::Type;
                    if constexpr (Traits::optional) {
                        record.*entry.member
                            = optionalField<typename Member::value_type>(value, entry.key);
                    } else if constexpr (Traits::withFallback) {
                        auto read = optionalField<Member>(value, entry.key);
                        record.*entry.member = read ? std::move(*read) : entry.fallback();
                    } else {
                        record.*entry.member = field<Member>(value, entry.key);
                    }
                }(),
                ...);
        },
        JSONFields<Record>::fields);
    return record;
}

template <FieldRecord Record> [[nodiscard]] Json encodeFields(const Record& record)
{
    Json out = Json::object();
    std::apply([&](const auto&... entry) { (put(out, entry.key, record.*entry.member), ...); },
        JSONFields<Record>::fields);
    return out;
}

template <typename T> void writeJSONValue(JSONWriter& writer, const T& value);

// The direct writer of a record with a field table: members in byte order of their keys.
template <FieldRecord Record> void writeFields(JSONWriter& writer, const Record& record)
{
    static constexpr auto order = detail::keyOrder<Record>();
    JSONWriter::Object object(writer);
    [&]<std::size_t... I>(std::index_sequence<I...>)
    {
        (
            [&] {
                const auto& entry = std::get<order[I]>(JSONFields<Record>::fields);
                const auto& value = record.*entry.member;
                using Member = std::remove_cvref_t<decltype(value)>;
                if constexpr (detail::IsOptional<Member>::value) {
                    if (value)
                        writeJSONValue(object.key(entry.key), *value);
                } else {
                    writeJSONValue(object.key(entry.key), value);
                }
            }(),
            ...);
    }
    (std::make_index_sequence<detail::fieldCount<Record>>());
    object.end();
}

// Any value in the exact form of `writeJSON(JSONCoder<T>::encode(value))`: records with a field
// table, lists and plain values directly, anything else through its generic coder.
template <typename T> void writeJSONValue(JSONWriter& writer, const T& value)
{
    if constexpr (std::same_as<T, std::string>)
        writer.string(value);
    else if constexpr (std::same_as<T, bool>)
        writer.boolean(value);
    else if constexpr (std::same_as<T, std::int64_t>)
        writer.integer(value);
    else if constexpr (std::same_as<T, double>)
        writer.number(value);
    else if constexpr (StringEnum<T>)
        writer.enumeration(value);
    else if constexpr (FieldRecord<T>)
        writeFields(writer, value);
    else if constexpr (detail::VectorLike<T> || detail::IsSet<T>::value)
        writer.list(value, [&](const auto& element) { writeJSONValue(writer, element); });
    else
        writer.raw(writeJSON(JSONCoder<T>::encode(value)));
}

template <typename T> [[nodiscard]] T readJSONValue(JSONScanner& scanner);

namespace detail {

// Reads a record's members through its field table; with `plainOnly`, members that are not plain
// are checked and skipped instead of read (see `readPlainFields`).
template <FieldRecord Record, bool plainOnly>
[[nodiscard]] Record readTableFields(JSONScanner& scanner)
{
    Record record;
    std::uint64_t seen = 0;
    scanner.object([&](std::string_view key) {
        const bool known = [&]<std::size_t... I>(std::index_sequence<I...>)
        {
            return ([&] {
                const auto& entry = std::get<I>(JSONFields<Record>::fields);
                if (entry.key != key)
                    return false;
                using Traits = FieldTraitsAt<Record, I>;
                using Member = typename Traits::Type;
                if constexpr (!plainOnly || isPlainMember<Member>) {
                    if constexpr (Traits::withFallback) {
                        if (scanner.null())
                            record.*entry.member = entry.fallback();
                        else
                            record.*entry.member = readJSONValue<Member>(scanner);
                    } else {
                        record.*entry.member = readJSONValue<Member>(scanner);
                    }
                } else {
                    constexpr char opening = openingOf<typename Traits::Value>();
                    const char first = scanner.skip().front();
                    if (opening != 0 && first != opening
                        && !((Traits::optional || Traits::withFallback) && first == 'n'))
                        JSONScanner::decline();
                }
                seen |= std::uint64_t { 1 } << I;
                return true;
            }() || ...);
        }
        (std::make_index_sequence<fieldCount<Record>>());
        if (!known)
            (void)scanner.skip();
    });
    constexpr std::uint64_t required = requiredMask<Record>();
    if ((seen & required) != required)
        JSONScanner::decline();
    if constexpr (fallbackMask<Record>() != 0) {
        [&]<std::size_t... I>(std::index_sequence<I...>)
        {
            (
                [&] {
                    if constexpr (FieldTraitsAt<Record, I>::withFallback) {
                        if ((seen & std::uint64_t { 1 } << I) == 0) {
                            const auto& entry = std::get<I>(JSONFields<Record>::fields);
                            record.*entry.member = entry.fallback();
                        }
                    }
                }(),
                ...);
        }
        (std::make_index_sequence<fieldCount<Record>>());
    }
    return record;
}

} // namespace detail

// The direct reader of a record with a field table. It declines a document with a required
// member missing, so that the generic reader reports it.
template <FieldRecord Record> [[nodiscard]] Record readFields(JSONScanner& scanner)
{
    return detail::readTableFields<Record, false>(scanner);
}

// The plain members of a record (text, booleans, numbers, enumerations, optional or not) read
// as `readFields` reads them, and every other member checked to be well-formed JSON and skipped
// without building its value; those are left as a default `Record` has them. Declines what
// `readFields` declines at this level: a plain member it cannot read, a required member missing.
// Of a list or nested record only its kind is checked, where its type tells it ('[' or '{'): one
// that is well-formed JSON of that kind but not a valid value is not noticed. For a reader that
// needs a few plain members of a large record.
template <FieldRecord Record> [[nodiscard]] Record readPlainFields(JSONScanner& scanner)
{
    return detail::readTableFields<Record, true>(scanner);
}

// Any value as `JSONCoder<T>::decode(parseJSON(text))` reads it, or `Declined`.
template <typename T> T readJSONValue(JSONScanner& scanner)
{
    if constexpr (std::same_as<T, std::string>) {
        return scanner.text();
    } else if constexpr (std::same_as<T, bool>) {
        return scanner.boolean();
    } else if constexpr (std::same_as<T, std::int64_t>) {
        return scanner.integer();
    } else if constexpr (std::same_as<T, double>) {
        return scanner.real();
    } else if constexpr (StringEnum<T>) {
        return scanner.enumeration<T>();
    } else if constexpr (detail::IsOptional<T>::value) {
        if (scanner.null())
            return std::nullopt;
        return readJSONValue<typename T::value_type>(scanner);
    } else if constexpr (FieldRecord<T>) {
        return readFields<T>(scanner);
    } else if constexpr (detail::IsSet<T>::value) {
        T values;
        scanner.array([&] { values.insert(readJSONValue<typename T::value_type>(scanner)); });
        return values;
    } else if constexpr (detail::VectorLike<T>) {
        std::vector<typename T::value_type> values;
        scanner.array([&] { values.push_back(readJSONValue<typename T::value_type>(scanner)); });
        if constexpr (std::same_as<T, std::vector<typename T::value_type>>)
            return values;
        else
            return T(std::move(values));
    } else {
        // A part left to its generic coder: its rules stay in one place.
        return JSONCoder<T>::decode(parseJSON(scanner.skip()));
    }
}

} // namespace norvail
