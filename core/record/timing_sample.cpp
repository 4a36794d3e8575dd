#include "core/record/timing_sample.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace norvail::TimingSummary {

std::optional<double> percentile(std::span<const double> values, double p)
{
    std::vector<double> retained;
    retained.reserve(values.size());
    for (const double value : values) {
        // -0.0 >= 0 holds, so negative zero is kept as the rule asks.
        if (std::isfinite(value) && value >= 0)
            retained.push_back(value);
    }
    if (retained.empty() || !std::isfinite(p))
        return std::nullopt;
    std::sort(retained.begin(), retained.end());
    const double clamped = std::clamp(p, 0.0, 1.0);
    const double position = std::ceil(clamped * static_cast<double>(retained.size() - 1));
    // position lies in 0 … n − 1 because clamped lies in 0 … 1.
    return retained[static_cast<std::size_t>(position)];
}

} // namespace norvail::TimingSummary
