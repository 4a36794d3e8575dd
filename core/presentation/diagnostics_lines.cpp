#include "core/presentation/diagnostics_lines.h"

#include <fmt/format.h>
#include <map>

namespace norvail::DiagnosticsLines {

namespace {

Row counterRow(std::string_view name, const CaptureChannelDiagnostics& channel)
{
    // Audio is lost where the pool refused a buffer and where local speech refused an input: a
    // channel whose recogniser could not keep up has dropped audio even with an empty pool.
    const std::int64_t dropped = channel.poolDroppedContended + channel.poolDroppedFull
        + channel.analyzerInputsDroppedFull;
    return { fmt::format("{} capture", name),
        fmt::format("{} buffers · {} dropped · {} gaps ({} bridged) · {} finals",
            channel.callbacksReceived, dropped, channel.hostDiscontinuities,
            channel.hostDiscontinuitiesBridged, channel.finalsEmitted) };
}

} // namespace

std::vector<Row> timingRows(const std::vector<TimingSample>& samples)
{
    std::map<std::string, std::vector<double>> byMetric;
    for (const TimingSample& sample : samples)
        byMetric[sample.metric].push_back(sample.seconds);
    std::vector<Row> rows;
    rows.reserve(byMetric.size());
    for (const auto& [metric, values] : byMetric) {
        const double p50 = TimingSummary::percentile(values, 0.5).value_or(0.0);
        const double p95 = TimingSummary::percentile(values, 0.95).value_or(0.0);
        rows.push_back(
            { metric, fmt::format("n={} · p50 {:.2f}s · p95 {:.2f}s", values.size(), p50, p95) });
    }
    return rows;
}

std::vector<Row> counterRows(const CaptureDiagnosticsSnapshot& snapshot)
{
    return { counterRow("Meeting", snapshot.meeting),
        counterRow("Microphone", snapshot.microphone) };
}

} // namespace norvail::DiagnosticsLines
