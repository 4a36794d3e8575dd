#pragma once

#include "app/controllers/live_call/capture_port.h"

#include <coroutine>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace norvail::test {

// Resumes `handle` from the event loop, as the fakes answer.
void resumeLater(std::coroutine_handle<> handle);

// A scripted capture adapter. Each run's stream replays the events the test pushes, in order,
// each answered through the event loop; `finish` ends the current stream. `start` can be held
// open until `releaseStart`, or fail with a text. `stop(RunEnding::finalize)` first delivers the
// lines given to `finalLines`, then ends the stream; `stop(RunEnding::discard)` and `invalidate`
// drop what is pending and end it. Every call is counted.
class FakeCaptureAdapter final : public CaptureAdapter {
public:
    // Without a clock, `stopAcquisition` answers 0 unless a cutoff was set.
    explicit FakeCaptureAdapter(const CaptureClock* clock = nullptr);
    ~FakeCaptureAdapter() override;

    // --- Script ---
    // Events for the current run, or for the next one when no run is open.
    void push(CaptureEvent event);
    void push(std::vector<CaptureEvent> events);
    // Ends the current run's stream.
    void finish();
    // The next `start` waits until `releaseStart`.
    void holdStart() { m_holdStart = true; }
    void releaseStart();
    // The next `start` throws this text.
    void failStart(std::string text) { m_startFailure = std::move(text); }
    // Lines delivered by the next `stop(RunEnding::finalize)` before its stream ends.
    void finalLines(std::vector<CaptureEvent> events) { m_finalLines = std::move(events); }
    void setWarning(std::optional<std::string> text) { m_warning = std::move(text); }
    void setSnapshot(std::optional<CaptureDiagnosticsSnapshot> snapshot)
    {
        m_snapshot = std::move(snapshot);
    }
    void setCutoff(double cutoff) { m_cutoff = cutoff; }

    // --- What was asked ---
    [[nodiscard]] const std::vector<CaptureConfiguration>& starts() const { return m_starts; }
    [[nodiscard]] int stopAcquisitions() const noexcept { return m_stopAcquisitions; }
    // The `finalize` flag of every stop, in order.
    [[nodiscard]] const std::vector<bool>& stops() const { return m_stops; }
    [[nodiscard]] int invalidations() const noexcept { return m_invalidations; }
    // Events of the current run not yet taken by the consumer.
    [[nodiscard]] std::size_t pending() const;

    // --- CaptureAdapter ---
    QCoro::Task<std::unique_ptr<CaptureEvents>> start(CaptureConfiguration configuration) override;
    double stopAcquisition() override;
    QCoro::Task<> stop(RunEnding ending) override;
    void invalidate() override;
    [[nodiscard]] std::optional<std::string> microphoneShutdownWarning() const override
    {
        return m_warning;
    }
    [[nodiscard]] std::optional<CaptureDiagnosticsSnapshot> diagnosticsSnapshot() const override
    {
        return m_snapshot;
    }

    struct Stream;

private:
    void endCurrent(bool dropPending);

    const CaptureClock* m_clock;
    std::shared_ptr<Stream> m_current;
    std::deque<CaptureEvent> m_script;
    bool m_holdStart = false;
    std::vector<std::coroutine_handle<>> m_heldStarts;
    std::optional<std::string> m_startFailure;
    std::vector<CaptureEvent> m_finalLines;
    std::optional<std::string> m_warning;
    std::optional<CaptureDiagnosticsSnapshot> m_snapshot;
    std::optional<double> m_cutoff;
    std::vector<CaptureConfiguration> m_starts;
    int m_stopAcquisitions = 0;
    std::vector<bool> m_stops;
    int m_invalidations = 0;
};

} // namespace norvail::test
