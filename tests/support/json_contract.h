#pragma once

#include "core/json/json_coding.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <set>
#include <string>
#include <string_view>

// Checks of the strict JSON contract of one record type against a complete sample document.
namespace norvail::test {

// The keys of a JSON object.
[[nodiscard]] inline std::set<std::string> keysOf(const Json& object)
{
    std::set<std::string> keys;
    for (const auto& item : object.items())
        keys.insert(item.key());
    return keys;
}

// Each key, when missing, null or of the wrong JSON type, fails the decoding.
template <typename T>
void expectRequiredKeys(const Json& complete, std::initializer_list<std::string_view> keys)
{
    for (const std::string_view key : keys) {
        SCOPED_TRACE(std::string(key));
        ASSERT_TRUE(complete.contains(key)) << "the sample lacks the key";
        Json missing = complete;
        missing.erase(std::string(key));
        EXPECT_THROW((void)decodeJSON<T>(missing), JSONError);
        Json null = complete;
        null[std::string(key)] = nullptr;
        EXPECT_THROW((void)decodeJSON<T>(null), JSONError);
        Json wrongType = complete;
        wrongType[std::string(key)]
            = complete.at(std::string(key)).is_object() ? Json(7) : Json::object();
        EXPECT_THROW((void)decodeJSON<T>(wrongType), JSONError);
    }
}

// Each key, when missing or null, reads as absent (the value encodes back without the key);
// a value of the wrong JSON type still fails.
template <typename T>
void expectOptionalKeys(const Json& complete, std::initializer_list<std::string_view> keys)
{
    for (const std::string_view key : keys) {
        SCOPED_TRACE(std::string(key));
        ASSERT_TRUE(complete.contains(key)) << "the sample lacks the key";
        Json missing = complete;
        missing.erase(std::string(key));
        const T decoded = decodeJSON<T>(missing);
        EXPECT_FALSE(encodeJSON(decoded).contains(key));
        Json null = complete;
        null[std::string(key)] = nullptr;
        EXPECT_EQ(decodeJSON<T>(null), decoded);
        Json wrongType = complete;
        wrongType[std::string(key)]
            = complete.at(std::string(key)).is_object() ? Json(7) : Json::object();
        EXPECT_THROW((void)decodeJSON<T>(wrongType), JSONError);
    }
}

// The document decodes, encodes back to itself and ignores a key it does not know.
template <typename T> void expectRoundTrip(const Json& complete)
{
    const T decoded = decodeJSON<T>(complete);
    EXPECT_EQ(encodeJSON(decoded), complete);
    Json extended = complete;
    extended["someFutureKey"] = Json::array({ 1, "two" });
    EXPECT_EQ(decodeJSON<T>(extended), decoded);
}

} // namespace norvail::test
