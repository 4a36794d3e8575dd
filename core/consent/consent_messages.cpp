/*
 * Builds the texts a consultant sends to ask for consent before a call, all from the current
 * notice rendered for that consultant.
 */
#include "core/consent/consent_messages.h"

#include <fmt/format.h>

namespace norvail {

std::string_view title(ConsentMessageKind kind) noexcept
{
    switch (kind) {
    case ConsentMessageKind::booking:
        return "Booking or invite";
    case ConsentMessageKind::email:
        return "Pre-call email";
    case ConsentMessageKind::meetingChat:
        return "Meeting chat";
    }
    std::unreachable();
}

std::map<ConsentMessageKind, std::string> messages(
    const ConsentBook& book, std::string_view consultant)
{
    const std::optional<ConsentNotice> notice = current(book);
    // With no notice there is nothing to ask for, so the map is empty rather than holding empty
    // texts.
    if (!notice)
        return {};
    const ConsentNotice shown = rendered(*notice, consultant);
    const std::string reply = fmt::format(
        "Reply \"{}\" to agree or \"{}\" to decline. You can change your mind at any time.",
        shown.acceptLabel, shown.declineLabel);
    // The three messages share this body of name, short text, details, reply line and version,
    // separated by blank lines, and differ only in what precedes it.
    const std::string body = fmt::format("{}\n\n{}\n\nDetails: {}\n\n{}\n\nNotice version {}",
        shown.name, shown.shortText, shown.details, reply, shown.version);
    return {
        { ConsentMessageKind::booking, "Before our call: " + body },
        { ConsentMessageKind::email,
            fmt::format("Subject: {} for our call\n\nHi,\n\n{}", shown.name, body) },
        { ConsentMessageKind::meetingChat, "Quick question before we start. " + body },
    };
}

} // namespace norvail
