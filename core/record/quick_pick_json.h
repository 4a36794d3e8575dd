/*
 * Declares QuickPick's generic JSON coder, defined from its field table.
 */
#pragma once

#include "core/json/json_coding.h"
#include "core/record/quick_pick.h"

namespace norvail {

template <> struct JSONCoder<QuickPick> {
    static QuickPick decode(const Json& value);
    static Json encode(const QuickPick& value);
};

} // namespace norvail
