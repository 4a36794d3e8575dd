#pragma once

#include "core/clock/clock.h"
#include "core/provider/ai_provider.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace norvail {

// The reasoning profile of a run's requests: `live` ("Live profile") or `full` ("Original
// profile"). Only `live` runs may use the two-model flow.
enum class EvaluationVariant { live, full };

constexpr std::array<std::pair<EvaluationVariant, std::string_view>, 2> rawValueTable(
    EvaluationVariant)
{
    return { { { EvaluationVariant::live, "live" }, { EvaluationVariant::full, "full" } } };
}

// "Live profile" or "Original profile".
[[nodiscard]] std::string_view title(EvaluationVariant variant) noexcept;
// The profile of the variant's requests.
[[nodiscard]] ReasoningProfile profile(EvaluationVariant variant) noexcept;

// One provider request of a run. `outcome` is "pending" while it is in flight, then
// "validated", "cancelled" or the failure's category.
struct EvaluationRequestRecord {
    std::string scenario;
    std::string turn;
    std::string profile;
    std::optional<double> seconds;
    std::optional<std::int64_t> inputTokens;
    std::optional<std::int64_t> outputTokens;
    std::string outcome = "pending";
    std::optional<std::string> output;
    std::optional<std::string> question;
    std::optional<std::string> why;
    std::optional<std::string> questionCheckpoint;
    std::optional<std::vector<std::string>> questionQuotes;
    std::optional<std::vector<std::string>> observations;
    std::optional<std::vector<std::string>> recommendations;
    std::optional<std::string> visibleCue;
    std::optional<std::string> cueOrigin;
    std::optional<std::string> lane;
    std::optional<std::string> pick;
    std::optional<bool> planStale;
    std::optional<std::string> stage;
    std::optional<std::vector<std::string>> moves;

    [[nodiscard]] bool validated() const noexcept { return outcome == "validated"; }

    friend bool operator==(const EvaluationRequestRecord&, const EvaluationRequestRecord&)
        = default;
};

// One pause of a two-model run: the time from the end of a turn until a quick pick's cue was
// visible, and the cue last visible in it.
struct EvaluationPauseRecord {
    std::string scenario;
    std::string turn;
    std::optional<double> secondsToQuickPick;
    std::optional<std::string> visibleCue;
    std::optional<std::string> cueOrigin;

    friend bool operator==(const EvaluationPauseRecord&, const EvaluationPauseRecord&) = default;
};

// The report of one run, saved as one JSON file.
struct EvaluationReport {
    std::string createdAt;
    std::string appBuild;
    std::string provider;
    std::string model;
    std::optional<std::string> effort;
    std::string variant;
    std::string scenarioSet;
    bool completed = false;
    std::optional<std::string> stopReason;
    std::int64_t requestCount = 0;
    std::int64_t validated = 0;
    std::optional<double> p50Seconds;
    std::optional<double> p95Seconds;
    double spentThisRun = 0;
    std::vector<EvaluationRequestRecord> requests;
    std::optional<std::string> coachingMode;
    std::optional<std::string> pickEffort;
    std::optional<std::string> thinkerEffort;
    std::optional<double> pickP50Seconds;
    std::optional<double> pickP95Seconds;
    std::optional<double> thinkerP50Seconds;
    std::optional<double> thinkerP95Seconds;
    std::optional<double> quickPickP50Seconds;
    std::optional<double> quickPickP95Seconds;
    std::optional<std::vector<EvaluationPauseRecord>> pauses;

    friend bool operator==(const EvaluationReport&, const EvaluationReport&) = default;
};

// What a run hands to its report besides the records: its settings and how it ended.
struct EvaluationRunOutcome {
    AIProvider provider = AIProvider::gemini;
    std::string model;
    EvaluationVariant variant = EvaluationVariant::live;
    bool twoModel = false;
    std::optional<std::string> stopReason;
    std::vector<EvaluationRequestRecord> requests;
    std::vector<EvaluationPauseRecord> pauses;
};

namespace EvaluationReportFormat {

// "The evaluation ran but its report could not be saved."
inline constexpr std::string_view saveFailedStatus
    = "The evaluation ran but its report could not be saved.";

// The run's time stamp, "-", the variant, "-two-model" for a two-model run, "-", the provider's
// raw value, ".json": "20250304-091500-live-two-model-openai.json".
[[nodiscard]] std::string fileName(
    std::string_view createdAt, EvaluationVariant variant, bool twoModel, AIProvider provider);

// "evaluation-" followed by the run's time stamp: the usage session of every request.
[[nodiscard]] std::string usageSessionID(std::string_view createdAt);

// The time stamp "yyyyMMdd-HHmmss" of a broken-down local time, in ASCII digits.
[[nodiscard]] std::string timeStamp(int year, int month, int day, int hour, int minute, int second);
// The time stamp of `date` in the process's local time zone. Throws `std::invalid_argument` for
// a date no calendar text can hold.
[[nodiscard]] std::string timeStamp(Date date);

// The seconds of the validated records whose profile is `profile` (or, with `excluding`, is
// anything but it), in record order, records without seconds left out.
[[nodiscard]] std::vector<double> validatedSeconds(
    std::span<const EvaluationRequestRecord> records, std::string_view profile, bool excluding);

// The report of a run: counts, the 0.5 and 0.95 percentiles of the validated non-deep requests
// (of the validated picks in a two-model run), the efforts, and in a two-model run the pick,
// thinker and pause-to-quick-pick percentiles and the pauses.
[[nodiscard]] EvaluationReport assemble(const EvaluationRunOutcome& outcome, std::string createdAt,
    std::string appBuild, std::string scenarioSet, double spentThisRun);

// The run's closing line: the stop reason or "Evaluation finished.", the counts, the
// percentiles when there are any, and ". Report saved.".
[[nodiscard]] std::string finalStatus(const EvaluationReport& report);

} // namespace EvaluationReportFormat

} // namespace norvail
