/*
 * Adapts a callback-driven AudioCaptureAdapter to the coroutine CaptureAdapter interface. Each
 * callback is awaited through awaitCallback, with m_context as the context object. start waits for
 * the start callback, rethrows any error, and wraps the resulting stream in a SystemCaptureEvents
 * that yields one event per next(). stopAcquisition, invalidate and the queries forward directly.
 */
#include "app/controllers/live_call/system_capture_adapter.h"

#include "app/controllers/async/async.h"

#include <utility>

namespace norvail {

namespace {

// One run's events; dropping it cancels the stream, which revokes the run.
class SystemCaptureEvents final : public CaptureEvents {
public:
    explicit SystemCaptureEvents(std::unique_ptr<CaptureEventStream> stream)
        : m_stream(std::move(stream))
    {
    }
    // Each call asks the stream for exactly one event and resumes when the stream delivers it.
    QCoro::Task<std::optional<CaptureEvent>> next() override
    {
        CaptureEventStream* stream = m_stream.get();
        auto arriving = awaitCallback<std::optional<CaptureEvent>>(
            &m_context, [stream](auto deliver) { stream->next(std::move(deliver)); });
        co_return co_await arriving;
    }

private:
    std::unique_ptr<CaptureEventStream> m_stream;
    // Context object handed to awaitCallback for this run's event requests.
    QObject m_context;
};

} // namespace

SystemCaptureAdapter::SystemCaptureAdapter(AudioCaptureAdapter::Ports ports)
    : m_adapter(ports)
{
}

SystemCaptureAdapter::~SystemCaptureAdapter() = default;

QCoro::Task<std::unique_ptr<CaptureEvents>> SystemCaptureAdapter::start(
    CaptureConfiguration configuration)
{
    AudioCaptureAdapter& adapter = m_adapter;
    auto starting = awaitCallback<AudioCaptureAdapter::StartResult>(
        &m_context, [&adapter, configuration = std::move(configuration)](auto done) mutable {
            adapter.start(std::move(configuration), std::move(done));
        });
    AudioCaptureAdapter::StartResult result = co_await starting;
    // A failed start surfaces as an exception from the awaited task instead of a null result.
    if (result.error)
        throw *result.error;
    co_return std::make_unique<SystemCaptureEvents>(std::move(result.stream));
}

double SystemCaptureAdapter::stopAcquisition()
{
    return m_adapter.stopAcquisition();
}

QCoro::Task<> SystemCaptureAdapter::stop(RunEnding ending)
{
    const bool finalize = ending == RunEnding::finalize;
    AudioCaptureAdapter& adapter = m_adapter;
    auto stopping = awaitCallback<bool>(&m_context, [&adapter, finalize](auto done) {
        // The stop completion carries no result; true only satisfies awaitCallback's bool.
        adapter.stop(finalize, [done = std::move(done)]() mutable { done(true); });
    });
    co_await stopping;
}

void SystemCaptureAdapter::invalidate()
{
    m_adapter.invalidate();
}

std::optional<std::string> SystemCaptureAdapter::microphoneShutdownWarning() const
{
    return m_adapter.microphoneShutdownWarning();
}

std::optional<CaptureDiagnosticsSnapshot> SystemCaptureAdapter::diagnosticsSnapshot() const
{
    return m_adapter.diagnosticsSnapshot();
}

} // namespace norvail
