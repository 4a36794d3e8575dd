/*
 * Turns a caught exception into an EvaluationFailure value, then that value into a category string
 * and a cancellation flag. from rethrows the pointer so the exception can be sorted by its type.
 * category visits the variant with one overload per case.
 */
#include "core/evaluation/evaluation_failure.h"

#include "core/json/json_coding.h"

#include <fmt/format.h>

#include <utility>

namespace norvail {

EvaluationFailure EvaluationFailure::from(const std::exception_ptr& error)
{
    try {
        // Each handler stores the caught error as the matching variant case. Any other exception
        // becomes Other, so nothing propagates out of from.
        std::rethrow_exception(error);
    } catch (const ProviderError& failure) {
        return { failure };
    } catch (const ProviderHTTPError& failure) {
        return { failure };
    } catch (const GeminiError& failure) {
        return { failure };
    } catch (const EngineError& failure) {
        return { failure };
    } catch (...) {
        return { EvaluationFailure::Other {} };
    }
}

namespace {
using Transport = EvaluationFailure::Transport;
using CancelledTask = EvaluationFailure::CancelledTask;
using Other = EvaluationFailure::Other;

struct Categorizer {
    std::string operator()(const ProviderError& error) const
    {
        return fmt::format("provider-{}", name(error.kind()));
    }
    std::string operator()(const ProviderHTTPError& error) const
    {
        // For example, status 429 with a classified reason gives "http-429-<reason>", and without
        // one just "http-429".
        if (error.reason)
            return fmt::format("http-{}-{}", error.status, rawValue(*error.reason));
        return fmt::format("http-{}", error.status);
    }
    std::string operator()(const GeminiError& error) const
    {
        if (error.kind() == GeminiError::Kind::http)
            return fmt::format("http-{}", error.status().value_or(0));
        return fmt::format("request-{}", name(error.kind()));
    }
    std::string operator()(const EngineError& error) const
    {
        return fmt::format("evidence-{}", name(error.kind()));
    }
    std::string operator()(Transport transport) const
    {
        // A transport cancel also reads "network"; only isCancellation tells it apart.
        return transport == Transport::timedOut ? "timeout" : "network";
    }
    // A cancelled task shares "other" with every unclassified failure.
    std::string operator()(CancelledTask) const { return "other"; }
    std::string operator()(Other) const { return "other"; }
};
} // namespace

std::string EvaluationFailure::category() const
{
    return std::visit(Categorizer {}, cause);
}

bool EvaluationFailure::isCancellation() const noexcept
{
    // Both the task's own cancellation and the transport's cancel count, while a timeout or
    // network failure does not.
    if (isCancelledTask())
        return true;
    const Transport* transport = std::get_if<Transport>(&cause);
    return transport != nullptr && *transport == Transport::cancelled;
}

} // namespace norvail
