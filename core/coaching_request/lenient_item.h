#pragma once

#include "core/json/json_coding.h"

#include <optional>
#include <utility>

namespace norvail {

// One element of a list in a model answer: its value, or nothing when that element cannot be
// read. Reading one never fails, so one malformed element never spoils the list around it; the
// answer readers drop and count the empty slots.
template <typename T> struct LenientItem {
    std::optional<T> value;

    friend bool operator==(const LenientItem&, const LenientItem&) = default;
};

template <typename T> struct JSONCoder<LenientItem<T>> {
    static LenientItem<T> decode(const Json& value)
    {
        try {
            return LenientItem<T> { JSONCoder<T>::decode(value) };
        } catch (const JSONError&) {
            // The element is left out and counted by the reader; its defect is not reported.
            return LenientItem<T> {};
        }
    }
    static Json encode(const LenientItem<T>& item)
    {
        return item.value ? JSONCoder<T>::encode(*item.value) : Json();
    }
};

} // namespace norvail
