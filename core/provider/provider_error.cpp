/*
 * Maps each ProviderError kind to two fixed strings: its case name, which what() returns, and the
 * sentence for the consultant, which message() returns. Both switches list every enumerator and
 * mark the end as unreachable, so a new kind must be added to each of them.
 */
#include "core/provider/provider_error.h"

#include <utility>

namespace norvail {

// Returns the enumerator's own spelling, so Kind::invalidWorkspace gives "invalidWorkspace";
// what() hands this out as a C string.
std::string_view name(ProviderError::Kind kind) noexcept
{
    using Kind = ProviderError::Kind;
    switch (kind) {
    case Kind::invalidKey:
        return "invalidKey";
    case Kind::invalidModel:
        return "invalidModel";
    case Kind::invalidWorkspace:
        return "invalidWorkspace";
    case Kind::invalidOutputLimit:
        return "invalidOutputLimit";
    case Kind::invalidResponse:
        return "invalidResponse";
    case Kind::refusal:
        return "refusal";
    case Kind::incomplete:
        return "incomplete";
    case Kind::unknownCompletion:
        return "unknownCompletion";
    case Kind::unsupportedTier:
        return "unsupportedTier";
    case Kind::unsupportedPricing:
        return "unsupportedPricing";
    }
    std::unreachable();
}

// The sentences are English whatever the coaching language; the tier and pricing cases also tell
// the consultant that no advice was accepted.
std::string_view message(ProviderError::Kind kind) noexcept
{
    using Kind = ProviderError::Kind;
    switch (kind) {
    case Kind::invalidKey:
        return "Enter a valid API key for the selected provider.";
    case Kind::invalidModel:
        return "Enter a valid model ID for the selected provider.";
    case Kind::invalidWorkspace:
        return "Enter a valid Claude workspace ID or leave it empty.";
    case Kind::invalidOutputLimit:
        return "The requested response limit is invalid.";
    case Kind::invalidResponse:
        return "The provider returned an invalid response.";
    case Kind::refusal:
        return "The provider declined this request.";
    case Kind::incomplete:
        return "The provider did not complete this response.";
    case Kind::unknownCompletion:
        return "The provider returned an unrecognized completion state.";
    case Kind::unsupportedTier:
        return "The provider reported an unsupported processing mode. No advice was accepted.";
    case Kind::unsupportedPricing:
        return "The provider reported usage outside the confirmed pricing limits. No advice was "
               "accepted.";
    }
    std::unreachable();
}

const char* ProviderError::what() const noexcept
{
    // Every name is a string literal, so its data is NUL-terminated.
    return name(m_kind).data();
}

// The namespace qualifier is needed because, inside the class, the unqualified name would find
// this member function instead of the free one.
std::string_view ProviderError::message() const noexcept
{
    return norvail::message(m_kind);
}

} // namespace norvail
