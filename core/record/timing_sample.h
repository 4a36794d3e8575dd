#pragma once

#include <optional>
#include <span>
#include <string>

namespace norvail {

// One named latency measurement in seconds.
struct TimingSample {
    std::string metric;
    double seconds = 0;

    friend bool operator==(const TimingSample&, const TimingSample&) = default;
};

namespace TimingSummary {

// The value at index ceil(p × (n − 1)) of the finite, non-negative values sorted ascending, with
// `p` clamped to 0…1; no interpolation, so the result is always one of the values. Nothing when
// no value qualifies or `p` is NaN or infinite.
[[nodiscard]] std::optional<double> percentile(std::span<const double> values, double p);

} // namespace TimingSummary

} // namespace norvail
