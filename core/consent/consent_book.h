#pragma once

#include "core/clock/clock.h"
#include "core/consent/consent_notice.h"
#include "core/consent/consent_person.h"
#include "core/consent/consent_record.h"
#include "core/consent/consent_vocabulary.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The consent log: which notice people are asked to accept and what each person decided, signal
// by signal. Every change either completes or throws `ConsentError` and leaves the book exactly
// as it was; lookups and queries never fail and scan the lists in order.
namespace norvail {

struct ConsentBook {
    // How far past the caller's `now` a decision may be dated.
    static constexpr double futureAllowance = 300.0;

    std::int64_t schemaVersion = 1;
    std::vector<ConsentNotice> notices; // oldest first; the last is the current notice
    std::vector<ConsentPerson> people; // in the order added
    std::vector<ConsentRecord> records; // in the order recorded; never removed or changed
    std::int64_t minimumAcceptedVersion = 1;
    std::optional<std::string> consultantID;

    friend bool operator==(const ConsentBook&, const ConsentBook&) = default;

    // A new book whose only notice is the starter notice dated `at`.
    [[nodiscard]] static ConsentBook starter(Date at);

    // Reads the bytes of "consent.json" strictly: unreadable JSON throws `JSONError`, another
    // schema version `unsupportedSchema`, and anything the operations could not have produced
    // `damagedBook`. The book is returned exactly as read; nothing is repaired.
    [[nodiscard]] static ConsentBook decode(std::string_view bytes);
};

// The bytes of "consent.json": pretty-printed JSON with sorted keys. Throws `JSONError` when a
// date is not finite.
[[nodiscard]] std::string encoded(const ConsentBook& book);

// Lookups.
[[nodiscard]] std::optional<ConsentNotice> current(const ConsentBook& book);
[[nodiscard]] std::optional<ConsentNotice> notice(const ConsentBook& book, std::int64_t version);
[[nodiscard]] std::optional<ConsentPerson> person(const ConsentBook& book, std::string_view id);
[[nodiscard]] std::optional<ConsentPerson> consultant(const ConsentBook& book);

// Publishes the normalized draft as the next version dated `now` and returns true; returns false
// and changes nothing when its text equals the current notice's. `material` raises the minimum
// accepted version to the new one. Throws `invalidNotice` for a bad draft or a date that is not
// finite.
bool publish(ConsentBook& book, const ConsentNotice& draft, bool material, Date now);

// Raises the minimum accepted version; the present minimum itself is accepted. Throws
// `invalidMinimumVersion` without a notice, or for a value below the minimum or above the
// current version.
void setMinimumAcceptedVersion(ConsentBook& book, std::int64_t version);

// Appends a person and returns it as stored. Throws `invalidPerson`, `duplicateID` (the id is
// taken) or `duplicateName` (the name equals another ignoring case), in that order.
ConsentPerson addPerson(
    ConsentBook& book, std::string_view name, std::optional<std::string> contact, std::string id);

// Renames a person and replaces the contact. Throws `unknownPerson`, `invalidPerson` or
// `duplicateName` (another person has the name ignoring case), in that order.
void updatePerson(ConsentBook& book, std::string_view id, std::string_view name,
    std::optional<std::string> contact);

// Renames the consultant's person (keeping id and contact) or, when there is none, adds one with
// `id` and no contact and makes it the consultant. Errors of the add or update pass through.
ConsentPerson setConsultant(ConsentBook& book, std::string_view name, std::string id);

// Records a decision dated `at`, or `now` when absent, and returns it as stored (signals sorted,
// note trimmed, name snapshot taken). Throws, in this order of checks, `unknownPerson`,
// `invalidRecord` (name snapshot), `unknownVersion`, `signalsNotInNotice`, `duplicateID` (also
// for an empty id) or `invalidRecord` (a note or reference over 200 characters, a date that is
// not finite or later than `now` + `futureAllowance`).
ConsentRecord record(ConsentBook& book, std::string personID, ConsentDecision decision,
    ConsentChannel channel, std::int64_t noticeVersion, std::vector<ConsentSignal> signals,
    std::optional<Date> at, Date now, std::optional<std::string> opportunityID,
    std::optional<std::string> callID, std::string note, std::string id);

// Records a decision the caller built completely, with the same checks.
ConsentRecord record(ConsentBook& book, ConsentRecord entry, Date now);

// Withdraws every signal whose latest decision for the person is not already a withdrawal: one
// record per notice version, ascending, each with a fresh id from `id`, all dated at the later of
// `now` and the person's newest record. Returns the appended records, empty when nothing needed
// withdrawing. Throws `unknownPerson`, or the first record's refusal, keeping none of them.
std::vector<ConsentRecord> withdraw(ConsentBook& book, std::string_view personID,
    ConsentChannel channel, Date now, std::string note,
    const std::function<std::string()>& id = randomUUIDString);

// The person's latest record covering `signal` in log order (date, then position).
[[nodiscard]] std::optional<ConsentRecord> latest(
    const ConsentBook& book, std::string_view personID, ConsentSignal signal);

// True when a new record dated `at` would be the person's latest for every one of `signals`:
// each latest covering record is absent or dated at or before `at`. True for no signals.
[[nodiscard]] bool wouldBeLatest(const ConsentBook& book, std::string_view personID,
    const std::vector<ConsentSignal>& signals, Date at);

[[nodiscard]] ConsentStatus status(
    const ConsentBook& book, std::string_view personID, ConsentSignal signal);

// The person's records, or every record when `personID` is absent, newest first (later date
// first; for equal dates, the one recorded later first).
[[nodiscard]] std::vector<ConsentRecord> log(
    const ConsentBook& book, const std::optional<std::string>& personID);

// The name shown for a record: its snapshot, else the person's current name, else
// "Removed person".
[[nodiscard]] std::string name(const ConsentBook& book, const ConsentRecord& entry);

} // namespace norvail
