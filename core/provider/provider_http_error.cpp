/*
 * Gives each classified HTTP failure its sentence for the consultant and its raw name. The free
 * reasonText maps a Reason to a fixed English sentence; the member reasonText yields nothing for
 * an unclassified error; what() returns the raw value from rawValue, or "unclassified" when there
 * is no reason.
 */
#include "core/provider/provider_http_error.h"

#include "core/json/json_coding.h"

namespace norvail {

// The switch lists all twelve reasons and marks its end as unreachable, so a new Reason needs a
// sentence here as well as an entry in rawValueTable.
std::string_view reasonText(ProviderHTTPError::Reason reason) noexcept
{
    using Reason = ProviderHTTPError::Reason;
    switch (reason) {
    case Reason::creditBalance:
        return "The provider account has no usable credit, quota or spending allowance for this "
               "key.";
    case Reason::modelAccess:
        return "This key cannot use the selected model.";
    case Reason::unsupportedSetting:
        return "The selected model does not accept one of Norvail's request settings, such as "
               "reasoning effort.";
    case Reason::responseFormat:
        return "The provider rejected the response format Norvail requested.";
    case Reason::authentication:
        return "The provider rejected access: it did not accept the key.";
    case Reason::permission:
        return "The provider rejected access: the key's account or workspace does not allow this "
               "request.";
    case Reason::requestTooLarge:
        return "The request is larger than the provider allows.";
    case Reason::rateLimited:
        return "The provider rate or account quota limit was reached.";
    case Reason::overloaded:
        return "The provider is temporarily overloaded.";
    case Reason::notFound:
        return "The provider did not recognize the endpoint or model.";
    case Reason::serverError:
        return "The provider had an internal error.";
    case Reason::invalidRequest:
        return "The provider reported an invalid request.";
    }
    std::unreachable();
}

std::optional<std::string_view> ProviderHTTPError::reasonText() const noexcept
{
    if (!reason)
        return std::nullopt;
    // The namespace qualifier reaches the free function, which this member of the same name would
    // otherwise hide.
    return norvail::reasonText(*reason);
}

const char* ProviderHTTPError::what() const noexcept
{
    // The raw values are string literals, so their data is NUL-terminated.
    return reason ? rawValue(*reason).data() : "unclassified";
}

} // namespace norvail
