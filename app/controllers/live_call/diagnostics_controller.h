#pragma once

#include "app/controllers/controllers.h"
#include "core/capture/capture_report.h"
#include "core/clock/clock.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace norvail {

// What the diagnostics controller runs on; all must outlive it.
struct DiagnosticsEnvironment {
    // The report's time stamp and file name.
    const WallClock* wallClock = nullptr;
    // The clock the cues' uptimes were taken on.
    const CaptureClock* captureClock = nullptr;
    // The storage folder, checked and created at each use; throws when it is unavailable.
    std::function<std::filesystem::path()> storageFolder;
};

// The timing samples of the current call, the cues already timed, the capture counters of the
// call's last capture stop and the report written at that stop. Holds no audio and no
// transcript text. Main thread only; `changed` is emitted when any of them takes a new value.
class CallDiagnosticsController final : public DiagnosticsController {
    Q_OBJECT
public:
    explicit CallDiagnosticsController(
        DiagnosticsEnvironment environment, QObject* parent = nullptr);

    void reset() override;
    void record(std::string_view name, double seconds) override;
    void display(const Cue& cue, bool quickPick) override;
    [[nodiscard]] std::vector<TimingSample> samples() const override;
    // Keeps the snapshot and writes the report of the stop. A report that cannot be written
    // leaves no report location; the snapshot is kept either way.
    void capture(const CaptureDiagnosticsSnapshot* snapshot, const std::string& sessionID) override;
    [[nodiscard]] std::optional<CaptureDiagnosticsSnapshot> captureSnapshot() const override;
    [[nodiscard]] std::optional<std::filesystem::path> captureReport() const override;
    // The ids of the cues whose first display was timed since the last reset.
    [[nodiscard]] const std::set<std::string>& shown() const noexcept { return m_shown; }

private:
    DiagnosticsEnvironment m_env;
    TimingSamples m_samples;
    std::set<std::string> m_shown;
    std::optional<CaptureDiagnosticsSnapshot> m_snapshot;
    std::optional<std::filesystem::path> m_report;
};

} // namespace norvail
