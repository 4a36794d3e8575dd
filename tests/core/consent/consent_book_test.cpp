/*
 * Exercises the consent book's free functions: publishing numbered notices and raising the minimum
 * accepted version, adding and renaming people and the consultant, recording decisions, and
 * reading them back through latest, status, log, wouldBeLatest and name. Inputs are trimmed and
 * signal lists normalized before they are stored. Each refusal is checked by kind through
 * expectConsentRefused. Where several rules fail at once, the tables pin which one is reported
 * first. The people from bookWithPeople are used as p1 and p2, in the order given.
 */
#include "core/consent/consent_book.h"

#include "core/consent/consent_error.h"
#include "tests/support/sample_consent.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace norvail;
using Kind = ConsentError::Kind;
using test::bookWithPeople;
using test::expectConsentRefused;

using test::bothSignals;
using test::consentNow;

// Records an agreement for `personID` on `channel` to `version`, dated `at`.
static ConsentRecord agree(ConsentBook& book, const std::string& personID, std::string id, Date at,
    std::int64_t version = 1, ConsentChannel channel = ConsentChannel::email,
    std::vector<ConsentSignal> signals = bothSignals)
{
    // record takes the decision date first and the current time after it. Here the date is `at`
    // and the current time is consentNow, with no opportunity, no call and an empty note.
    return record(book, personID, ConsentDecision::agreed, channel, version, std::move(signals), at,
        consentNow, std::nullopt, std::nullopt, "", std::move(id));
}

TEST(ConsentBook, NewAndStarterBooks)
{
    const ConsentBook empty;
    EXPECT_EQ(empty.schemaVersion, 1);
    EXPECT_TRUE(empty.notices.empty() && empty.people.empty() && empty.records.empty());
    EXPECT_EQ(empty.minimumAcceptedVersion, 1);
    EXPECT_FALSE(empty.consultantID);
    // A new book already has minimum 1 although it has no notice, and so no current one.
    EXPECT_FALSE(current(empty));

    const ConsentBook starter = ConsentBook::starter(5.0);
    ASSERT_EQ(starter.notices.size(), 1u);
    EXPECT_EQ(starter.notices[0], ConsentNotice::starter(5.0));
    EXPECT_EQ(starter.minimumAcceptedVersion, 1);
    EXPECT_TRUE(starter.people.empty() && starter.records.empty());
    EXPECT_FALSE(starter.consultantID);
}

TEST(ConsentBook, PublishingNumbersVersionsAndSkipsUnchangedText)
{
    ConsentBook book;
    EXPECT_TRUE(publish(book, test::sampleNotice(), /*material=*/false, 10.0));
    ASSERT_EQ(book.notices.size(), 1u);
    EXPECT_EQ(book.notices[0].version, 1);
    EXPECT_EQ(book.notices[0].createdAt, 10.0);

    // This notice differs from notice 1 only in padding, signal order and the stated version. So
    // publish reports no change and leaves the book untouched, even with material set, and the
    // caller's version is not kept.
    ConsentNotice padded = test::sampleNotice({ ConsentSignal::voice, ConsentSignal::face });
    padded.name = "  Call notice  ";
    padded.details = "\nDetails.\n";
    padded.version = 99;
    const ConsentBook before = book;
    EXPECT_FALSE(publish(book, padded, /*material=*/true, 20.0));
    EXPECT_TRUE(book == before);

    ConsentNotice second = test::sampleNotice();
    second.details = "Second details.";
    second.version = 99;
    // A real change gets the next number, 2, not the 99 given. Because it is not material, the
    // minimum stays 1.
    EXPECT_TRUE(publish(book, second, /*material=*/false, 30.0));
    EXPECT_EQ(book.notices.back().version, 2);
    EXPECT_EQ(book.minimumAcceptedVersion, 1);

    ConsentNotice third = test::sampleNotice({ ConsentSignal::voice });
    // A material change raises the minimum to the new version, 3.
    EXPECT_TRUE(publish(book, third, /*material=*/true, 40.0));
    EXPECT_EQ(book.notices.back().version, 3);
    EXPECT_EQ(book.notices.back().createdAt, 40.0);
    EXPECT_EQ(book.minimumAcceptedVersion, 3);
    EXPECT_EQ(current(book)->version, 3);
    EXPECT_EQ(notice(book, 2)->details, "Second details.");
    EXPECT_FALSE(notice(book, 4));
}

TEST(ConsentBook, PublishingRefusals)
{
    ConsentBook book = ConsentBook::starter(0);
    ConsentNotice blank = test::sampleNotice();
    blank.name = " ";
    // A blank name, a NaN date and an infinite date are each refused as invalidNotice.
    expectConsentRefused(
        book, [&](ConsentBook& b) { (void)publish(b, blank, false, consentNow); },
        Kind::invalidNotice);
    expectConsentRefused(
        book, [&](ConsentBook& b) { (void)publish(b, test::sampleNotice(), false, std::nan("")); },
        Kind::invalidNotice);
    expectConsentRefused(
        book, [&](ConsentBook& b) { (void)publish(b, test::sampleNotice(), false, INFINITY); },
        Kind::invalidNotice);
}

TEST(ConsentBook, MinimumAcceptedVersionOnlyRises)
{
    ConsentBook empty;
    // Even 1 is refused on an empty book, which has no notice version to point at.
    expectConsentRefused(
        empty, [](ConsentBook& b) { setMinimumAcceptedVersion(b, 1); },
        Kind::invalidMinimumVersion);

    ConsentBook book = ConsentBook::starter(0);
    ConsentNotice second = test::sampleNotice();
    (void)publish(book, second, false, 1);
    second.details = "Third.";
    (void)publish(book, second, false, 2);
    // The starter notice and the two publishes give versions 1 to 3.
    setMinimumAcceptedVersion(book, 2);
    EXPECT_EQ(book.minimumAcceptedVersion, 2);
    setMinimumAcceptedVersion(book, 2);
    EXPECT_EQ(book.minimumAcceptedVersion, 2);
    // Lowering to 1, going past the current 3, and values below 1 are all refused. Setting 2 again
    // was allowed just above, and raising to 3 is allowed below.
    for (const std::int64_t refused : { 1, 4, 0, -1 }) {
        SCOPED_TRACE(refused);
        expectConsentRefused(
            book, [&](ConsentBook& b) { setMinimumAcceptedVersion(b, refused); },
            Kind::invalidMinimumVersion);
    }
    setMinimumAcceptedVersion(book, 3);
    EXPECT_EQ(book.minimumAcceptedVersion, 3);
}

TEST(ConsentBook, AddingPeople)
{
    ConsentBook book = bookWithPeople({ "Ana Ruiz", "Straße Team" });
    // Name and contact are trimmed, and a contact of only spaces becomes absent. The id is the one
    // passed in.
    const ConsentPerson added = addPerson(book, "  Ben Ode ", std::string("  "), "p3");
    EXPECT_EQ(added, (ConsentPerson { "p3", "Ben Ode", std::nullopt }));
    EXPECT_EQ(book.people.back(), added);
    EXPECT_EQ(person(book, "p3"), added);

    struct Case {
        std::string_view name;
        std::string personName, id;
        Kind kind;
    };
    // The name is checked before the id, and names clash after trimming and full case folding, so
    // the stored Straße matches STRASSE. An empty id is refused here as invalidPerson, while an
    // empty record id gives duplicateID.
    const Case cases[] = {
        { "id in use with a new name", "Cleo", "p1", Kind::duplicateID },
        { "id in use and invalid name: the name is checked first", " ", "p1", Kind::invalidPerson },
        { "same name in other letter case", "ANA RUIZ", "p9", Kind::duplicateName },
        { "same name after trimming", " ana ruiz\n", "p9", Kind::duplicateName },
        { "full case folding", "STRASSE TEAM", "p9", Kind::duplicateName },
        { "name too long", test::textOfCharacters(121), "p9", Kind::invalidPerson },
        { "empty id", "Cleo", "", Kind::invalidPerson },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectConsentRefused(
            book, [&](ConsentBook& b) { (void)addPerson(b, c.personName, std::nullopt, c.id); },
            c.kind);
    }
    // Case-insensitive, not accent-insensitive.
    EXPECT_NO_THROW((void)addPerson(book, "Àna Ruiz", std::nullopt, "p4"));
}

TEST(ConsentBook, UpdatingPeople)
{
    ConsentBook book = bookWithPeople({ "Ana Ruiz", "Ben Ode" });
    // Changing only the letter case of a person's own name does not clash with that same person.
    updatePerson(book, "p1", "ANA RUIZ", std::string("ana@example.com"));
    EXPECT_EQ(book.people[0], (ConsentPerson { "p1", "ANA RUIZ", "ana@example.com" }));

    // The person is looked up before the name is checked, so an unknown id with a blank name
    // reports unknownPerson.
    expectConsentRefused(
        book, [](ConsentBook& b) { updatePerson(b, "nobody", " ", std::nullopt); },
        Kind::unknownPerson);
    expectConsentRefused(
        book, [](ConsentBook& b) { updatePerson(b, "p1", "", std::nullopt); }, Kind::invalidPerson);
    expectConsentRefused(
        book, [](ConsentBook& b) { updatePerson(b, "p1", "ben ode", std::nullopt); },
        Kind::duplicateName);
}

TEST(ConsentBook, NamingTheConsultantTwiceKeepsOnePerson)
{
    ConsentBook book = bookWithPeople({ "Ana Ruiz" });
    // With no consultant yet, this trims the name, adds a person with the given id and marks that
    // person as consultant.
    const ConsentPerson first = setConsultant(book, " Dana ", "c1");
    EXPECT_EQ(first, (ConsentPerson { "c1", "Dana", std::nullopt }));
    EXPECT_EQ(book.consultantID, "c1");
    updatePerson(book, "c1", "Dana", std::string("dana@example.com"));

    // With a consultant already set, the existing person c1 is renamed and keeps its contact. The
    // id c2 goes unused and no person is added.
    const ConsentPerson second = setConsultant(book, "Dana Reyes", "c2");
    EXPECT_EQ(second, (ConsentPerson { "c1", "Dana Reyes", "dana@example.com" }));
    EXPECT_EQ(book.people.size(), 2u);
    EXPECT_EQ(consultant(book), second);

    expectConsentRefused(
        book, [](ConsentBook& b) { (void)setConsultant(b, "ana ruiz", "c3"); },
        Kind::duplicateName);

    ConsentBook other = bookWithPeople({ "Ana Ruiz" });
    // An id already held by another person is refused.
    expectConsentRefused(
        other, [](ConsentBook& b) { (void)setConsultant(b, "Dana", "p1"); }, Kind::duplicateID);
}

TEST(ConsentBook, RecordingStoresTheNormalizedRecord)
{
    ConsentBook book = bookWithPeople({ "Ana Ruiz" });
    // The signals voice, face, voice are stored once each, in bothSignals order. The note is
    // trimmed but the call id keeps its spaces. recordedAt falls back to the current time, and the
    // name snapshot is taken from p1.
    const ConsentRecord stored
        = record(book, "p1", ConsentDecision::agreed, ConsentChannel::booking, 1,
            { ConsentSignal::voice, ConsentSignal::face, ConsentSignal::voice }, std::nullopt,
            consentNow, std::string("opp-1"), std::string(" call-1 "), "  booked \n", "r1");
    EXPECT_EQ(stored,
        (ConsentRecord {
            .id = "r1",
            .personID = "p1",
            .decision = ConsentDecision::agreed,
            .channel = ConsentChannel::booking,
            .noticeVersion = 1,
            .signals = bothSignals,
            .recordedAt = consentNow,
            .opportunityID = "opp-1",
            .callID = " call-1 ",
            .note = "booked",
            .personName = "Ana Ruiz",
        }));
    ASSERT_EQ(book.records.size(), 1u);
    EXPECT_EQ(book.records[0], stored);

    ConsentRecord built = stored;
    built.id = "r2";
    built.personName = "  A. Ruiz ";
    built.recordedAt = consentNow - 60;
    // The overload taking a built record trims the snapshot it is given, and keeps it even though
    // it differs from the person's current name.
    EXPECT_EQ(record(book, built, consentNow).personName, "A. Ruiz");
}

TEST(ConsentBook, RecordRules)
{
    struct Case {
        std::string_view name;
        std::function<void(ConsentRecord&)> edit;
        std::optional<Kind> refusal;
    };
    using test::textOfCharacters;
    // Each case edits one valid record: a declined email record of face to version 1, in a book
    // where version 2 covers voice only and id r-old is taken. Limits traced: a snapshot of 120
    // characters passes and 121 fails. Note, opportunity and call pass at 200 and fail at 201,
    // with the note measured after trimming. A date up to 300 s past the current time passes, and
    // 301 fails.
    const Case cases[] = {
        { "valid", [](ConsentRecord&) {}, std::nullopt },
        { "unknown person and unknown version: person first",
            [](ConsentRecord& r) {
                r.personID = "nobody";
                r.noticeVersion = 9;
            },
            Kind::unknownPerson },
        { "blank name snapshot", [](ConsentRecord& r) { r.personName = " "; },
            Kind::invalidRecord },
        { "name snapshot of 120", [](ConsentRecord& r) { r.personName = textOfCharacters(120); },
            std::nullopt },
        { "name snapshot of 121", [](ConsentRecord& r) { r.personName = textOfCharacters(121); },
            Kind::invalidRecord },
        { "unknown version", [](ConsentRecord& r) { r.noticeVersion = 3; }, Kind::unknownVersion },
        { "version 0", [](ConsentRecord& r) { r.noticeVersion = 0; }, Kind::unknownVersion },
        { "no signal", [](ConsentRecord& r) { r.signals.clear(); }, Kind::signalsNotInNotice },
        { "signal the version does not cover",
            [](ConsentRecord& r) {
                r.noticeVersion = 2;
                r.signals = { ConsentSignal::face };
            },
            Kind::signalsNotInNotice },
        { "empty id", [](ConsentRecord& r) { r.id.clear(); }, Kind::duplicateID },
        { "id already in the log", [](ConsentRecord& r) { r.id = "r-old"; }, Kind::duplicateID },
        { "note of 200", [](ConsentRecord& r) { r.note = textOfCharacters(200, true); },
            std::nullopt },
        { "note of 201", [](ConsentRecord& r) { r.note = textOfCharacters(201, true); },
            Kind::invalidRecord },
        { "note of 200 after trimming",
            [](ConsentRecord& r) { r.note = "  " + textOfCharacters(200) + "\n"; }, std::nullopt },
        { "opportunity of 200", [](ConsentRecord& r) { r.opportunityID = textOfCharacters(200); },
            std::nullopt },
        { "opportunity of 201", [](ConsentRecord& r) { r.opportunityID = textOfCharacters(201); },
            Kind::invalidRecord },
        { "call of 201", [](ConsentRecord& r) { r.callID = textOfCharacters(201); },
            Kind::invalidRecord },
        { "dated 300 s ahead", [](ConsentRecord& r) { r.recordedAt = consentNow + 300; },
            std::nullopt },
        { "dated 301 s ahead", [](ConsentRecord& r) { r.recordedAt = consentNow + 301; },
            Kind::invalidRecord },
        { "NaN date", [](ConsentRecord& r) { r.recordedAt = std::nan(""); }, Kind::invalidRecord },
        { "infinitely old", [](ConsentRecord& r) { r.recordedAt = -INFINITY; },
            Kind::invalidRecord },
        { "spoken withdrawal",
            [](ConsentRecord& r) {
                r.decision = ConsentDecision::withdrawn;
                r.channel = ConsentChannel::spoken;
            },
            std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh book, so refusals and successes do not carry over.
        ConsentBook book = bookWithPeople({ "Ana Ruiz" });
        (void)publish(book, test::sampleNotice({ ConsentSignal::voice }), false, 1);
        (void)agree(book, "p1", "r-old", consentNow - 100);
        ConsentRecord entry {
            .id = "r-new",
            .personID = "p1",
            .decision = ConsentDecision::declined,
            .channel = ConsentChannel::email,
            .noticeVersion = 1,
            .signals = { ConsentSignal::face },
            .recordedAt = consentNow,
            .opportunityID = std::nullopt,
            .callID = std::nullopt,
            .note = "",
            .personName = std::nullopt,
        };
        c.edit(entry);
        if (c.refusal)
            expectConsentRefused(
                book, [&](ConsentBook& b) { (void)record(b, entry, consentNow); }, *c.refusal);
        else
            EXPECT_NO_THROW((void)record(book, entry, consentNow));
    }
}

TEST(ConsentBook, EqualDatesAreOrderedByPositionInTheLog)
{
    ConsentBook book = bookWithPeople({ "Ana Ruiz", "Ben Ode" });
    (void)agree(book, "p1", "r1", consentNow - 10);
    (void)record(book, "p1", ConsentDecision::declined, ConsentChannel::email, 1,
        { ConsentSignal::face }, consentNow - 10, consentNow, std::nullopt, std::nullopt, "", "r2");
    (void)agree(book, "p2", "r3", consentNow - 50);
    (void)agree(book, "p2", "r4", consentNow - 5);

    // r1 and r2 share a date. r2 was recorded later and wins for face, while voice, which r2 does
    // not cover, still comes from r1.
    EXPECT_EQ(latest(book, "p1", ConsentSignal::face)->id, "r2");
    EXPECT_EQ(latest(book, "p1", ConsentSignal::voice)->id, "r1");
    EXPECT_EQ(status(book, "p1", ConsentSignal::face), ConsentStatus::declined);
    EXPECT_EQ(status(book, "p1", ConsentSignal::voice), ConsentStatus::agreedInWriting);
    EXPECT_FALSE(latest(book, "nobody", ConsentSignal::face));

    auto ids = [](const std::vector<ConsentRecord>& records) {
        std::vector<std::string> out;
        for (const ConsentRecord& r : records)
            out.push_back(r.id);
        return out;
    };
    // log lists the newest first, and among equal dates the later entry first: r4 at -5, then r2
    // and r1 at -10, then r3 at -50.
    EXPECT_EQ(ids(log(book, std::nullopt)), (std::vector<std::string> { "r4", "r2", "r1", "r3" }));
    EXPECT_EQ(ids(log(book, std::string("p1"))), (std::vector<std::string> { "r2", "r1" }));
    EXPECT_TRUE(log(book, std::string("nobody")).empty());
}

TEST(ConsentBook, StatusFromTheLatestDecision)
{
    struct Case {
        std::string_view name;
        ConsentDecision decision;
        ConsentChannel channel;
        std::int64_t version;
        ConsentStatus expected;
    };
    // Version 2 is published as material, so the minimum is 2. A written agreement to version 1 is
    // therefore outdatedVersion, while a spoken one stays spokenOnly whatever its version.
    const Case cases[] = {
        { "written agreement", ConsentDecision::agreed, ConsentChannel::meetingChat, 2,
            ConsentStatus::agreedInWriting },
        { "spoken agreement", ConsentDecision::agreed, ConsentChannel::spoken, 2,
            ConsentStatus::spokenOnly },
        { "spoken agreement to an outdated version", ConsentDecision::agreed,
            ConsentChannel::spoken, 1, ConsentStatus::spokenOnly },
        { "written agreement to an outdated version", ConsentDecision::agreed,
            ConsentChannel::norvail, 1, ConsentStatus::outdatedVersion },
        { "declined", ConsentDecision::declined, ConsentChannel::spoken, 1,
            ConsentStatus::declined },
        { "withdrawn", ConsentDecision::withdrawn, ConsentChannel::email, 2,
            ConsentStatus::withdrawn },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ConsentBook book = bookWithPeople({ "Ana Ruiz" });
        (void)publish(book, test::sampleNotice(), /*material=*/true, 1);
        EXPECT_EQ(status(book, "p1", ConsentSignal::face), ConsentStatus::noRecord);
        (void)record(book, "p1", c.decision, c.channel, c.version, { ConsentSignal::face },
            consentNow - 1, consentNow, std::nullopt, std::nullopt, "", "r1");
        EXPECT_EQ(status(book, "p1", ConsentSignal::face), c.expected);
        // A record covers only its own signals, so voice still has no record.
        EXPECT_EQ(status(book, "p1", ConsentSignal::voice), ConsentStatus::noRecord);
    }
}

TEST(ConsentBook, WouldBeLatest)
{
    ConsentBook book = bookWithPeople({ "Ana Ruiz" });
    (void)agree(
        book, "p1", "r1", consentNow - 100, 1, ConsentChannel::email, { ConsentSignal::face });
    (void)agree(
        book, "p1", "r2", consentNow - 50, 1, ConsentChannel::email, { ConsentSignal::voice });
    // A new record dated -50, like r2, would still be latest, since equal dates go to the later
    // entry. At -51, r2 stays later for voice. Face alone only competes with r1 at -100. No
    // signals, or an unknown person, give true.
    EXPECT_TRUE(wouldBeLatest(book, "p1", bothSignals, consentNow - 50));
    EXPECT_FALSE(wouldBeLatest(book, "p1", bothSignals, consentNow - 51));
    EXPECT_TRUE(wouldBeLatest(book, "p1", { ConsentSignal::face }, consentNow - 51));
    EXPECT_TRUE(wouldBeLatest(book, "p1", {}, 0));
    EXPECT_TRUE(wouldBeLatest(book, "nobody", bothSignals, 0));
}

TEST(ConsentBook, DisplayNameOfARecord)
{
    ConsentBook book = bookWithPeople({ "Ana Ruiz" });
    ConsentRecord entry = agree(book, "p1", "r1", consentNow);
    // name prefers the record's snapshot, so a later rename does not change it. Without a snapshot
    // it uses the person's current name, and for an id with no person it gives the fixed text
    // "Removed person".
    EXPECT_EQ(name(book, entry), "Ana Ruiz");
    updatePerson(book, "p1", "Ana R.", std::nullopt);
    EXPECT_EQ(name(book, entry), "Ana Ruiz");
    entry.personName = std::nullopt;
    EXPECT_EQ(name(book, entry), "Ana R.");
    entry.personID = "gone";
    EXPECT_EQ(name(book, entry), "Removed person");
}
