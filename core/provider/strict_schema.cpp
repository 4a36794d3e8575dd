/*
 * Rewrites a JSON answer schema into the strict structured-output form by recursing from the root
 * through properties and items. A two-flag dialect, chosen once per provider, decides how
 * nullability is spelled and whether array limits survive. Each node keeps only its type, enum,
 * properties, items and maxItems, so any other member is dropped.
 */
#include "core/provider/strict_schema.h"

#include "core/provider/provider_error.h"
#include "core/text/text.h"

#include <cassert>
#include <set>
#include <string>

namespace norvail {

namespace {

// Per-provider spelling choices passed unchanged through the whole recursion; Anthropic sets both
// flags, OpenAI neither.
struct Dialect {
    bool omitArrayLimits = false;
    bool nullableAsAnyOf = false;
};

} // namespace

// Names the node lists as required; an absent list, or one that is not all text, names none.
static std::set<std::string> requiredNames(const Json& node)
{
    const auto required = node.find("required");
    if (required == node.end() || !required->is_array())
        return {};
    std::set<std::string> names;
    for (const Json& name : *required) {
        // One non-string entry discards the whole list, so every property of the node then becomes
        // nullable.
        if (!name.is_string())
            return {};
        names.insert(name.get<std::string>());
    }
    return names;
}

static bool isObjectOfObjects(const Json& value)
{
    if (!value.is_object())
        return false;
    for (const auto& item : value.items()) {
        if (!item.value().is_object())
            return false;
    }
    return true;
}

static Json converted(const Json& node, bool optional, Dialect dialect)
{
    const auto type = node.find("type");
    if (type == node.end() || !type->is_string())
        throw ProviderError(ProviderError::Kind::invalidResponse);
    // Type names are lower-cased, so a contract's "STRING" is emitted as "string".
    const std::string typeName = lowercased(type->get_ref<const std::string&>());

    const auto nullableMember = node.find("nullable");
    // Being absent from the parent's required list makes a node nullable just as an explicit true
    // "nullable" does; a "nullable" that is not a Boolean is ignored.
    const bool nullable = optional
        || (nullableMember != node.end() && nullableMember->is_boolean()
            && nullableMember->get<bool>());
    const bool typePair = nullable && !dialect.nullableAsAnyOf;

    Json out = Json::object();
    out["type"] = typePair ? Json::array({ typeName, "null" }) : Json(typeName);

    if (const auto values = node.find("enum"); values != node.end() && values->is_array()) {
        Json copied = *values;
        // With a type pair, an enum such as ["a","b"] becomes ["a","b",null], so the null the type
        // admits also passes the enum.
        if (typePair)
            copied.push_back(nullptr);
        out["enum"] = std::move(copied);
    }

    if (const auto properties = node.find("properties");
        properties != node.end() && isObjectOfObjects(*properties)) {
        const std::set<std::string> required = requiredNames(node);
        Json convertedProperties = Json::object();
        Json allNames = Json::array();
        // The JSON object keeps its keys in ascending byte order, so this walk lists them so.
        for (const auto& item : properties->items()) {
            convertedProperties[item.key()]
                = converted(item.value(), !required.contains(item.key()), dialect);
            allNames.push_back(item.key());
        }
        out["properties"] = std::move(convertedProperties);
        // Every property name is required in the output; optionality is carried by nullability
        // instead.
        out["required"] = std::move(allNames);
        out["additionalProperties"] = false;
    }

    if (const auto items = node.find("items"); items != node.end() && items->is_object())
        out["items"] = converted(*items, /*optional=*/false, dialect);

    if (const auto maxItems = node.find("maxItems");
        maxItems != node.end() && !dialect.omitArrayLimits)
        out["maxItems"] = *maxItems;

    // For Anthropic a nullable {"type":"string"} becomes
    // {"anyOf":[{"type":"string"},{"type":"null"}]}.
    if (nullable && dialect.nullableAsAnyOf)
        return { { "anyOf", Json::array({ std::move(out), { { "type", "null" } } }) } };
    return out;
}

Json ProviderRequest::strictSchema(const Json& schema, AIProvider provider)
{
    assert(provider != AIProvider::gemini && "Gemini takes the contract's schema unconverted");
    const Dialect dialect = provider == AIProvider::anthropic
        ? Dialect { .omitArrayLimits = true, .nullableAsAnyOf = true }
        : Dialect { .omitArrayLimits = false, .nullableAsAnyOf = false };
    return converted(schema, /*optional=*/false, dialect);
}

} // namespace norvail
