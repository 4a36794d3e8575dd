/*
 * Converts the consent log between its JSON form and the in-memory book, and decides whether a
 * decoded book could have come from the log's own operations. Each coder's decode and encode use
 * the same key for every member, so a book written by encoded reads back equal.
 * ConsentBook::decode parses the text, rejects any schema other than 1, then replays the whole
 * book through checkConsistency and turns every ConsentError raised there into damagedBook.
 */
#include "core/consent/consent_book_json.h"

#include "core/consent/consent_book_detail.h"
#include "core/consent/consent_error.h"

#include <limits>

namespace norvail {

ConsentNotice JSONCoder<ConsentNotice>::decode(const Json& value)
{
    // Keys must match those written by encode below; the member shortText is stored under "short".
    return ConsentNotice {
        .version = field<std::int64_t>(value, "version"),
        .name = field<std::string>(value, "name"),
        .shortText = field<std::string>(value, "short"),
        .details = field<std::string>(value, "details"),
        .acceptLabel = field<std::string>(value, "acceptLabel"),
        .declineLabel = field<std::string>(value, "declineLabel"),
        .signals = field<std::vector<ConsentSignal>>(value, "signals"),
        .createdAt = field<Date>(value, "createdAt"),
    };
}

Json JSONCoder<ConsentNotice>::encode(const ConsentNotice& notice)
{
    Json out = Json::object();
    put(out, "version", notice.version);
    put(out, "name", notice.name);
    put(out, "short", notice.shortText);
    put(out, "details", notice.details);
    put(out, "acceptLabel", notice.acceptLabel);
    put(out, "declineLabel", notice.declineLabel);
    put(out, "signals", notice.signals);
    put(out, "createdAt", notice.createdAt);
    return out;
}

ConsentPerson JSONCoder<ConsentPerson>::decode(const Json& value)
{
    return ConsentPerson {
        .id = field<std::string>(value, "id"),
        .name = field<std::string>(value, "name"),
        .contact = optionalField<std::string>(value, "contact"),
    };
}

Json JSONCoder<ConsentPerson>::encode(const ConsentPerson& person)
{
    Json out = Json::object();
    put(out, "id", person.id);
    put(out, "name", person.name);
    put(out, "contact", person.contact);
    return out;
}

ConsentRecord JSONCoder<ConsentRecord>::decode(const Json& value)
{
    // contact, opportunityID, callID and personName are read with optionalField to match encode,
    // which leaves absent optionals out; personName is absent on records stored before name
    // snapshots.
    return ConsentRecord {
        .id = field<std::string>(value, "id"),
        .personID = field<std::string>(value, "personID"),
        .decision = field<ConsentDecision>(value, "decision"),
        .channel = field<ConsentChannel>(value, "channel"),
        .noticeVersion = field<std::int64_t>(value, "noticeVersion"),
        .signals = field<std::vector<ConsentSignal>>(value, "signals"),
        .recordedAt = field<Date>(value, "recordedAt"),
        .opportunityID = optionalField<std::string>(value, "opportunityID"),
        .callID = optionalField<std::string>(value, "callID"),
        .note = field<std::string>(value, "note"),
        .personName = optionalField<std::string>(value, "personName"),
    };
}

Json JSONCoder<ConsentRecord>::encode(const ConsentRecord& entry)
{
    Json out = Json::object();
    put(out, "id", entry.id);
    put(out, "personID", entry.personID);
    put(out, "decision", entry.decision);
    put(out, "channel", entry.channel);
    put(out, "noticeVersion", entry.noticeVersion);
    put(out, "signals", entry.signals);
    put(out, "recordedAt", entry.recordedAt);
    put(out, "opportunityID", entry.opportunityID);
    put(out, "callID", entry.callID);
    put(out, "note", entry.note);
    put(out, "personName", entry.personName);
    return out;
}

ConsentBook JSONCoder<ConsentBook>::decode(const Json& value)
{
    return ConsentBook {
        .schemaVersion = field<std::int64_t>(value, "schemaVersion"),
        .notices = field<std::vector<ConsentNotice>>(value, "notices"),
        .people = field<std::vector<ConsentPerson>>(value, "people"),
        .records = field<std::vector<ConsentRecord>>(value, "records"),
        .minimumAcceptedVersion = field<std::int64_t>(value, "minimumAcceptedVersion"),
        .consultantID = optionalField<std::string>(value, "consultantID"),
    };
}

Json JSONCoder<ConsentBook>::encode(const ConsentBook& book)
{
    Json out = Json::object();
    put(out, "schemaVersion", book.schemaVersion);
    put(out, "notices", book.notices);
    put(out, "people", book.people);
    put(out, "records", book.records);
    put(out, "minimumAcceptedVersion", book.minimumAcceptedVersion);
    put(out, "consultantID", book.consultantID);
    return out;
}

std::string encoded(const ConsentBook& book)
{
    return writePrettyJSON(encodeJSON(book));
}

// Replays the book through the operations that could have produced it; any refusal means the
// file holds something they never write.
static void checkConsistency(const ConsentBook& book)
{
    // The start of the year 4001, later than any date a book can hold, so that no stored date
    // counts as too late.
    constexpr Date farFuture = 63'113'904'000.0;
    // replay starts empty and grows only through the same operations the app uses, so each person
    // and record is checked against what came before it in the file.
    ConsentBook replay;
    for (std::size_t index = 0; index < book.notices.size(); ++index) {
        const ConsentNotice& stored = book.notices[index];
        validate(stored);
        // Versions must run 1, 2, 3 in file order with no gap; a third notice stored as version 4
        // is damaged.
        if (stored.version != static_cast<std::int64_t>(index) + 1)
            throw ConsentError(ConsentError::Kind::damagedBook);
    }
    // Notices are copied whole once all are checked, so any record may cite any stored version.
    replay.notices = book.notices;
    for (const ConsentPerson& stored : book.people) {
        // A stored person must already be in normalized form, since the operations store nothing
        // else; addPerson then rejects a repeated id or a name equal to an earlier one ignoring
        // case.
        if (normalized(stored) != stored)
            throw ConsentError(ConsentError::Kind::damagedBook);
        (void)addPerson(replay, stored.name, stored.contact, stored.id);
    }
    for (const ConsentRecord& stored : book.records) {
        // Each record is validated against the people and only the earlier records, so a repeated
        // id is caught at its second copy; farFuture as now keeps the future-date limit from
        // rejecting a stored date.
        ConsentRecord checked = detail::validated(replay, stored, farFuture);
        // A record stored without a name snapshot is older than snapshots; the rules add one.
        if (!stored.personName)
            checked.personName = std::nullopt;
        // Any difference from the normalized form, such as unsorted signals or an untrimmed note,
        // means the operations could not have written the record.
        if (checked != stored)
            throw ConsentError(ConsentError::Kind::damagedBook);
        replay.records.push_back(stored);
    }
    // With no notices the minimum must be its default 1; otherwise it must name a stored version,
    // so with three notices a minimum of 4 is damaged.
    const auto noticeCount = static_cast<std::int64_t>(book.notices.size());
    const bool minimumFits = noticeCount == 0
        ? book.minimumAcceptedVersion == 1
        : book.minimumAcceptedVersion >= 1 && book.minimumAcceptedVersion <= noticeCount;
    if (!minimumFits)
        throw ConsentError(ConsentError::Kind::damagedBook);
    // consultantID, when present, must be the id of a stored person.
    if (book.consultantID) {
        const std::string& id = *book.consultantID;
        const bool named = std::any_of(book.people.begin(), book.people.end(),
            [&](const ConsentPerson& candidate) { return candidate.id == id; });
        if (!named)
            throw ConsentError(ConsentError::Kind::damagedBook);
    }
}

ConsentBook ConsentBook::decode(std::string_view bytes)
{
    ConsentBook book = decodeJSONText<ConsentBook>(bytes);
    if (book.schemaVersion != 1)
        throw ConsentError(ConsentError::Kind::unsupportedSchema);
    // Only ConsentError is rewritten, so a duplicateName found during replay reaches the caller as
    // damagedBook; any other exception passes through unchanged.
    try {
        checkConsistency(book);
    } catch (const ConsentError&) {
        throw ConsentError(ConsentError::Kind::damagedBook);
    }
    return book;
}

} // namespace norvail
