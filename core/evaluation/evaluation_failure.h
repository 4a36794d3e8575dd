#pragma once

#include "core/provider/gemini_error.h"
#include "core/provider/provider_error.h"
#include "core/provider/provider_http_error.h"
#include "core/record/engine_error.h"

#include <exception>
#include <string>
#include <variant>

namespace norvail {

// Why one request of an evaluation run failed, as a plain value. The core's own errors keep
// their case; the driver of a run maps its transport's failures into the other cases.
struct EvaluationFailure {
    // The transport's failures: the request timed out, the transport itself cancelled it, or any
    // other network failure.
    enum class Transport { timedOut, cancelled, network };
    // The run's own task was cancelled while the request was in flight.
    struct CancelledTask {
        friend bool operator==(const CancelledTask&, const CancelledTask&) = default;
    };
    // Anything else, a failed save of the usage ledger for one.
    struct Other {
        friend bool operator==(const Other&, const Other&) = default;
    };

    using Cause = std::variant<ProviderError, ProviderHTTPError, GeminiError, EngineError,
        Transport, CancelledTask, Other>;

    Cause cause;

    // The core errors of building, reading and applying an answer keep their case; any other
    // exception is `Other`.
    [[nodiscard]] static EvaluationFailure from(const std::exception_ptr& error);

    // The outcome written into the request's record: "provider-<case>", "http-<status>" with
    // "-<reason>" when one was classified, "http-<code>" for Gemini's HTTP case,
    // "request-<case>" for other Gemini cases, "evidence-<case>", "timeout", "network" (also a
    // transport cancel), "other" (also a cancelled task).
    [[nodiscard]] std::string category() const;

    // The run's task was cancelled, or the transport cancelled the request.
    [[nodiscard]] bool isCancellation() const noexcept;
    [[nodiscard]] bool isCancelledTask() const noexcept
    {
        return std::holds_alternative<CancelledTask>(cause);
    }

    friend bool operator==(const EvaluationFailure&, const EvaluationFailure&) = default;
};

} // namespace norvail
