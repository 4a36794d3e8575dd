#include "core/provider/strict_schema.h"

#include "core/provider/provider_error.h"
#include "tests/support/expect_error.h"

#include <gtest/gtest.h>

namespace norvail {
namespace {

// A contract schema with every construct the converter knows: a required and an optional
// property, a nullable enumeration, a nullable Boolean, a limited array and a member ("nullable"
// false, "description") that no provider receives.
const Json contractSchema = parseJSON(R"({
    "type": "OBJECT",
    "description": "dropped",
    "properties": {
        "pick": {"type": "STRING", "nullable": true, "enum": ["m1", "m2"]},
        "keep": {"type": "BOOLEAN", "nullable": true},
        "refs": {"type": "ARRAY", "maxItems": 4, "nullable": false,
                 "items": {"type": "OBJECT", "properties": {"id": {"type": "STRING"}}, "required": ["id"]}},
        "note": {"type": "STRING"}
    },
    "required": ["pick", "keep", "refs"]
})");

TEST(StrictSchema, OpenAIWritesNullableAsTypePairs)
{
    const Json expected = parseJSON(R"({
        "type": "object",
        "properties": {
            "keep": {"type": ["boolean", "null"]},
            "note": {"type": ["string", "null"]},
            "pick": {"type": ["string", "null"], "enum": ["m1", "m2", null]},
            "refs": {"type": "array", "maxItems": 4,
                     "items": {"type": "object", "properties": {"id": {"type": "string"}},
                               "required": ["id"], "additionalProperties": false}}
        },
        "required": ["keep", "note", "pick", "refs"],
        "additionalProperties": false
    })");
    EXPECT_EQ(ProviderRequest::strictSchema(contractSchema, AIProvider::openAI), expected);
}

TEST(StrictSchema, AnthropicWrapsNullableInAnyOfAndDropsArrayLimits)
{
    const Json expected = parseJSON(R"({
        "type": "object",
        "properties": {
            "keep": {"anyOf": [{"type": "boolean"}, {"type": "null"}]},
            "note": {"anyOf": [{"type": "string"}, {"type": "null"}]},
            "pick": {"anyOf": [{"type": "string", "enum": ["m1", "m2"]}, {"type": "null"}]},
            "refs": {"type": "array",
                     "items": {"type": "object", "properties": {"id": {"type": "string"}},
                               "required": ["id"], "additionalProperties": false}}
        },
        "required": ["keep", "note", "pick", "refs"],
        "additionalProperties": false
    })");
    EXPECT_EQ(ProviderRequest::strictSchema(contractSchema, AIProvider::anthropic), expected);
}

TEST(StrictSchema, UnreadableRequiredListMakesEveryPropertyNullable)
{
    const Json schema = parseJSON(
        R"({"type": "OBJECT", "properties": {"a": {"type": "INTEGER"}}, "required": [1]})");
    const Json converted = ProviderRequest::strictSchema(schema, AIProvider::openAI);
    EXPECT_EQ(converted.at("properties").at("a"), parseJSON(R"({"type": ["integer", "null"]})"));
    EXPECT_EQ(converted.at("required"), parseJSON(R"(["a"])"));
}

TEST(StrictSchema, RefusesANodeWithoutTextType)
{
    for (const char* schema : { R"({"properties": {}})", R"({"type": 3})",
             R"({"type": "OBJECT", "properties": {"a": {"type": ["STRING"]}}})",
             R"({"type": "ARRAY", "items": {"nullable": true}})" }) {
        SCOPED_TRACE(schema);
        for (const AIProvider provider : { AIProvider::openAI, AIProvider::anthropic }) {
            test::expectErrorKind<ProviderError>(
                [&] { return ProviderRequest::strictSchema(parseJSON(schema), provider); },
                ProviderError::Kind::invalidResponse);
        }
    }
}

} // namespace
} // namespace norvail
