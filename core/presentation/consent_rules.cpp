/*
 * Builds the text and choices of the consent screens from a consent book. That covers what a
 * person is called, their status per signal, which notice versions may be the minimum, whether a
 * draft notice differs, and the lines of the record history. Lookups go through the book helpers
 * such as current, person, consultant, status and latest. The consultant is marked with "(you)" or
 * left out wherever book.consultantID matches. statusLine, mayWithdraw and readinessSignals walk
 * the fixed face-then-voice order of allSignals.
 */
#include "core/presentation/consent_rules.h"

#include "core/consent/consent_error.h"
#include "core/json/json_coding.h"
#include "core/presentation/locale_text.h"
#include "core/presentation/source_date_text.h"
#include "core/text/text.h"

#include <algorithm>
#include <fmt/format.h>

namespace norvail::ConsentRules {

namespace {

// The fixed order face, then voice, decides how the signals appear in the status line and the
// readiness list.
constexpr std::array<ConsentSignal, 2> allSignals = { ConsentSignal::face, ConsentSignal::voice };

std::string_view shortLabel(ConsentSignal signal) noexcept
{
    return signal == ConsentSignal::face ? "Face" : "Voice";
}

bool covers(const ConsentNotice& notice, ConsentSignal signal)
{
    return std::ranges::find(notice.signals, signal) != notice.signals.end();
}

} // namespace

bool noticeOverstates(const ConsentBook& book)
{
    const std::optional<ConsentNotice> notice = current(book);
    if (!notice)
        return false;
    // Name, short text and details are joined with spaces and lowercased, so a term matches
    // whatever case it was typed in.
    const std::string text
        = lowercased(notice->name + " " + notice->shortText + " " + notice->details);
    // The result is true once any term occurs anywhere in that text, even inside a longer word.
    return std::ranges::any_of(unusedSignalTerms,
        [&text](std::string_view term) { return text.find(term) != std::string::npos; });
}

std::string consultantName(const ConsentBook& book)
{
    const std::optional<ConsentPerson> own = consultant(book);
    // Without a consultant in the book the result is the empty string.
    return own ? own->name : std::string();
}

std::string displayName(const ConsentBook& book, std::string_view id)
{
    const std::optional<ConsentPerson> found = person(book, id);
    // An id that is no longer in the book still gets a row title.
    if (!found)
        return "Removed person";
    if (book.consultantID && *book.consultantID == id)
        return found->name + " (you)";
    return found->name;
}

std::string statusLine(const ConsentBook& book, std::string_view personID)
{
    std::string line;
    // The result reads "Face: {status} · Voice: {status}", and the separator goes only between the
    // two parts.
    for (ConsentSignal signal : allSignals) {
        if (!line.empty())
            line += " · ";
        line += fmt::format("{}: {}", shortLabel(signal), title(status(book, personID, signal)));
    }
    return line;
}

bool mayWithdraw(const ConsentBook& book, std::string_view personID)
{
    return std::ranges::any_of(allSignals, [&](ConsentSignal signal) {
        // Withdrawal is offered while the latest record for either signal is anything but a
        // withdrawal. A person with no records for either signal gets false.
        const std::optional<ConsentRecord> last = latest(book, personID, signal);
        return last && last->decision != ConsentDecision::withdrawn;
    });
}

std::string withdrawItemText(ConsentChannel channel)
{
    return "Withdrawn via " + lowercased(title(channel));
}

std::string gapLine(const ConsentBook& book, const ConsentGap& gap)
{
    std::string line;
    if (gap.personID)
        line = displayName(book, *gap.personID);
    else
        line = gap.reason == ConsentGapReason::consultantNotAgreed ? "You" : "Call";
    if (gap.signal)
        line += fmt::format(" · {}", title(*gap.signal));
    line += fmt::format(" · {}", title(gap.reason));
    return line;
}

LimitCaption limitCaption(std::string_view label, std::string_view text, std::size_t limit)
{
    // Graphemes of the trimmed text are counted, so outer spaces do not count and a combined
    // character counts once. Over means strictly more than the limit, so 40/40 is not over.
    const std::size_t count = graphemeCount(trimmed(text));
    return { fmt::format("{} · {}/{}", label, count, limit), count > limit };
}

NoticeDraftState draftState(const ConsentBook& book, const ConsentNotice& draft)
{
    std::optional<ConsentNotice> clean;
    // A draft that normalized rejects with ConsentError leaves `clean` empty instead of throwing
    // out of this function.
    try {
        clean = normalized(draft);
    } catch (const ConsentError&) {
    }
    const std::optional<ConsentNotice> present = current(book);
    // With no current notice every draft counts as changed, and the first value only says whether
    // it normalizes.
    if (!present)
        return { clean.has_value(), true };
    if (!clean)
        return { false, true };
    // A draft that normalizes is compared with the current notice in its normalized form.
    return { true, !sameText(*clean, *present) };
}

std::vector<std::int64_t> minimumChoices(const ConsentBook& book)
{
    std::vector<std::int64_t> choices;
    if (const std::optional<ConsentNotice> present = current(book)) {
        // A minimum of 2 with current version 4 gives 2, 3 and 4; a minimum above the current
        // version, or no current notice, gives none.
        for (std::int64_t version = book.minimumAcceptedVersion; version <= present->version;
             ++version)
            choices.push_back(version);
    }
    return choices;
}

bool maySaveName(const ConsentBook& book, std::string_view typed)
{
    if (isBlank(typed))
        return false;
    const std::optional<ConsentPerson> own = consultant(book);
    return !own || own->name != typed;
}

std::vector<ConsentSignal> coveredSignals(
    const ConsentBook& book, std::int64_t version, const std::set<ConsentSignal>& chosen)
{
    std::vector<ConsentSignal> covered;
    // The order follows the notice's own signal list and not the chosen set, and a version with no
    // notice gives an empty list.
    if (const std::optional<ConsentNotice> chosenNotice = notice(book, version)) {
        for (ConsentSignal signal : chosenNotice->signals)
            if (chosen.contains(signal))
                covered.push_back(signal);
    }
    return covered;
}

std::vector<ConsentPerson> readinessPeople(const ConsentBook& book)
{
    std::vector<ConsentPerson> shown;
    for (const ConsentPerson& entry : book.people)
        if (!book.consultantID || entry.id != *book.consultantID)
            shown.push_back(entry);
    return shown;
}

std::vector<std::string> readinessParticipants(
    const ConsentBook& book, const std::set<std::string>& chosen)
{
    std::vector<std::string> ids;
    // Filtering readinessPeople keeps the book's order of people and drops the consultant even
    // when the consultant was chosen.
    for (const ConsentPerson& entry : readinessPeople(book))
        if (chosen.contains(entry.id))
            ids.push_back(entry.id);
    return ids;
}

std::vector<ConsentSignal> readinessSignals(
    const ConsentBook& book, const std::set<ConsentSignal>& requested)
{
    const std::optional<ConsentNotice> present = current(book);
    std::vector<ConsentSignal> shown;
    for (ConsentSignal signal : allSignals)
        if ((present && covers(*present, signal)) || requested.contains(signal))
            shown.push_back(signal);
    return shown;
}

std::string ownConsentLabel(const ConsentNotice& notice)
{
    std::vector<std::string_view> raw;
    for (ConsentSignal signal : notice.signals)
        raw.push_back(rawValue(signal));
    return "I agree to the current notice for my " + LocaleText::conjunction(raw);
}

std::string recordFirstLine(const ConsentBook& book, const ConsentRecord& entry)
{
    std::string line = name(book, entry);
    if (book.consultantID && *book.consultantID == entry.personID)
        line += " (you)";
    line += fmt::format(" · {}", title(entry.decision));
    // Only a spoken agreement gets the note; spoken refusals and withdrawals do not.
    if (entry.decision == ConsentDecision::agreed && entry.channel == ConsentChannel::spoken)
        line += " (spoken, not written)";
    return line;
}

std::string recordSecondLine(const ConsentRecord& entry)
{
    std::string signals;
    for (ConsentSignal signal : entry.signals) {
        // Signals keep the record's own order, separated by commas.
        if (!signals.empty())
            signals += ", ";
        signals += title(signal);
    }
    return fmt::format("{} · {} · notice version {} · {}", dateTimeText(entry.recordedAt),
        title(entry.channel), entry.noticeVersion, signals);
}

std::string historyTitle(const ConsentBook& book, const ConsentNotice& notice)
{
    std::string text = fmt::format(
        "Version {} · {} · {}", notice.version, notice.name, dateTimeText(notice.createdAt));
    // Only versions below the minimum are marked, so the minimum version itself reads as still
    // accepted.
    if (notice.version < book.minimumAcceptedVersion)
        text += " · no longer accepted";
    return text;
}

} // namespace norvail::ConsentRules
