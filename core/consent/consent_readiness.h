#pragma once

#include "core/consent/consent_book.h"
#include "core/consent/consent_vocabulary.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace norvail {

// Why a readiness check fails.
enum class ConsentGapReason {
    noParticipants,
    noSignals,
    notInCurrentNotice,
    unknownPerson,
    spokenOnly,
    declined,
    withdrawn,
    outdatedVersion,
    noRecord,
    consultantNotAgreed,
};

constexpr auto rawValueTable(ConsentGapReason)
{
    using enum ConsentGapReason;
    return std::array {
        std::pair { noParticipants, std::string_view("noParticipants") },
        std::pair { noSignals, std::string_view("noSignals") },
        std::pair { notInCurrentNotice, std::string_view("notInCurrentNotice") },
        std::pair { unknownPerson, std::string_view("unknownPerson") },
        std::pair { spokenOnly, std::string_view("spokenOnly") },
        std::pair { declined, std::string_view("declined") },
        std::pair { withdrawn, std::string_view("withdrawn") },
        std::pair { outdatedVersion, std::string_view("outdatedVersion") },
        std::pair { noRecord, std::string_view("noRecord") },
        std::pair { consultantNotAgreed, std::string_view("consultantNotAgreed") },
    };
}

[[nodiscard]] std::string_view title(ConsentGapReason reason) noexcept;

// One reason why the check fails; person and signal are absent for gaps about the selection.
struct ConsentGap {
    std::optional<std::string> personID;
    std::optional<ConsentSignal> signal;
    ConsentGapReason reason = ConsentGapReason::noRecord;

    friend bool operator==(const ConsentGap&, const ConsentGap&) = default;

    // Its identity in lists: person id or "-", "|", signal or "-", "|", reason:
    // "-|face|notInCurrentNotice".
    [[nodiscard]] std::string id() const;
};

struct ConsentReadiness {
    std::vector<ConsentGap> gaps; // in the order found

    friend bool operator==(const ConsentReadiness&, const ConsentReadiness&) = default;
    [[nodiscard]] bool ready() const noexcept { return gaps.empty(); }
};

// Whether the people on video and the consultant all agreed in writing to the current notice for
// the chosen signals. A status report only: nothing is switched by its result.
namespace ConsentGate {

// Lists the gaps: the selection itself (no participants, no signals, signals the current notice
// does not cover), then each distinct participant in order, then the consultant, whose own
// agreement must be given in Norvail. Signals are checked face before voice. Never fails.
[[nodiscard]] ConsentReadiness check(const ConsentBook& book,
    const std::vector<std::string>& participants, const std::optional<std::string>& consultantID,
    const std::vector<ConsentSignal>& signals);

} // namespace ConsentGate

} // namespace norvail
