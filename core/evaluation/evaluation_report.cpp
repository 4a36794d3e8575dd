/*
 * Formats the names, stamps and status line of an evaluation report and assembles the report from
 * a run outcome. assemble copies the run's identity and requests, then branches on twoModel. A
 * single-model run takes its percentiles over validated requests of any profile but deep. A
 * two-model run computes separate pick, thinker and pause-to-quick-pick percentiles and reports
 * the pick ones as the headline p50 and p95. finalStatus then turns the finished report into one
 * sentence for the user.
 */
#include "core/evaluation/evaluation_report.h"

#include "core/clock/date_format.h"
#include "core/json/json_coding.h"
#include "core/provider/coaching_mode.h"
#include "core/record/timing_sample.h"

#include <ctime>
#include <fmt/format.h>

#include <utility>

namespace norvail {

std::string_view title(EvaluationVariant variant) noexcept
{
    // Only the live variant is named as such, and every other variant reads as the original
    // profile.
    return variant == EvaluationVariant::live ? "Live profile" : "Original profile";
}

ReasoningProfile profile(EvaluationVariant variant) noexcept
{
    // Every variant but live runs with the full reasoning profile.
    return variant == EvaluationVariant::live ? ReasoningProfile::live : ReasoningProfile::full;
}

std::string EvaluationReportFormat::fileName(
    std::string_view createdAt, EvaluationVariant variant, bool twoModel, AIProvider provider)
{
    // Gives "<createdAt>-<variant>-two-model-<provider>.json", with the "-two-model" part dropped
    // for a single-model run.
    return fmt::format("{}-{}{}-{}.json", createdAt, rawValue(variant),
        twoModel ? "-two-model" : "", rawValue(provider));
}

std::string EvaluationReportFormat::usageSessionID(std::string_view createdAt)
{
    return fmt::format("evaluation-{}", createdAt);
}

std::string EvaluationReportFormat::timeStamp(
    int year, int month, int day, int hour, int minute, int second)
{
    // Zero padding yields fixed-width "YYYYMMDD-HHMMSS" stamps that, with four-digit years, sort
    // as text in time order.
    return fmt::format(
        "{:04d}{:02d}{:02d}-{:02d}{:02d}{:02d}", year, month, day, hour, minute, second);
}

std::string EvaluationReportFormat::timeStamp(Date date)
{
    // The stamp uses the machine's local time. std::tm counts years from 1900 and months from 0,
    // hence the offsets.
    const std::tm local = localTime(date);
    return timeStamp(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
        local.tm_min, local.tm_sec);
}

std::vector<double> EvaluationReportFormat::validatedSeconds(
    std::span<const EvaluationRequestRecord> records, std::string_view profile, bool excluding)
{
    std::vector<double> seconds;
    for (const EvaluationRequestRecord& record : records) {
        // The excluding flag flips the profile test: "deep" with true keeps every profile but
        // deep, and "pick" with false keeps only pick. Unvalidated records and those without
        // seconds are always skipped.
        if (!record.validated() || !record.seconds || (record.profile == profile) == excluding)
            continue;
        seconds.push_back(*record.seconds);
    }
    return seconds;
}

static std::optional<std::string> effortOf(
    AIProvider provider, std::string_view model, ReasoningProfile profile)
{
    // The transform turns the effort into an owned string and leaves a missing effort absent.
    return reasoningEffort(provider, model, profile).transform([](std::string_view effort) {
        return std::string(effort);
    });
}

EvaluationReport EvaluationReportFormat::assemble(const EvaluationRunOutcome& outcome,
    std::string createdAt, std::string appBuild, std::string scenarioSet, double spentThisRun)
{
    using TimingSummary::percentile;
    EvaluationReport report;
    report.createdAt = std::move(createdAt);
    report.appBuild = std::move(appBuild);
    report.provider = std::string(rawValue(outcome.provider));
    report.model = outcome.model;
    report.effort = effortOf(outcome.provider, outcome.model, profile(outcome.variant));
    report.variant = std::string(rawValue(outcome.variant));
    report.scenarioSet = std::move(scenarioSet);
    // A run counts as completed exactly when it has no stop reason.
    report.completed = !outcome.stopReason;
    report.stopReason = outcome.stopReason;
    report.requestCount = static_cast<std::int64_t>(outcome.requests.size());
    for (const EvaluationRequestRecord& record : outcome.requests)
        report.validated += record.validated() ? 1 : 0;
    report.spentThisRun = spentThisRun;
    report.requests = outcome.requests;
    report.coachingMode = std::string(
        rawValue(outcome.twoModel ? CoachingMode::fastAndThinker : CoachingMode::single));
    if (!outcome.twoModel) {
        const std::vector<double> times = validatedSeconds(outcome.requests, "deep", true);
        report.p50Seconds = percentile(times, 0.5);
        report.p95Seconds = percentile(times, 0.95);
        return report;
    }
    // Pick and plan timings are kept apart, so each model's latency is reported on its own.
    const std::vector<double> picks = validatedSeconds(outcome.requests, "pick", false);
    const std::vector<double> plans = validatedSeconds(outcome.requests, "plan", false);
    std::vector<double> pauses;
    for (const EvaluationPauseRecord& pause : outcome.pauses) {
        // Pauses without a measured time to the quick pick are left out rather than counted as
        // zero.
        if (pause.secondsToQuickPick)
            pauses.push_back(*pause.secondsToQuickPick);
    }
    report.pickEffort = effortOf(outcome.provider, outcome.model, ReasoningProfile::pick);
    report.thinkerEffort = effortOf(outcome.provider, outcome.model, ReasoningProfile::plan);
    report.pickP50Seconds = percentile(picks, 0.5);
    report.pickP95Seconds = percentile(picks, 0.95);
    report.thinkerP50Seconds = percentile(plans, 0.5);
    report.thinkerP95Seconds = percentile(plans, 0.95);
    report.quickPickP50Seconds = percentile(pauses, 0.5);
    report.quickPickP95Seconds = percentile(pauses, 0.95);
    // The headline percentiles of a two-model run are the pick model's, which finalStatus labels
    // as pick.
    report.p50Seconds = report.pickP50Seconds;
    report.p95Seconds = report.pickP95Seconds;
    report.pauses = outcome.pauses;
    return report;
}

std::string EvaluationReportFormat::finalStatus(const EvaluationReport& report)
{
    // A stop reason replaces the default opening sentence, and the validated count follows either
    // way.
    std::string status = report.stopReason.value_or("Evaluation finished.");
    status += fmt::format(" {} of {} responses validated", report.validated, report.requestCount);
    const bool twoModel = report.coachingMode == rawValue(CoachingMode::fastAndThinker);
    if (report.p50Seconds) {
        const double p50 = *report.p50Seconds;
        // A missing p95 falls back to p50, so the line always shows both.
        const double p95 = report.p95Seconds.value_or(p50);
        if (twoModel)
            status += fmt::format(" · pick p50 {:.2f}s · p95 {:.2f}s", p50, p95);
        else
            status += fmt::format(" · p50 {:.2f}s · p95 {:.2f}s", p50, p95);
    }
    // The pause figure appears whenever present, and only the two-model branch of assemble fills
    // it.
    if (report.quickPickP50Seconds)
        status += fmt::format(" · pause → quick pick p50 {:.2f}s", *report.quickPickP50Seconds);
    status += ". Report saved.";
    return status;
}

} // namespace norvail
