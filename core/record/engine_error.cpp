/*
 * Gives each refusal kind its case name, and what() returns the same string.
 */
#include "core/record/engine_error.h"

#include <utility>

namespace norvail {

// Each string must stay spelled exactly like its enumerator, because the application identifies
// refusals by these names. When a kind is added, it needs a case here, or it reaches
// std::unreachable.
std::string_view name(EngineError::Kind kind) noexcept
{
    switch (kind) {
    case EngineError::Kind::invalidSource:
        return "invalidSource";
    case EngineError::Kind::staleProposal:
        return "staleProposal";
    case EngineError::Kind::unauthorized:
        return "unauthorized";
    case EngineError::Kind::staleSelection:
        return "staleSelection";
    case EngineError::Kind::stageUnsupported:
        return "stageUnsupported";
    case EngineError::Kind::conflictRequiresReview:
        return "conflictRequiresReview";
    case EngineError::Kind::deleted:
        return "deleted";
    case EngineError::Kind::invalidImport:
        return "invalidImport";
    case EngineError::Kind::unsupportedSchema:
        return "unsupportedSchema";
    }
    std::unreachable();
}

const char* EngineError::what() const noexcept
{
    // Every name is a string literal, so its data is null-terminated.
    return name(m_kind).data();
}

} // namespace norvail
