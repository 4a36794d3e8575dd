#pragma once

#include "core/consent/consent_book.h"

#include <array>
#include <map>
#include <string>
#include <string_view>
#include <utility>

namespace norvail {

// The kinds of request message, in the order the consent screens show them.
enum class ConsentMessageKind { booking, email, meetingChat };

constexpr auto rawValueTable(ConsentMessageKind)
{
    return std::array {
        std::pair { ConsentMessageKind::booking, std::string_view("booking") },
        std::pair { ConsentMessageKind::email, std::string_view("email") },
        std::pair { ConsentMessageKind::meetingChat, std::string_view("meetingChat") },
    };
}

[[nodiscard]] std::string_view title(ConsentMessageKind kind) noexcept;

// Ready-to-send texts asking a lead for consent before the call, one per kind, from the current
// notice rendered for `consultant`; each ends with the notice's version. Empty without a notice.
[[nodiscard]] std::map<ConsentMessageKind, std::string> messages(
    const ConsentBook& book, std::string_view consultant);

} // namespace norvail
