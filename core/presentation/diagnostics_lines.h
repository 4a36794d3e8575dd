#pragma once

#include "core/capture/capture_authority.h"
#include "core/record/timing_sample.h"

#include <string>
#include <vector>

// The rows of the capture diagnostics card.
namespace norvail::DiagnosticsLines {

struct Row {
    std::string label;
    std::string figures;

    friend bool operator==(const Row&, const Row&) = default;
};

// One row per distinct metric, in byte order of the metric names: "n=3 · p50 0.42s · p95
// 1.10s" over that metric's samples, a percentile without a value shown as 0.
[[nodiscard]] std::vector<Row> timingRows(const std::vector<TimingSample>& samples);

// "Meeting capture" then "Microphone capture": "12 buffers · 5 dropped · 1 gaps (0 bridged) ·
// 4 finals", dropped counting the buffers the pool refused (contended or full) and the inputs
// local speech refused because its queue was full.
[[nodiscard]] std::vector<Row> counterRows(const CaptureDiagnosticsSnapshot& snapshot);

} // namespace norvail::DiagnosticsLines
