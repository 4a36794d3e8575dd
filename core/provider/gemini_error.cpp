/*
 * Builds Gemini errors and names their cases; `what()` hands out the same text that `name`
 * returns, so both give one spelling per case.
 */
#include "core/provider/gemini_error.h"

#include <utility>

namespace norvail {

GeminiError GeminiError::httpStatus(int status) noexcept
{
    GeminiError error(Kind::http);
    // Only this factory sets a status, so `status()` is empty for every error built from a bare
    // kind, a plain `GeminiError(Kind::http)` included.
    error.m_status = status;
    return error;
}

std::string_view name(GeminiError::Kind kind) noexcept
{
    using Kind = GeminiError::Kind;
    switch (kind) {
    case Kind::http:
        return "http";
    case Kind::notAuthorized:
        return "notAuthorized";
    case Kind::invalidModel:
        return "invalidModel";
    case Kind::invalidResponse:
        return "invalidResponse";
    case Kind::budgetExceeded:
        return "budgetExceeded";
    case Kind::contextTooLarge:
        return "contextTooLarge";
    case Kind::promptBlocked:
        return "promptBlocked";
    case Kind::missingFinishReason:
        return "missingFinishReason";
    case Kind::unknownFinishReason:
        return "unknownFinishReason";
    case Kind::outputLimitReached:
        return "outputLimitReached";
    case Kind::responseBlocked:
        return "responseBlocked";
    case Kind::responseStopped:
        return "responseStopped";
    }
    // Reached only for a value outside the enumerators, such as a cast integer, and behaviour is
    // then undefined.
    std::unreachable();
}

const char* GeminiError::what() const noexcept
{
    // Every name is a string literal, so its data is NUL-terminated.
    return name(m_kind).data();
}

} // namespace norvail
