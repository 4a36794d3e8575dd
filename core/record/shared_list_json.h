#pragma once

#include "core/json/json_coding.h"
#include "core/record/shared_list.h"

#include <vector>

namespace norvail {

// A shared list is written and read exactly as the vector it stands for: a JSON array.
template <typename T> struct JSONCoder<SharedList<T>> {
    static SharedList<T> decode(const Json& value)
    {
        return SharedList<T>(JSONCoder<std::vector<T>>::decode(value));
    }
    static Json encode(const SharedList<T>& values)
    {
        Json out = Json::array();
        for (const T& value : values)
            out.push_back(JSONCoder<T>::encode(value));
        return out;
    }
};

} // namespace norvail
