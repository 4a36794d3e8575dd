/*
 * Tests the report side of an evaluation. EvaluationReportFormat builds file names, stamps and
 * status lines, assemble turns an EvaluationRunOutcome of request and pause records into an
 * EvaluationReport with counts and percentiles, and encode writes that report as JSON. The record,
 * pause and singleOutcome helpers fill fixed scenario, turn and provider fields, so each test sets
 * only the values it checks. Percentiles skip NaN, infinite and negative timings and failed
 * requests, and encode leaves out absent optionals and refuses non-finite numbers.
 */
#include "core/evaluation/evaluation_report.h"

#include "core/evaluation/evaluation_report_json.h"
#include "core/json/json_coding.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace norvail {
namespace {

// Every record shares scenario claims, turn t4 and lane single; only profile, timing and outcome
// vary, and outcome defaults to validated.
EvaluationRequestRecord record(
    std::string profile, std::optional<double> seconds, std::string outcome = "validated")
{
    EvaluationRequestRecord made;
    made.scenario = "claims";
    made.turn = "t4";
    made.profile = std::move(profile);
    made.seconds = seconds;
    made.outcome = std::move(outcome);
    made.lane = "single";
    return made;
}

EvaluationPauseRecord pause(std::string turn, std::optional<double> seconds)
{
    EvaluationPauseRecord made;
    made.scenario = "claims";
    made.turn = std::move(turn);
    made.secondsToQuickPick = seconds;
    return made;
}

// An openAI live run with no requests, no pauses and no stopReason, which assemble treats as
// completed.
EvaluationRunOutcome singleOutcome()
{
    EvaluationRunOutcome outcome;
    outcome.provider = AIProvider::openAI;
    outcome.model = "gpt-test";
    outcome.variant = EvaluationVariant::live;
    return outcome;
}

TEST(EvaluationReportFormat, FileNamesAndUsageSession)
{
    // Names follow stamp-variant-provider.json, and two-model is inserted before the provider only
    // when the flag is true.
    EXPECT_EQ(EvaluationReportFormat::fileName(
                  "20250304-091500", EvaluationVariant::live, true, AIProvider::openAI),
        "20250304-091500-live-two-model-openai.json");
    EXPECT_EQ(EvaluationReportFormat::fileName(
                  "20250304-091500", EvaluationVariant::full, false, AIProvider::openAI),
        "20250304-091500-full-openai.json");
    EXPECT_EQ(EvaluationReportFormat::fileName(
                  "20250304-091500", EvaluationVariant::live, false, AIProvider::anthropic),
        "20250304-091500-live-anthropic.json");
    EXPECT_EQ(
        EvaluationReportFormat::usageSessionID("20250304-091500"), "evaluation-20250304-091500");
    // Each field is zero-padded to two digits, giving the same stamp form that the file names use.
    EXPECT_EQ(EvaluationReportFormat::timeStamp(2025, 3, 4, 9, 15, 0), "20250304-091500");
    EXPECT_EQ(title(EvaluationVariant::live), "Live profile");
    EXPECT_EQ(title(EvaluationVariant::full), "Original profile");
}

// The stamp of a wall-clock date is the local time of the process's zone, in ASCII digits.
TEST(EvaluationReportFormat, TimeStampOfADateIsLocal)
{
    // Saves TZ so the loop's changes can be undone afterwards; if TZ was unset it is restored by
    // unsetting it, not by setting an empty value.
    const std::optional<std::string> saved
        = std::getenv("TZ") ? std::optional<std::string>(std::getenv("TZ")) : std::nullopt;
    const Date date = 1'741'079'700.0 - unixEpochOffset; // 2025-03-04 09:15:00 UTC
    struct Case {
        const char* zone;
        const char* stamp;
    };
    // In POSIX TZ strings, EAST-9 is nine hours ahead of UTC and WEST10 ten hours behind, so for
    // WEST10 the same instant falls on the previous day.
    for (const Case& zone : { Case { "UTC0", "20250304-091500" },
             Case { "EAST-9", "20250304-181500" }, Case { "WEST10", "20250303-231500" } }) {
        ::setenv("TZ", zone.zone, 1);
        ::tzset();
        // The extra 0.75 s is dropped rather than rounded, so every stamp still ends in 00.
        EXPECT_EQ(EvaluationReportFormat::timeStamp(date + 0.75), zone.stamp) << zone.zone;
    }
    // A non-finite date has no calendar time, so timeStamp throws instead of producing a stamp.
    EXPECT_THROW((void)EvaluationReportFormat::timeStamp(std::numeric_limits<double>::infinity()),
        std::invalid_argument);
    if (saved)
        ::setenv("TZ", saved->c_str(), 1);
    else
        ::unsetenv("TZ");
    ::tzset();
}

TEST(EvaluationReportFormat, PercentilesSkipBadSamplesAndDeepPasses)
{
    EvaluationRunOutcome outcome = singleOutcome();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Of these seven live samples, NaN, -1 and infinity are skipped, leaving 0.1, 0.2, 0.3 and
    // 0.4; for these four the expected p50 is 0.3 and p95 is 0.4.
    for (double seconds : { 0.4, 0.1, nan, -1.0, inf, 0.3, 0.2 })
        outcome.requests.push_back(record("live", seconds));
    // The deep pass is validated and counted, but its 9 s does not enter the percentiles, and
    // neither does the 8 s of the failed http-418 request.
    outcome.requests.push_back(record("deep", 9.0));
    outcome.requests.push_back(record("live", 8.0, "http-418"));
    outcome.requests.push_back(record("live", std::nullopt, "network"));
    const EvaluationReport report
        = EvaluationReportFormat::assemble(outcome, "20250304-091500", "", "dev", 0.0125);
    EXPECT_EQ(report.p50Seconds, 0.3);
    EXPECT_EQ(report.p95Seconds, 0.4);
    // requestCount counts all ten records; validated counts the eight with outcome validated,
    // including those whose bad timings were skipped.
    EXPECT_EQ(report.requestCount, 10);
    EXPECT_EQ(report.validated, 8);
    EXPECT_TRUE(report.completed);
    EXPECT_EQ(report.coachingMode, "single");
    // A single-model run carries no pause list, no pick timing and no pick effort.
    EXPECT_FALSE(report.pauses || report.pickP50Seconds || report.pickEffort);
    const std::string status = EvaluationReportFormat::finalStatus(report);
    // Percentiles are printed with two decimals.
    EXPECT_EQ(status,
        "Evaluation finished. 8 of 10 responses validated · p50 0.30s · p95 0.40s. Report saved.");
}

TEST(EvaluationReportFormat, StatusOfStoppedAndTwoModelRuns)
{
    EvaluationRunOutcome outcome = singleOutcome();
    // Any stopReason marks the report incomplete and replaces the opening sentence of the status
    // line; with no timings, the percentile parts are left out.
    outcome.stopReason = "The provider connection failed.";
    EvaluationReport report = EvaluationReportFormat::assemble(outcome, "s", "", "dev", 0);
    EXPECT_FALSE(report.completed);
    EXPECT_EQ(EvaluationReportFormat::finalStatus(report),
        "The provider connection failed. 0 of 0 responses validated. Report saved.");

    outcome.stopReason.reset();
    outcome.twoModel = true;
    // In two-model mode, p50 is the pick p50 and uses validated picks only: the 0.7 s pick with
    // outcome other is excluded, so pick p50 and p95 are both 0.5. The plan's 2.0 s goes to
    // thinkerP50Seconds.
    outcome.requests = { record("plan", 2.0), record("pick", 0.5), record("pick", 0.7, "other") };
    // The pause without a time is skipped, so the quick-pick percentiles come from t1's 2.5 s
    // alone.
    outcome.pauses = { pause("t1", 2.5), pause("t2", std::nullopt) };
    report = EvaluationReportFormat::assemble(outcome, "s", "", "dev", 0);
    EXPECT_EQ(report.coachingMode, "fastAndThinker");
    EXPECT_EQ(report.pickP50Seconds, 0.5);
    EXPECT_EQ(report.p50Seconds, 0.5);
    EXPECT_EQ(report.thinkerP50Seconds, 2.0);
    EXPECT_EQ(report.quickPickP95Seconds, 2.5);
    EXPECT_EQ(EvaluationReportFormat::finalStatus(report),
        "Evaluation finished. 2 of 3 responses validated · pick p50 0.50s · p95 0.50s · pause → "
        "quick pick p50 2.50s. Report saved.");

    // Without validated picks and pauses, a two-model run shows no timing at all.
    outcome.requests = { record("plan", 2.0) };
    outcome.pauses.clear();
    report = EvaluationReportFormat::assemble(outcome, "s", "", "dev", 0);
    // A two-model report keeps an empty pause list rather than none.
    EXPECT_EQ(report.pauses, std::vector<EvaluationPauseRecord> {});
    EXPECT_EQ(EvaluationReportFormat::finalStatus(report),
        "Evaluation finished. 1 of 1 responses validated. Report saved.");
}

TEST(EvaluationReportJSON, SingleModelGoldenFile)
{
    EvaluationRunOutcome outcome = singleOutcome();
    // A validated record with tokens, output and cue fields sits beside a failed one whose absent
    // fields must not appear in the JSON.
    EvaluationRequestRecord validated = record("live", 0.5);
    validated.inputTokens = 1200;
    validated.outputTokens = 80;
    validated.output = "{}";
    validated.observations = std::vector<std::string> {};
    validated.visibleCue = "Who reviews the claims?";
    validated.cueOrigin = "local";
    EvaluationRequestRecord failed = record("deep", std::nullopt, "network");
    failed.lane = "deep";
    outcome.requests = { validated, failed };
    const EvaluationReport report
        = EvaluationReportFormat::assemble(outcome, "20250304-091500", "42", "dev", 0.25);
    // In the golden text, keys are sorted with two-space indents, and no key is written for an
    // absent optional such as stopReason, pauses or the failed request's seconds.
    EXPECT_EQ(EvaluationReportFormat::encode(report), R"({
  "appBuild": "42",
  "coachingMode": "single",
  "completed": true,
  "createdAt": "20250304-091500",
  "model": "gpt-test",
  "p50Seconds": 0.5,
  "p95Seconds": 0.5,
  "provider": "openai",
  "requestCount": 2,
  "requests": [
    {
      "cueOrigin": "local",
      "inputTokens": 1200,
      "lane": "single",
      "observations": [],
      "outcome": "validated",
      "output": "{}",
      "outputTokens": 80,
      "profile": "live",
      "scenario": "claims",
      "seconds": 0.5,
      "turn": "t4",
      "visibleCue": "Who reviews the claims?"
    },
    {
      "lane": "deep",
      "outcome": "network",
      "profile": "deep",
      "scenario": "claims",
      "turn": "t4"
    }
  ],
  "scenarioSet": "dev",
  "spentThisRun": 0.25,
  "validated": 1,
  "variant": "live"
})");
}

TEST(EvaluationReportJSON, TwoModelGoldenFileWritesEmptyPauses)
{
    EvaluationRunOutcome outcome = singleOutcome();
    outcome.model = "gpt-5-mini";
    outcome.twoModel = true;
    EvaluationRequestRecord pick = record("pick", 0.25);
    pick.lane = "pick";
    pick.pick = "listen";
    pick.planStale = false;
    outcome.requests = { pick };
    const EvaluationReport report
        = EvaluationReportFormat::assemble(outcome, "20250304-091500", "", "dev/one", 0);
    // The output is parsed back so the checks read fields without depending on key order or
    // layout.
    const Json written = parseJSON(EvaluationReportFormat::encode(report));
    EXPECT_EQ(written.at("pauses"), Json::array());
    EXPECT_EQ(written.at("coachingMode"), "fastAndThinker");
    EXPECT_EQ(written.at("pickP50Seconds"), 0.25);
    EXPECT_EQ(written.at("p50Seconds"), 0.25);
    // With no plan records and no timed pauses, the thinker and quick-pick percentiles are absent
    // even though pauses itself is written.
    EXPECT_FALSE(written.contains("thinkerP50Seconds"));
    EXPECT_FALSE(written.contains("quickPickP50Seconds"));
    EXPECT_FALSE(written.contains("stopReason"));
    EXPECT_EQ(written.at("requests").at(0).at("pick"), "listen");
    EXPECT_EQ(written.at("requests").at(0).at("planStale"), false);
    // Slashes are escaped as the writer does everywhere.
    EXPECT_NE(EvaluationReportFormat::encode(report).find(R"("dev\/one")"), std::string::npos);
    // The efforts come from the provider's table for each request kind.
    EXPECT_EQ(report.effort.has_value(),
        reasoningEffort(AIProvider::openAI, "gpt-5-mini", ReasoningProfile::live).has_value());
}

TEST(EvaluationReportJSON, ANonFiniteNumberIsRefused)
{
    EvaluationRunOutcome outcome = singleOutcome();
    // assemble accepts an infinite spend; only encode rejects it, by throwing JSONError.
    const EvaluationReport report = EvaluationReportFormat::assemble(
        outcome, "20250304-091500", "", "dev", std::numeric_limits<double>::infinity());
    EXPECT_THROW((void)EvaluationReportFormat::encode(report), JSONError);
}

} // namespace
} // namespace norvail
