/*
 * Keeps a bounded list of timing samples for the current call and turns a capture snapshot plus
 * those samples into a pretty-printed JSON report and its file name. recordDisplay feeds
 * TimingSamples::record with times measured back from one display instant. encode checks the
 * session id first, then builds the object and rejects any non-finite number before dumping it.
 */
#include "core/capture/capture_report.h"

#include "core/clock/date_format.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace norvail {

bool TimingSamples::record(std::string metric, double seconds)
{
    // A negative value means the cue's ready time lies after `now`; such a value, and NaN or an
    // infinity, is refused without touching the list.
    if (!std::isfinite(seconds) || seconds < 0)
        return false;
    m_samples.push_back({ std::move(metric), seconds });
    // Trimming from the front after each push keeps only the newest `maximum` samples; each call
    // adds one, so at most one is removed, for example index 0 when the list reaches 2,001.
    if (m_samples.size() > maximum)
        m_samples.erase(m_samples.begin(),
            m_samples.begin() + static_cast<std::ptrdiff_t>(m_samples.size() - maximum));
    return true;
}

void recordDisplay(TimingSamples& samples, const CueUptimes& cue, bool quickPick, double now)
{
    // Each sample is `now` minus one of the cue's uptimes on the same clock, and an unknown uptime
    // gives no sample.
    if (cue.candidateReady)
        samples.record(std::string(displayMetric::candidate), now - *cue.candidateReady);
    if (cue.inputEnd)
        samples.record(std::string(displayMetric::speechEnd), now - *cue.inputEnd);
    if (cue.inputFinalized) {
        samples.record(std::string(displayMetric::finalText), now - *cue.inputFinalized);
        // The quick-pick sample measures from the finalized time too, so it can only be recorded
        // when that time is known.
        if (quickPick)
            samples.record(std::string(displayMetric::quickPick), now - *cue.inputFinalized);
    }
}

namespace {

bool allFinite(const nlohmann::json& value)
{
    // Only float values can be NaN or infinite; integers, strings and booleans pass, and arrays
    // and objects are checked recursively element by element.
    if (value.is_number_float())
        return std::isfinite(value.get<double>());
    if (value.is_structured())
        return std::all_of(value.begin(), value.end(), allFinite);
    return true;
}

} // namespace

bool CaptureReport::isValidSessionID(std::string_view sessionID) noexcept
{
    return !sessionID.empty() && std::all_of(sessionID.begin(), sessionID.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')
            || c == '-';
    });
}

std::string CaptureReport::fileName(std::string_view sessionID, Date savedAt)
{
    // Truncation drops the fraction before formatting, so `{:.0f}` never rounds up; a Unix time of
    // 1234.9 becomes 1234.
    const double unix = std::trunc(savedAt + unixEpochOffset);
    return fmt::format("capture-{}-{:.0f}.json", sessionID, unix);
}

std::string CaptureReport::encode(const CaptureDiagnosticsSnapshot& snapshot,
    std::string_view sessionID, const std::vector<TimingSample>& samples, Date savedAt)
{
    // The id is checked before anything is built, so an id that cannot name a file never reaches a
    // report.
    if (!isValidSessionID(sessionID))
        throw std::invalid_argument("the session id may hold only letters, digits and hyphens");
    nlohmann::json timing = nlohmann::json::array();
    for (const TimingSample& sample : samples)
        timing.push_back({ { "metric", sample.metric }, { "seconds", sample.seconds } });
    nlohmann::json report = nlohmann::json::object();
    report["capture"] = snapshot;
    // iso8601 gives nothing for a time it cannot render, and that aborts the report instead of
    // writing a missing stamp.
    const std::optional<std::string> stamp = iso8601(savedAt);
    if (!stamp)
        throw std::invalid_argument("the save time is outside the calendar");
    report["savedAt"] = *stamp;
    report["sessionID"] = std::string(sessionID);
    report["timing"] = std::move(timing);
    // The check walks the whole tree, so a non-finite number among the snapshot's counters is
    // caught as well as one in the timing samples.
    if (!allFinite(report))
        throw std::invalid_argument("the report holds a number that is not finite");
    // nlohmann's objects keep their keys sorted in code-point order.
    return report.dump(2);
}

} // namespace norvail
