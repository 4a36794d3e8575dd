/*
 * Keeps a consent book: versioned notices whose last entry is the current one, a list of people,
 * and a log of consent records that these functions only ever append to. Each change either
 * completes or throws a ConsentError before touching the book. `publish` numbers each new notice
 * one past the last. Every record passes `detail::validated` before it is stored, and `withdraw`
 * builds its several records on a copy and commits them together. The queries (`latest`, `status`,
 * `log`, `wouldBeLatest`) all treat the record with the greatest `recordedAt` as newest, and the
 * later position as newer when dates are equal.
 */
#include "core/consent/consent_book.h"

#include "core/consent/consent_book_detail.h"
#include "core/consent/consent_error.h"
#include "core/json/json_coding.h"
#include "core/text/text.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <map>

namespace norvail {

// Both limits count grapheme clusters through `graphemeCount`, not bytes.
static constexpr std::size_t maxNoteCharacters = 200;
static constexpr std::size_t maxReferenceCharacters = 200;

// Every caller refuses before it modifies the book, so a thrown ConsentError leaves the book as it
// was.
[[noreturn]] static void refuse(ConsentError::Kind kind)
{
    throw ConsentError(kind);
}

// Notices are only appended with rising versions, so the back one is current; null only for a book
// without notices.
static const ConsentNotice* currentNotice(const ConsentBook& book)
{
    return book.notices.empty() ? nullptr : &book.notices.back();
}

static const ConsentNotice* findNotice(const ConsentBook& book, std::int64_t version)
{
    const auto it = std::find_if(book.notices.begin(), book.notices.end(),
        [&](const ConsentNotice& candidate) { return candidate.version == version; });
    return it == book.notices.end() ? nullptr : &*it;
}

static const ConsentPerson* findPerson(const ConsentBook& book, std::string_view id)
{
    const auto it = std::find_if(book.people.begin(), book.people.end(),
        [&](const ConsentPerson& candidate) { return candidate.id == id; });
    return it == book.people.end() ? nullptr : &*it;
}

static bool covers(const std::vector<ConsentSignal>& signals, ConsentSignal signal)
{
    return std::find(signals.begin(), signals.end(), signal) != signals.end();
}

// Log order: later date first wins, and for equal dates the later position; the last record in
// `records` at the greatest date is therefore the latest.
static const ConsentRecord* latestRecord(
    const ConsentBook& book, std::string_view personID, ConsentSignal signal)
{
    // The `>=` lets a later position replace an equal date. For example, matching records at
    // positions 0, 1 and 2 dated 5, 7 and 7 leave `best` at position 2.
    const ConsentRecord* best = nullptr;
    for (const ConsentRecord& candidate : book.records) {
        if (candidate.personID != personID || !covers(candidate.signals, signal))
            continue;
        if (best == nullptr || candidate.recordedAt >= best->recordedAt)
            best = &candidate;
    }
    return best;
}

static bool fitsCharacters(std::string_view text, std::size_t maxCharacters)
{
    return graphemeCount(text) <= maxCharacters;
}

// The book starts with the starter notice, so `currentNotice` is not null for it.
ConsentBook ConsentBook::starter(Date at)
{
    ConsentBook book;
    book.notices.push_back(ConsentNotice::starter(at));
    return book;
}

std::optional<ConsentNotice> current(const ConsentBook& book)
{
    if (const ConsentNotice* found = currentNotice(book))
        return *found;
    return std::nullopt;
}

std::optional<ConsentNotice> notice(const ConsentBook& book, std::int64_t version)
{
    if (const ConsentNotice* found = findNotice(book, version))
        return *found;
    return std::nullopt;
}

std::optional<ConsentPerson> person(const ConsentBook& book, std::string_view id)
{
    if (const ConsentPerson* found = findPerson(book, id))
        return *found;
    return std::nullopt;
}

std::optional<ConsentPerson> consultant(const ConsentBook& book)
{
    if (!book.consultantID)
        return std::nullopt;
    return person(book, *book.consultantID);
}

// Returns false, and changes nothing, when the normalized draft matches the current notice by
// `sameText`; that check runs before `now` is tested. A material notice raises the minimum to its
// own version: with a current version 3 the new notice is 4, and agreements on 1 to 3 then report
// `outdatedVersion`.
bool publish(ConsentBook& book, const ConsentNotice& draft, bool material, Date now)
{
    ConsentNotice notice = normalized(draft);
    const ConsentNotice* latestNotice = currentNotice(book);
    if (latestNotice != nullptr && sameText(notice, *latestNotice))
        return false;
    if (!std::isfinite(now))
        refuse(ConsentError::Kind::invalidNotice);
    notice.version = latestNotice == nullptr ? 1 : latestNotice->version + 1;
    notice.createdAt = now;
    const std::int64_t version = notice.version;
    book.notices.push_back(std::move(notice));
    if (material)
        book.minimumAcceptedVersion = version;
    return true;
}

// The minimum may only rise and may not pass the current version. With a minimum of 2 and a
// current version of 5, values 2 to 5 are accepted and 1 or 6 are refused; a book without notices
// refuses every value.
void setMinimumAcceptedVersion(ConsentBook& book, std::int64_t version)
{
    const ConsentNotice* latestNotice = currentNotice(book);
    if (latestNotice == nullptr || version < book.minimumAcceptedVersion
        || version > latestNotice->version)
        refuse(ConsentError::Kind::invalidMinimumVersion);
    book.minimumAcceptedVersion = version;
}

// Duplicate checks run on the normalized person: the id exactly, the name case-folded, so "Ana"
// and "ANA" clash.
ConsentPerson addPerson(
    ConsentBook& book, std::string_view name, std::optional<std::string> contact, std::string id)
{
    ConsentPerson added = normalized(ConsentPerson {
        .id = std::move(id), .name = std::string(name), .contact = std::move(contact) });
    if (findPerson(book, added.id) != nullptr)
        refuse(ConsentError::Kind::duplicateID);
    const std::string folded = caseFolded(added.name);
    for (const ConsentPerson& existing : book.people) {
        if (caseFolded(existing.name) == folded)
            refuse(ConsentError::Kind::duplicateName);
    }
    book.people.push_back(added);
    return added;
}

// The person keeps its id and position, and the name clash check skips the person itself, so a
// change only in case passes.
void updatePerson(ConsentBook& book, std::string_view id, std::string_view name,
    std::optional<std::string> contact)
{
    const auto position = std::find_if(book.people.begin(), book.people.end(),
        [&](const ConsentPerson& candidate) { return candidate.id == id; });
    if (position == book.people.end())
        refuse(ConsentError::Kind::unknownPerson);
    ConsentPerson changed = normalized(ConsentPerson {
        .id = std::string(id), .name = std::string(name), .contact = std::move(contact) });
    const std::string folded = caseFolded(changed.name);
    for (const ConsentPerson& other : book.people) {
        if (other.id != id && caseFolded(other.name) == folded)
            refuse(ConsentError::Kind::duplicateName);
    }
    *position = std::move(changed);
}

// The given id is used only when a person is added: when there is no consultant, or `consultantID`
// names no one in `people`. A name clash throws before `consultantID` changes.
ConsentPerson setConsultant(ConsentBook& book, std::string_view name, std::string id)
{
    if (book.consultantID) {
        if (const ConsentPerson* existing = findPerson(book, *book.consultantID)) {
            // Copied because `updatePerson` takes a view and overwrites this stored person, which
            // would change the string that view reads; the person is looked up again afterwards
            // for the same reason.
            const std::string existingID = existing->id;
            updatePerson(book, existingID, name, existing->contact);
            return *findPerson(book, existingID);
        }
    }
    ConsentPerson added = addPerson(book, name, std::nullopt, std::move(id));
    book.consultantID = added.id;
    return added;
}

namespace detail {

// Checks run in a fixed order (person, name, notice version, signals, id, limits), so that order
// decides which kind is thrown when several fail. The returned entry carries the sorted signals,
// the trimmed note and a resolved name.
ConsentRecord validated(const ConsentBook& book, ConsentRecord entry, Date now)
{
    entry.signals = sortedSignals(std::move(entry.signals));
    entry.note = trimmed(normalizedText(entry.note));
    const ConsentPerson* owner = findPerson(book, entry.personID);
    if (owner == nullptr)
        refuse(ConsentError::Kind::unknownPerson);
    // The name is kept on the record, so `name` can still show it after the person is renamed or
    // gone.
    entry.personName = entry.personName ? trimmed(normalizedText(*entry.personName)) : owner->name;
    const std::size_t nameCount = graphemeCount(*entry.personName);
    if (nameCount < 1 || nameCount > maxPersonNameCharacters)
        refuse(ConsentError::Kind::invalidRecord);
    const ConsentNotice* decided = findNotice(book, entry.noticeVersion);
    if (decided == nullptr)
        refuse(ConsentError::Kind::unknownVersion);
    // A record must name at least one signal, and every signal must be listed by the notice
    // version it cites.
    if (entry.signals.empty()
        || !std::all_of(entry.signals.begin(), entry.signals.end(),
            [&](ConsentSignal signal) { return covers(decided->signals, signal); }))
        refuse(ConsentError::Kind::signalsNotInNotice);
    if (entry.id.empty()
        || std::any_of(book.records.begin(), book.records.end(),
            [&](const ConsentRecord& existing) { return existing.id == entry.id; }))
        refuse(ConsentError::Kind::duplicateID);
    // Written as "not within" so that a NaN date or `now` is refused too.
    const bool withinLimits = fitsCharacters(entry.note, maxNoteCharacters)
        && (!entry.opportunityID || fitsCharacters(*entry.opportunityID, maxReferenceCharacters))
        && (!entry.callID || fitsCharacters(*entry.callID, maxReferenceCharacters))
        && std::isfinite(entry.recordedAt)
        && entry.recordedAt <= now + ConsentBook::futureAllowance;
    if (!withinLimits)
        refuse(ConsentError::Kind::invalidRecord);
    return entry;
}

} // namespace detail

// A missing `at` records the entry at `now`; `personName` is left empty for `validated` to fill
// from the person.
ConsentRecord record(ConsentBook& book, std::string personID, ConsentDecision decision,
    ConsentChannel channel, std::int64_t noticeVersion, std::vector<ConsentSignal> signals,
    std::optional<Date> at, Date now, std::optional<std::string> opportunityID,
    std::optional<std::string> callID, std::string note, std::string id)
{
    return record(book,
        ConsentRecord {
            .id = std::move(id),
            .personID = std::move(personID),
            .decision = decision,
            .channel = channel,
            .noticeVersion = noticeVersion,
            .signals = std::move(signals),
            .recordedAt = at.value_or(now),
            .opportunityID = std::move(opportunityID),
            .callID = std::move(callID),
            .note = std::move(note),
            .personName = std::nullopt,
        },
        now);
}

// Appending at the end makes this record win ties on date in `latestRecord`.
ConsentRecord record(ConsentBook& book, ConsentRecord entry, Date now)
{
    ConsentRecord stored = detail::validated(book, std::move(entry), now);
    book.records.push_back(stored);
    return stored;
}

// Each signal whose latest record exists and is not a withdrawal is grouped under the current
// notice's version when that notice covers it, otherwise under the version of its latest record.
// One withdrawal is written per group, in ascending version order through the map, all sharing
// `note`, `channel` and one stamp.
std::vector<ConsentRecord> withdraw(ConsentBook& book, std::string_view personID,
    ConsentChannel channel, Date now, std::string note, const std::function<std::string()>& id)
{
    if (findPerson(book, personID) == nullptr)
        refuse(ConsentError::Kind::unknownPerson);
    const ConsentNotice* latestNotice = currentNotice(book);
    std::map<std::int64_t, std::vector<ConsentSignal>> groups;
    for (const ConsentSignal signal : allCases<ConsentSignal>()) {
        const ConsentRecord* decided = latestRecord(book, personID, signal);
        if (decided == nullptr || decided->decision == ConsentDecision::withdrawn)
            continue;
        const bool currentCovers = latestNotice != nullptr && covers(latestNotice->signals, signal);
        groups[currentCovers ? latestNotice->version : decided->noticeVersion].push_back(signal);
    }
    if (groups.empty())
        return {};

    std::optional<Date> newest;
    for (const ConsentRecord& existing : book.records) {
        if (existing.personID == personID && (!newest || existing.recordedAt > *newest))
            newest = existing.recordedAt;
    }
    // The stamp is never earlier than the person's newest record, so each withdrawal becomes
    // latest: newest 100 and now 90 give 100, and a NaN `now` also gives 100. That stamp is passed
    // as `now` so the future check in `validated` measures against it.
    const Date stamp = newest && !(now > *newest) ? *newest : now;

    // Built on a copy so that a refused record leaves none of this call's records behind.
    ConsentBook working = book;
    std::vector<ConsentRecord> appended;
    // `id()` is called once per group. Earlier records of this call are already in `working`, so a
    // repeated id is refused as a duplicate.
    for (auto& [version, signals] : groups) {
        ConsentRecord stored = detail::validated(working,
            ConsentRecord {
                .id = id(),
                .personID = std::string(personID),
                .decision = ConsentDecision::withdrawn,
                .channel = channel,
                .noticeVersion = version,
                .signals = signals,
                .recordedAt = stamp,
                .opportunityID = std::nullopt,
                .callID = std::nullopt,
                .note = note,
                .personName = std::nullopt,
            },
            stamp);
        working.records.push_back(stored);
        appended.push_back(std::move(stored));
    }
    // Only the records are taken from the copy; nothing else of `working` changed.
    book.records = std::move(working.records);
    return appended;
}

std::optional<ConsentRecord> latest(
    const ConsentBook& book, std::string_view personID, ConsentSignal signal)
{
    if (const ConsentRecord* found = latestRecord(book, personID, signal))
        return *found;
    return std::nullopt;
}

// True when no covering record is dated after `at`; an equal date counts, since an appended record
// would then win on position. An empty signal list gives true.
bool wouldBeLatest(const ConsentBook& book, std::string_view personID,
    const std::vector<ConsentSignal>& signals, Date at)
{
    return std::all_of(signals.begin(), signals.end(), [&](ConsentSignal signal) {
        const ConsentRecord* found = latestRecord(book, personID, signal);
        return found == nullptr || found->recordedAt <= at;
    });
}

// A spoken agreement reports `spokenOnly` whatever its version; only written agreements are
// compared with `minimumAcceptedVersion`.
ConsentStatus status(const ConsentBook& book, std::string_view personID, ConsentSignal signal)
{
    const ConsentRecord* found = latestRecord(book, personID, signal);
    if (found == nullptr)
        return ConsentStatus::noRecord;
    switch (found->decision) {
    case ConsentDecision::declined:
        return ConsentStatus::declined;
    case ConsentDecision::withdrawn:
        return ConsentStatus::withdrawn;
    case ConsentDecision::agreed:
        if (found->channel == ConsentChannel::spoken)
            return ConsentStatus::spokenOnly;
        if (found->noticeVersion < book.minimumAcceptedVersion)
            return ConsentStatus::outdatedVersion;
        return ConsentStatus::agreedInWriting;
    }
    std::unreachable();
}

std::vector<ConsentRecord> log(const ConsentBook& book, const std::optional<std::string>& personID)
{
    // With no `personID`, every record is listed. For example, positions 0, 1 and 2 dated 5, 7 and
    // 7 reverse to 2, 1, 0, and the descending sort keeps that order, so 2 and 1 come before 0.
    std::vector<std::size_t> positions;
    for (std::size_t position = 0; position < book.records.size(); ++position) {
        if (!personID || book.records[position].personID == *personID)
            positions.push_back(position);
    }
    // Walking the positions backwards and sorting stably by date leaves equal dates with the
    // later position first.
    std::reverse(positions.begin(), positions.end());
    std::stable_sort(positions.begin(), positions.end(), [&](std::size_t a, std::size_t b) {
        return book.records[a].recordedAt > book.records[b].recordedAt;
    });
    std::vector<ConsentRecord> out;
    out.reserve(positions.size());
    for (const std::size_t position : positions)
        out.push_back(book.records[position]);
    return out;
}

// Prefers the name stored on the record, then the person's current name, then a fixed placeholder.
std::string name(const ConsentBook& book, const ConsentRecord& entry)
{
    if (entry.personName)
        return *entry.personName;
    if (const ConsentPerson* owner = findPerson(book, entry.personID))
        return owner->name;
    return "Removed person";
}

} // namespace norvail
