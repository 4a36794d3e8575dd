#pragma once

#include <cstdint>

namespace norvail {

// The tokens a provider reports for one answer; the usage ledger settles the request's cost with
// them.
struct TokenCounts {
    std::int64_t input = 0;
    std::int64_t output = 0;

    friend bool operator==(const TokenCounts&, const TokenCounts&) = default;
};

} // namespace norvail
