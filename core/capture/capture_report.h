#pragma once

#include "core/capture/capture_authority.h"
#include "core/clock/clock.h"
#include "core/record/timing_sample.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The timing samples of the current call and the capture report written at each capture stop:
// one JSON file per stop, with the run's counters and the call's samples so far, for the
// consultant to inspect or share. Nothing reads a report back.
namespace norvail {

// The newest 2,000 finite, non-negative samples, oldest first.
class TimingSamples {
public:
    static constexpr std::size_t maximum = 2'000;

    // False, changing nothing, for a value below zero or not finite.
    bool record(std::string metric, double seconds);
    void clear() { m_samples.clear(); }
    [[nodiscard]] const std::vector<TimingSample>& samples() const noexcept { return m_samples; }

private:
    std::vector<TimingSample> m_samples;
};

// The labels of a cue's first display.
namespace displayMetric {
inline constexpr std::string_view candidate = "Candidate → UI callback";
inline constexpr std::string_view speechEnd = "Speech end → UI callback";
inline constexpr std::string_view finalText = "Final text → UI callback";
inline constexpr std::string_view quickPick = "Final text → quick pick shown";
} // namespace displayMetric

// When a cue's inputs were ready, on the capture clock.
struct CueUptimes {
    std::optional<double> candidateReady;
    std::optional<double> inputEnd;
    std::optional<double> inputFinalized;
};

// Records the first display of a cue at `now`: one sample per known uptime, and the quick pick's
// when `quickPick` and the final text's time is known. Values that come out negative are dropped.
void recordDisplay(TimingSamples& samples, const CueUptimes& cue, bool quickPick, double now);

namespace CaptureReport {

// Only letters A–Z and a–z, digits and "-", at least one: the id names a file.
[[nodiscard]] bool isValidSessionID(std::string_view sessionID) noexcept;
// "capture-" + id + "-" + whole Unix seconds of `savedAt` (truncated toward zero) + ".json".
[[nodiscard]] std::string fileName(std::string_view sessionID, Date savedAt);
// The report, pretty-printed with every object's keys sorted. Throws `std::invalid_argument`
// for an invalid session id or a number that is not finite.
[[nodiscard]] std::string encode(const CaptureDiagnosticsSnapshot& snapshot,
    std::string_view sessionID, const std::vector<TimingSample>& samples, Date savedAt);

} // namespace CaptureReport

} // namespace norvail
