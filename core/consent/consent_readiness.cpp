/*
 * Turns the consent book and a call's selection into the gaps that block readiness, and gives each
 * gap reason its screen title and a list identity. `ConsentGate::check` drops repeated
 * participants and sorts the signals. It reports selection gaps first, then asks `participantGap`
 * about each known participant and signal, and last checks the consultant's own records under a
 * stricter rule. Nothing is thrown or stored, and an empty gap list means ready.
 */
#include "core/consent/consent_readiness.h"

#include "core/json/json_coding.h"

#include <algorithm>

namespace norvail {

std::string_view title(ConsentGapReason reason) noexcept
{
    switch (reason) {
    case ConsentGapReason::noParticipants:
        return "Choose who is on video";
    case ConsentGapReason::noSignals:
        return "Choose at least one signal";
    case ConsentGapReason::notInCurrentNotice:
        return "The current notice does not cover this signal";
    case ConsentGapReason::unknownPerson:
        return "Not in the consent list";
    case ConsentGapReason::spokenOnly:
        return "Spoken yes only, written consent needed";
    case ConsentGapReason::declined:
        return "Declined";
    case ConsentGapReason::withdrawn:
        return "Withdrawn";
    case ConsentGapReason::outdatedVersion:
        return "Agreed to an outdated notice";
    case ConsentGapReason::noRecord:
        return "No consent recorded";
    case ConsentGapReason::consultantNotAgreed:
        return "Your own consent in Norvail is missing";
    }
    std::unreachable();
}

std::string ConsentGap::id() const
{
    // An absent person or signal is written as "-". A voice gap about the selection gives
    // "-|voice|notInCurrentNotice", and a consultant gap with no id gives
    // "-|-|consultantNotAgreed".
    std::string out = personID.value_or("-");
    out += '|';
    out += signal ? rawValue(*signal) : std::string_view("-");
    out += '|';
    out += rawValue(reason);
    return out;
}

// The gap a participant's latest decision leaves for one signal, if any.
static std::optional<ConsentGapReason> participantGap(
    const ConsentBook& book, const std::string& personID, ConsentSignal signal)
{
    // Only the most recent record for this person and signal decides, so an earlier agreement does
    // not outweigh a later decline or withdrawal.
    const std::optional<ConsentRecord> decided = latest(book, personID, signal);
    if (!decided)
        return ConsentGapReason::noRecord;
    switch (decided->decision) {
    case ConsentDecision::declined:
        return ConsentGapReason::declined;
    case ConsentDecision::withdrawn:
        return ConsentGapReason::withdrawn;
    case ConsentDecision::agreed:
        // Spoken is tested first, so a spoken agreement to an outdated notice reports spokenOnly.
        if (decided->channel == ConsentChannel::spoken)
            return ConsentGapReason::spokenOnly;
        // A record at version 2 with minimumAcceptedVersion 3 gives outdatedVersion. At version 3
        // or above it leaves no gap.
        if (decided->noticeVersion < book.minimumAcceptedVersion)
            return ConsentGapReason::outdatedVersion;
        return std::nullopt;
    }
    std::unreachable();
}

ConsentReadiness ConsentGate::check(const ConsentBook& book,
    const std::vector<std::string>& participants, const std::optional<std::string>& consultantID,
    const std::vector<ConsentSignal>& signals)
{
    // Sorting also removes repeats, so the order of the gaps does not depend on the order the
    // caller passed.
    const std::vector<ConsentSignal> chosen = sortedSignals(signals);
    // A repeated participant keeps only its first position, so "a", "b", "a" yields gaps for "a"
    // and then "b", each once.
    std::vector<std::string> distinct;
    for (const std::string& participant : participants) {
        if (std::find(distinct.begin(), distinct.end(), participant) == distinct.end())
            distinct.push_back(participant);
    }

    ConsentReadiness readiness;
    auto add = [&](std::optional<std::string> personID, std::optional<ConsentSignal> signal,
                   ConsentGapReason reason) {
        readiness.gaps.push_back(
            ConsentGap { .personID = std::move(personID), .signal = signal, .reason = reason });
    };

    if (distinct.empty())
        add(std::nullopt, std::nullopt, ConsentGapReason::noParticipants);
    // Without a current notice no signal counts as covered, so every chosen signal gets a
    // notInCurrentNotice gap.
    const std::optional<ConsentNotice> notice = current(book);
    if (chosen.empty())
        add(std::nullopt, std::nullopt, ConsentGapReason::noSignals);
    for (const ConsentSignal signal : chosen) {
        const bool covered = notice
            && std::find(notice->signals.begin(), notice->signals.end(), signal)
                != notice->signals.end();
        if (!covered)
            add(std::nullopt, signal, ConsentGapReason::notInCurrentNotice);
    }

    for (const std::string& participant : distinct) {
        // A participant missing from the book gets one unknownPerson gap and no per-signal gaps.
        if (!person(book, participant)) {
            add(participant, std::nullopt, ConsentGapReason::unknownPerson);
            continue;
        }
        for (const ConsentSignal signal : chosen) {
            if (const auto reason = participantGap(book, participant, signal))
                add(participant, signal, *reason);
        }
    }

    // A missing or unknown consultant gives a single gap without a signal and ends the check, so
    // no per-signal consultant gaps follow.
    if (!consultantID || !person(book, *consultantID)) {
        add(consultantID, std::nullopt, ConsentGapReason::consultantNotAgreed);
        return readiness;
    }
    // The consultant's own consent counts only when given inside Norvail and still current.
    for (const ConsentSignal signal : chosen) {
        const std::optional<ConsentRecord> own = latest(book, *consultantID, signal);
        // Besides the latest record being an agreement through the `norvail` channel, `status`
        // must also report agreedInWriting for this person and signal.
        const bool agreedHere = own && own->decision == ConsentDecision::agreed
            && own->channel == ConsentChannel::norvail
            && status(book, *consultantID, signal) == ConsentStatus::agreedInWriting;
        if (!agreedHere)
            add(consultantID, signal, ConsentGapReason::consultantNotAgreed);
    }
    return readiness;
}

} // namespace norvail
