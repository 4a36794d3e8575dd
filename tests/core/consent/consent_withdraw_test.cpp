/*
 * Exercises withdraw on a consent book, which appends withdrawal records for a person's signals
 * that are not yet withdrawn, grouped by notice version, and returns them in the order it appended
 * them. Each test builds a one-person book with bookWithPeople and seeds decisions through the
 * local add helper. It then calls withdraw with a CountingIds generator, so the number and order
 * of identifiers drawn can be checked. The cases cover grouping, dating, the empty outcome,
 * refusals that must leave the book untouched, and the default UUID identifiers.
 */
#include "core/consent/consent_book.h"

#include "core/consent/consent_error.h"
#include "tests/support/sample_consent.h"

#include <gtest/gtest.h>

using namespace norvail;
using test::bookWithPeople;

using test::consentNow;

// A generator handing out "w1", "w2", … and counting its calls.
struct CountingIds {
    int calls = 0;
    std::function<std::string()> generator()
    {
        // The lambda holds a pointer to this object, so the CountingIds must outlive every call of
        // the generator; the pre-increment makes the first identifier w1.
        return [this] { return "w" + std::to_string(++calls); };
    }
};

// Seeds one decision for p1 on the email channel with an empty note and no opportunity or call;
// the returned value is discarded because only the book's contents matter to these tests.
static void add(ConsentBook& book, ConsentDecision decision, std::int64_t version,
    std::vector<ConsentSignal> signals, Date at, std::string id)
{
    (void)record(book, "p1", decision, ConsentChannel::email, version, std::move(signals), at,
        consentNow, std::nullopt, std::nullopt, "", std::move(id));
}

TEST(ConsentWithdraw, GroupsSignalsByTheVersionTheyFallUnder)
{
    // Version 1 covers both signals, version 2 both, version 3 only voice.
    ConsentBook book = bookWithPeople({ "Ana Ruiz" });
    ConsentNotice draft = test::sampleNotice();
    (void)publish(book, draft, false, 1);
    (void)publish(book, test::sampleNotice({ ConsentSignal::voice }), false, 2);
    add(book, ConsentDecision::agreed, 1, { ConsentSignal::face }, consentNow - 100, "r1");
    add(book, ConsentDecision::agreed, 2, { ConsentSignal::voice }, consentNow - 90, "r2");

    CountingIds ids;
    const std::vector<ConsentRecord> appended
        = withdraw(book, "p1", ConsentChannel::spoken, consentNow, " by phone ", ids.generator());
    // The face withdrawal lands under version 1 and the voice withdrawal under version 3, so two
    // records come back in that order, with identifiers drawn as w1 then w2.
    ASSERT_EQ(appended.size(), 2u);
    // The note comes back trimmed, the person's name is filled in from the book, and the record is
    // dated at the consentNow passed in.
    EXPECT_EQ(appended[0],
        (ConsentRecord {
            .id = "w1",
            .personID = "p1",
            .decision = ConsentDecision::withdrawn,
            .channel = ConsentChannel::spoken,
            .noticeVersion = 1,
            .signals = { ConsentSignal::face },
            .recordedAt = consentNow,
            .opportunityID = std::nullopt,
            .callID = std::nullopt,
            .note = "by phone",
            .personName = "Ana Ruiz",
        }));
    EXPECT_EQ(appended[1].id, "w2");
    EXPECT_EQ(appended[1].noticeVersion, 3);
    EXPECT_EQ(appended[1].signals, std::vector { ConsentSignal::voice });
    EXPECT_EQ(ids.calls, 2);
    // The two withdrawals follow the two seeded records, at positions 2 and 3, and match the
    // returned values.
    ASSERT_EQ(book.records.size(), 4u);
    EXPECT_EQ(book.records[2], appended[0]);
    EXPECT_EQ(book.records[3], appended[1]);
    EXPECT_EQ(status(book, "p1", ConsentSignal::face), ConsentStatus::withdrawn);
    EXPECT_EQ(status(book, "p1", ConsentSignal::voice), ConsentStatus::withdrawn);
}

TEST(ConsentWithdraw, SignalsCoveredByTheCurrentNoticeShareOneRecord)
{
    ConsentBook book = bookWithPeople({ "Ana Ruiz" });
    // A declined signal is withdrawn too; both seeded records sit under version 1, so one record
    // carries face and voice together, in that order.
    add(book, ConsentDecision::agreed, 1, { ConsentSignal::face }, consentNow - 100, "r1");
    add(book, ConsentDecision::declined, 1, { ConsentSignal::voice }, consentNow - 90, "r2");
    CountingIds ids;
    const auto appended
        = withdraw(book, "p1", ConsentChannel::norvail, consentNow, "", ids.generator());
    ASSERT_EQ(appended.size(), 1u);
    EXPECT_EQ(appended[0].noticeVersion, 1);
    EXPECT_EQ(appended[0].signals, (std::vector { ConsentSignal::face, ConsentSignal::voice }));
}

TEST(ConsentWithdraw, DatedAtThePersonsNewestRecordWhenThatIsLater)
{
    ConsentBook book = bookWithPeople({ "Ana Ruiz" });
    add(book, ConsentDecision::agreed, 1, { ConsentSignal::face }, consentNow + 200, "r1");
    add(book, ConsentDecision::agreed, 1, { ConsentSignal::voice }, consentNow - 10, "r2");
    CountingIds ids;
    const auto appended
        = withdraw(book, "p1", ConsentChannel::email, consentNow, "", ids.generator());
    ASSERT_EQ(appended.size(), 1u);
    // The withdrawal takes the later date, and latest then returns w1 rather than r1 though both
    // carry the same time, so on equal times the record appended later wins.
    EXPECT_EQ(appended[0].recordedAt, consentNow + 200);
    EXPECT_EQ(latest(book, "p1", ConsentSignal::face)->id, "w1");
}

TEST(ConsentWithdraw, NothingToWithdraw)
{
    CountingIds ids;
    // A person with no records has nothing to withdraw: the result is empty and the book still
    // compares equal to its copy.
    ConsentBook none = bookWithPeople({ "Ana Ruiz" });
    const ConsentBook noneBefore = none;
    EXPECT_TRUE(
        withdraw(none, "p1", ConsentChannel::email, consentNow, "", ids.generator()).empty());
    EXPECT_TRUE(none == noneBefore);

    ConsentBook withdrawn = bookWithPeople({ "Ana Ruiz" });
    add(withdrawn, ConsentDecision::agreed, 1, { ConsentSignal::face, ConsentSignal::voice },
        consentNow - 9, "r1");
    // Once every signal is already withdrawn, a further withdrawal also appends nothing.
    add(withdrawn, ConsentDecision::withdrawn, 1, { ConsentSignal::face, ConsentSignal::voice },
        consentNow - 5, "r2");
    const ConsentBook withdrawnBefore = withdrawn;
    EXPECT_TRUE(
        withdraw(withdrawn, "p1", ConsentChannel::email, consentNow, "", ids.generator()).empty());
    EXPECT_TRUE(withdrawn == withdrawnBefore);
    // Across both empty outcomes the generator was never called, so identifiers are drawn only for
    // records that get appended.
    EXPECT_EQ(ids.calls, 0);
}

TEST(ConsentWithdraw, RefusalsKeepNoRecordOfTheCall)
{
    ConsentBook book = bookWithPeople({ "Ana Ruiz" });
    (void)publish(book, test::sampleNotice({ ConsentSignal::voice }), false, 1);
    add(book, ConsentDecision::agreed, 1, { ConsentSignal::face, ConsentSignal::voice },
        consentNow - 9, "r1");

    // Each call must fail with the given kind; an id that is not in the book is refused as
    // unknownPerson.
    test::expectConsentRefused(
        book,
        [](ConsentBook& b) {
            (void)withdraw(b, "nobody", ConsentChannel::email, consentNow, "", [] { return "x"; });
        },
        ConsentError::Kind::unknownPerson);
    // Two records would be appended; the second repeats the first's id.
    test::expectConsentRefused(
        book,
        [](ConsentBook& b) {
            (void)withdraw(b, "p1", ConsentChannel::email, consentNow, "", [] { return "same"; });
        },
        ConsentError::Kind::duplicateID);
    // A 201-character note is refused as invalidRecord; the generator returns fresh UUIDs, so the
    // identifiers cannot be the cause.
    test::expectConsentRefused(
        book,
        [](ConsentBook& b) {
            (void)withdraw(b, "p1", ConsentChannel::email, consentNow, test::textOfCharacters(201),
                [] { return norvail::randomUUIDString(); });
        },
        ConsentError::Kind::invalidRecord);
}

TEST(ConsentWithdraw, DefaultIdentifiersAreFreshUUIDs)
{
    ConsentBook book = bookWithPeople({ "Ana Ruiz" });
    add(book, ConsentDecision::agreed, 1, { ConsentSignal::face, ConsentSignal::voice },
        consentNow - 9, "r1");
    // Without a generator argument withdraw uses its default, whose identifier must parse as a
    // UUID.
    const auto appended = withdraw(book, "p1", ConsentChannel::email, consentNow, "");
    ASSERT_EQ(appended.size(), 1u);
    EXPECT_TRUE(isUUIDString(appended[0].id));
}
