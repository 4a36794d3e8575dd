/*
 * Gives each case of the consent enums its screen title. It also holds two helpers on that
 * vocabulary: which channels count as written, and how a signal list is put in canonical order.
 */
#include "core/consent/consent_vocabulary.h"

#include <algorithm>

namespace norvail {

std::string_view title(ConsentSignal signal) noexcept
{
    switch (signal) {
    case ConsentSignal::face:
        return "Face (expressions and gaze)";
    case ConsentSignal::voice:
        return "Voice (tone)";
    }
    // The switch covers every enumerator, so this is reached only for a value outside the enum,
    // which is undefined behaviour.
    std::unreachable();
}

std::string_view title(ConsentChannel channel) noexcept
{
    switch (channel) {
    case ConsentChannel::booking:
        return "Booking form or invite";
    case ConsentChannel::email:
        return "Email reply";
    case ConsentChannel::meetingChat:
        return "Meeting chat";
    case ConsentChannel::meetingApp:
        return "Meeting app";
    case ConsentChannel::norvail:
        return "In Norvail (consultant)";
    case ConsentChannel::spoken:
        return "Spoken only";
    }
    std::unreachable();
}

std::string_view title(ConsentDecision decision) noexcept
{
    switch (decision) {
    case ConsentDecision::agreed:
        return "Agreed";
    case ConsentDecision::declined:
        return "Declined";
    case ConsentDecision::withdrawn:
        return "Withdrawn";
    }
    std::unreachable();
}

std::string_view title(ConsentStatus status) noexcept
{
    switch (status) {
    case ConsentStatus::agreedInWriting:
        return "Agreed in writing";
    case ConsentStatus::spokenOnly:
        return "Spoken only, not written";
    case ConsentStatus::declined:
        return "Declined";
    case ConsentStatus::withdrawn:
        return "Withdrawn";
    case ConsentStatus::outdatedVersion:
        return "Agreed to an outdated notice";
    case ConsentStatus::noRecord:
        return "No consent recorded";
    }
    std::unreachable();
}

bool countsAsWritten(ConsentChannel channel) noexcept
{
    // Only `spoken` fails the test, so any other enumerator, present or added later, counts as
    // written.
    return channel != ConsentChannel::spoken;
}

std::vector<ConsentSignal> sortedSignals(std::vector<ConsentSignal> signals)
{
    // Sorting follows enumerator order, so face comes before voice. `unique` removes only adjacent
    // repeats, which the sort has brought together, so {voice, face, voice} becomes {face, voice},
    // and an empty input stays empty.
    std::sort(signals.begin(), signals.end());
    signals.erase(std::unique(signals.begin(), signals.end()), signals.end());
    return signals;
}

} // namespace norvail
