/*
 * Turns a run's report, its request records and its pause records into JSON objects, one key per
 * member under the member's own name. The report's `requests` and `pauses` members hold the two
 * record types whose coders are defined here. Key order in these functions has no effect on the
 * output, since the written text has its keys sorted.
 */
#include "core/evaluation/evaluation_report_json.h"

namespace norvail {

// Optionals that hold nothing produce no key; for example, a request that failed before an answer
// keeps `seconds` unset, so its object has no "seconds" key.
Json JSONCoder<EvaluationRequestRecord>::encode(const EvaluationRequestRecord& record)
{
    Json out = Json::object();
    put(out, "scenario", record.scenario);
    put(out, "turn", record.turn);
    put(out, "profile", record.profile);
    put(out, "seconds", record.seconds);
    put(out, "inputTokens", record.inputTokens);
    put(out, "outputTokens", record.outputTokens);
    put(out, "outcome", record.outcome);
    put(out, "output", record.output);
    put(out, "question", record.question);
    put(out, "why", record.why);
    put(out, "questionCheckpoint", record.questionCheckpoint);
    put(out, "questionQuotes", record.questionQuotes);
    put(out, "observations", record.observations);
    put(out, "recommendations", record.recommendations);
    put(out, "visibleCue", record.visibleCue);
    put(out, "cueOrigin", record.cueOrigin);
    put(out, "lane", record.lane);
    put(out, "pick", record.pick);
    // `planStale` is an optional bool, so an engaged `false` is still written; only an empty one
    // is left out.
    put(out, "planStale", record.planStale);
    put(out, "stage", record.stage);
    put(out, "moves", record.moves);
    return out;
}

Json JSONCoder<EvaluationPauseRecord>::encode(const EvaluationPauseRecord& record)
{
    Json out = Json::object();
    put(out, "scenario", record.scenario);
    put(out, "turn", record.turn);
    // Stays unset for a pause in which no quick pick's cue became visible, so that pause has no
    // "secondsToQuickPick" key.
    put(out, "secondsToQuickPick", record.secondsToQuickPick);
    put(out, "visibleCue", record.visibleCue);
    put(out, "cueOrigin", record.cueOrigin);
    return out;
}

Json JSONCoder<EvaluationReport>::encode(const EvaluationReport& report)
{
    Json out = Json::object();
    put(out, "createdAt", report.createdAt);
    put(out, "appBuild", report.appBuild);
    put(out, "provider", report.provider);
    put(out, "model", report.model);
    put(out, "effort", report.effort);
    put(out, "variant", report.variant);
    put(out, "scenarioSet", report.scenarioSet);
    put(out, "completed", report.completed);
    put(out, "stopReason", report.stopReason);
    put(out, "requestCount", report.requestCount);
    put(out, "validated", report.validated);
    put(out, "p50Seconds", report.p50Seconds);
    put(out, "p95Seconds", report.p95Seconds);
    put(out, "spentThisRun", report.spentThisRun);
    // `requests` is not optional, so an empty run still writes an empty array.
    put(out, "requests", report.requests);
    put(out, "coachingMode", report.coachingMode);
    put(out, "pickEffort", report.pickEffort);
    put(out, "thinkerEffort", report.thinkerEffort);
    put(out, "pickP50Seconds", report.pickP50Seconds);
    put(out, "pickP95Seconds", report.pickP95Seconds);
    put(out, "thinkerP50Seconds", report.thinkerP50Seconds);
    put(out, "thinkerP95Seconds", report.thinkerP95Seconds);
    put(out, "quickPickP50Seconds", report.quickPickP50Seconds);
    put(out, "quickPickP95Seconds", report.quickPickP95Seconds);
    // Absent outside a two-model run, like the pick, thinker and quick-pick percentiles above.
    put(out, "pauses", report.pauses);
    return out;
}

std::string EvaluationReportFormat::encode(const EvaluationReport& report)
{
    // A non-finite double anywhere, such as `spentThisRun`, makes the writer throw `JSONError`,
    // which propagates to the caller.
    return writePrettyJSON(encodeJSON(report));
}

} // namespace norvail
