#pragma once

#include <array>
#include <string_view>
#include <utility>
#include <vector>

// The fixed vocabularies of the consent log. Raw values equal the case names and are what the
// log file and the CSV export write; titles are what the consent screens show.
namespace norvail {

// A cue a consent notice covers. Lists of signals are kept in declaration order (face before
// voice) without repeats.
enum class ConsentSignal { face, voice };

constexpr auto rawValueTable(ConsentSignal)
{
    return std::array {
        std::pair { ConsentSignal::face, std::string_view("face") },
        std::pair { ConsentSignal::voice, std::string_view("voice") },
    };
}

// Where a decision was given; the order is the one the consent screens offer.
enum class ConsentChannel { booking, email, meetingChat, meetingApp, norvail, spoken };

constexpr auto rawValueTable(ConsentChannel)
{
    return std::array {
        std::pair { ConsentChannel::booking, std::string_view("booking") },
        std::pair { ConsentChannel::email, std::string_view("email") },
        std::pair { ConsentChannel::meetingChat, std::string_view("meetingChat") },
        std::pair { ConsentChannel::meetingApp, std::string_view("meetingApp") },
        std::pair { ConsentChannel::norvail, std::string_view("norvail") },
        std::pair { ConsentChannel::spoken, std::string_view("spoken") },
    };
}

enum class ConsentDecision { agreed, declined, withdrawn };

constexpr auto rawValueTable(ConsentDecision)
{
    return std::array {
        std::pair { ConsentDecision::agreed, std::string_view("agreed") },
        std::pair { ConsentDecision::declined, std::string_view("declined") },
        std::pair { ConsentDecision::withdrawn, std::string_view("withdrawn") },
    };
}

// The state of one person for one signal; computed from the log, never stored.
enum class ConsentStatus {
    agreedInWriting,
    spokenOnly,
    declined,
    withdrawn,
    outdatedVersion,
    noRecord,
};

constexpr auto rawValueTable(ConsentStatus)
{
    return std::array {
        std::pair { ConsentStatus::agreedInWriting, std::string_view("agreedInWriting") },
        std::pair { ConsentStatus::spokenOnly, std::string_view("spokenOnly") },
        std::pair { ConsentStatus::declined, std::string_view("declined") },
        std::pair { ConsentStatus::withdrawn, std::string_view("withdrawn") },
        std::pair { ConsentStatus::outdatedVersion, std::string_view("outdatedVersion") },
        std::pair { ConsentStatus::noRecord, std::string_view("noRecord") },
    };
}

[[nodiscard]] std::string_view title(ConsentSignal signal) noexcept;
[[nodiscard]] std::string_view title(ConsentChannel channel) noexcept;
[[nodiscard]] std::string_view title(ConsentDecision decision) noexcept;
[[nodiscard]] std::string_view title(ConsentStatus status) noexcept;

// Every channel but `spoken` leaves a written trace of the decision.
[[nodiscard]] bool countsAsWritten(ConsentChannel channel) noexcept;

// The distinct members of `signals`, face before voice.
[[nodiscard]] std::vector<ConsentSignal> sortedSignals(std::vector<ConsentSignal> signals);

} // namespace norvail
