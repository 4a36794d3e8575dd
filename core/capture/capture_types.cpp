/*
 * Implements the capture vocabulary: channel names from the enumeration's raw-value table,
 * conversion of host time and media time to seconds, backend raw values and labels, the
 * configuration's application check, and the two kinds of capture error.
 */
#include "core/capture/capture_types.h"

#include <cmath>
#include <limits>

namespace norvail {

std::string_view channelName(Channel channel) noexcept
{
    // A linear scan of the raw-value table; a channel missing from the table yields an empty view.
    for (const auto& [value, name] : rawValueTable(Channel {}))
        if (value == channel)
            return name;
    return {};
}

double secondsForHostTime(std::uint64_t hostNanoseconds) noexcept
{
    return static_cast<double>(hostNanoseconds) / 1e9;
}

std::optional<double> secondsForPresentationTime(PresentationTime time) noexcept
{
    const Ticks& t = time.time;
    if (!t.isNumeric())
        return std::nullopt;
    // Whole seconds and the remainder convert to host nanoseconds exactly; a time that does not
    // fit the host tick range is not numeric.
    if (t.value < 0)
        return std::nullopt;
    // Whole seconds and the remainder in the media time's own scale are converted separately, so
    // the remainder keeps its precision; value 3,500 at scale 1,000 gives 3 s plus 500/1,000 s,
    // that is 3,500,000,000 ns.
    const std::int64_t whole = t.value / t.scale;
    const std::int64_t rest = t.value % t.scale;
    std::int64_t nanoseconds = 0;
    // Either overflow returns nothing instead of a wrapped count.
    if (__builtin_mul_overflow(whole, std::int64_t { 1'000'000'000 }, &nanoseconds)
        || __builtin_add_overflow(nanoseconds, rest * 1'000'000'000 / t.scale, &nanoseconds))
        return std::nullopt;
    return secondsForHostTime(static_cast<std::uint64_t>(nanoseconds));
}

std::string_view rawValue(CaptureBackend backend) noexcept
{
    switch (backend) {
    case CaptureBackend::defaultOutput:
        // The default-output backend keeps the raw value shown here, because that is the spelling
        // settings store.
        return "screenCaptureKit";
    case CaptureBackend::selectedApplication:
        return "selectedApplication";
    case CaptureBackend::process:
        return "processTap";
    }
    // Reached only for a value outside the enumeration; the empty raw value matches no backend on
    // the way back.
    return {};
}

std::optional<CaptureBackend> captureBackendFromRawValue(std::string_view raw) noexcept
{
    for (const CaptureBackend backend : allCaptureBackends)
        if (rawValue(backend) == raw)
            return backend;
    return std::nullopt;
}

std::string_view label(CaptureBackend backend) noexcept
{
    switch (backend) {
    case CaptureBackend::defaultOutput:
        return "System audio, or pick the app at start";
    case CaptureBackend::selectedApplication:
        return "Selected app";
    case CaptureBackend::process:
        return "Selected process (alternative)";
    }
    return {};
}

bool CaptureConfiguration::needsMeetingApplication() const noexcept
{
    if (!meeting || backend != CaptureBackend::selectedApplication)
        return false;
    // True when there is no process, no chosen application, or the chosen application's process
    // differs from the configured one; processID 42 with a selection for process 17 still needs a
    // choice.
    return !processID || !selectedApplication || selectedApplication->processID != *processID;
}

AudioCaptureError::AudioCaptureError(Kind kind, const std::string& message)
    : std::runtime_error(message)
    , m_kind(kind)
{
}

AudioCaptureError AudioCaptureError::unavailable(std::string message)
{
    return AudioCaptureError(Kind::unavailable, message);
}

AudioCaptureError AudioCaptureError::cancelled()
{
    return AudioCaptureError(Kind::cancelled, std::string(captureCancelledMessage));
}

} // namespace norvail
