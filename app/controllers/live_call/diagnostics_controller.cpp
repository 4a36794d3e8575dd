/*
 * Keeps one call's diagnostics for display: timing samples, the ids of cues whose display was
 * already timed, and the capture counters and report file of the last capture stop. Each mutator
 * emits `changed` only when something it holds takes a new value, and `reset` clears all four
 * together.
 */
#include "app/controllers/live_call/diagnostics_controller.h"

#include "platform/storage/capture_report_file.h"

#include <exception>
#include <utility>

namespace norvail {

CallDiagnosticsController::CallDiagnosticsController(
    DiagnosticsEnvironment environment, QObject* parent)
    : DiagnosticsController(parent)
    , m_env(std::move(environment))
{
}

void CallDiagnosticsController::reset()
{
    // Resetting an already empty controller emits nothing.
    if (m_samples.samples().empty() && m_shown.empty() && !m_snapshot && !m_report)
        return;
    m_samples.clear();
    m_shown.clear();
    m_snapshot.reset();
    m_report.reset();
    Q_EMIT changed();
}

void CallDiagnosticsController::record(std::string_view name, double seconds)
{
    if (m_samples.record(std::string(name), seconds))
        Q_EMIT changed();
}

void CallDiagnosticsController::display(const Cue& cue, bool quickPick)
{
    // `insert` reports a duplicate id through `.second`, so each cue's first display is timed once
    // per reset and later displays are ignored.
    if (!m_shown.insert(cue.id).second)
        return;
    recordDisplay(m_samples,
        CueUptimes { cue.candidateReadyUptime, cue.inputEndUptime, cue.inputFinalizedUptime },
        quickPick, m_env.captureClock->now());
    Q_EMIT changed();
}

std::vector<TimingSample> CallDiagnosticsController::samples() const
{
    return m_samples.samples();
}

void CallDiagnosticsController::capture(
    const CaptureDiagnosticsSnapshot* snapshot, const std::string& sessionID)
{
    if (snapshot == nullptr)
        return;
    // The old report and the snapshot comparison are taken before overwriting, so storing the same
    // snapshot again with the same report path stays silent.
    const std::optional<std::filesystem::path> before = m_report;
    const bool sameSnapshot = m_snapshot == *snapshot;
    m_snapshot = *snapshot;
    try {
        m_report = writeCaptureReport(m_env.storageFolder(), *snapshot, sessionID,
            m_samples.samples(), m_env.wallClock->now());
    } catch (const std::exception&) {
        // The report is for the consultant to look at; a failed one is simply not offered.
        m_report.reset();
    }
    // A report that failed after an earlier success also counts as a change, since the location
    // becomes absent.
    if (!sameSnapshot || m_report != before)
        Q_EMIT changed();
}

std::optional<CaptureDiagnosticsSnapshot> CallDiagnosticsController::captureSnapshot() const
{
    return m_snapshot;
}

std::optional<std::filesystem::path> CallDiagnosticsController::captureReport() const
{
    return m_report;
}

} // namespace norvail

#include "moc_diagnostics_controller.cpp"
