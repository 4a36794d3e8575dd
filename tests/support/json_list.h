#pragma once

#include "core/json/json_coding.h"

#include <initializer_list>
#include <utility>

namespace norvail::test {

// A JSON array that a test writes as a braced list, `{ refTo("l-1", "400 invoices") }`, or passes
// whole. A Json parameter would not do: a braced list holding one JSON value makes an array of it
// under g++ but a copy of the value under clang, so the same test would send a different answer.
struct JsonList {
    JsonList(std::initializer_list<Json> values)
        : json(Json::array())
    {
        for (const Json& value : values)
            json.push_back(value);
    }
    JsonList(Json whole)
        : json(std::move(whole))
    {
    }

    Json json;
};

} // namespace norvail::test
