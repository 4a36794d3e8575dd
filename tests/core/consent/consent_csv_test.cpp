/*
 * Checks the consent export text that csv(book, filter) produces: a fixed header, then one
 * CRLF-terminated row per record, newest first, optionally limited to one person ID. The tests
 * build books through test helpers and record(), or push a ConsentRecord directly, then compare
 * the whole output string. Any change to column order, field escaping or line endings therefore
 * shows up here.
 */
#include "core/consent/consent_csv.h"

#include "tests/support/sample_consent.h"

#include <gtest/gtest.h>

using namespace norvail;

// 2026-03-04T09:05:07Z, with a fraction the export drops.
static constexpr Date march4 = 794'307'907.75;
// Eleven column names in export order. Every expected string below starts with this, and each row
// ends in CRLF like the header.
static constexpr std::string_view header = "recorded_at,person,decision,channel,written,"
                                           "notice_version,signals,opportunity_id,call_id,note,"
                                           "record_id\r\n";

// An empty book gives the header alone, never an empty string. So does a person filter that
// matches no record.
TEST(ConsentCSV, EmptyLogIsTheHeaderOnly)
{
    EXPECT_EQ(csv(ConsentBook {}, std::nullopt), header);
    const ConsentBook book = test::bookWithPeople({ "Ana Ruiz" });
    EXPECT_EQ(csv(book, std::string("p1")), header);
}

TEST(ConsentCSV, RowsNewestFirst)
{
    // The row time is the seventh record() argument when one is given: r3 passes 86,400 seconds
    // less and prints one day earlier. Otherwise the time is the eighth argument, as r1 shows.
    ConsentBook book = test::bookWithPeople({ "Ana Ruiz", "Ben Ode" }, 0);
    (void)setConsultant(book, "Dana Reyes", "c1");
    (void)updatePerson(book, "p1", "Ana Ruiz", std::string("ana@example.com"));
    (void)record(book, "c1", ConsentDecision::agreed, ConsentChannel::norvail, 1,
        { ConsentSignal::face, ConsentSignal::voice }, std::nullopt, march4, std::nullopt,
        std::nullopt, "", "r1");
    (void)record(book, "p1", ConsentDecision::agreed, ConsentChannel::spoken, 1,
        { ConsentSignal::voice }, march4, march4, std::string("opp-7"), std::string("call-3"),
        "said yes", "r2");
    (void)record(book, "p2", ConsentDecision::declined, ConsentChannel::meetingApp, 1,
        { ConsentSignal::face }, march4 - 86'400, march4, std::nullopt, std::nullopt, "", "r3");
    // Only a damaged or hand-made book holds a record of a person who is gone.
    book.records.push_back(ConsentRecord {
        .id = "r0",
        .personID = "gone",
        .decision = ConsentDecision::withdrawn,
        .channel = ConsentChannel::email,
        .noticeVersion = 1,
        .signals = { ConsentSignal::face },
        .recordedAt = 0,
        .opportunityID = std::nullopt,
        .callID = std::nullopt,
        .note = "",
        .personName = std::nullopt,
    });

    // r1 and r2 share the time march4, and the later-recorded r2 is expected first. The written
    // column reads no only for the spoken channel. Signals are joined by a space, and absent
    // references give empty fields. The record whose person is missing shows Removed person, and
    // with recordedAt 0 it sorts last.
    EXPECT_EQ(csv(book, std::nullopt),
        std::string(header)
            + "2026-03-04T09:05:07Z,Ana Ruiz,agreed,spoken,no,1,voice,opp-7,call-3,said yes,r2\r\n"
              "2026-03-04T09:05:07Z,Dana Reyes,agreed,norvail,yes,1,face voice,,,,r1\r\n"
              "2026-03-03T09:05:07Z,Ben Ode,declined,meetingApp,yes,1,face,,,,r3\r\n"
              "2001-01-01T00:00:00Z,Removed person,withdrawn,email,yes,1,face,,,,r0\r\n");
    // Filtering by p2 keeps only that person's row and still emits the header.
    EXPECT_EQ(csv(book, std::string("p2")),
        std::string(header)
            + "2026-03-03T09:05:07Z,Ben Ode,declined,meetingApp,yes,1,face,,,,r3\r\n");
    // Contact details set through updatePerson never reach the export.
    EXPECT_EQ(csv(book, std::nullopt).find("ana@example.com"), std::string::npos);
}

// Each case puts one awkward value into a single column and expects the whole row. A value
// starting with =, +, @, -, a tab, CR or LF gets a leading apostrophe. A value holding a comma,
// quote, LF, CR, U+2028, U+2029 or U+0085 is wrapped in quotes, with inner quotes doubled. The
// apostrophe goes in before quoting, as the hyphen-with-comma and leading line feed cases show,
// while a leading tab alone is not quoted.
TEST(ConsentCSV, AwkwardValues)
{
    // Says which field of the record or book carries the case's value.
    enum class Column { person, opportunity, call, note };
    struct Case {
        std::string_view name;
        Column column;
        std::string value;
        std::string_view row;
    };
    const Case cases[] = {
        { "formula", Column::note, "=SUM(A1:A9)",
            "2026-03-04T09:05:07Z,Ana,agreed,email,yes,1,face,,,'=SUM(A1:A9),r1" },
        { "plus", Column::note, "+1 555",
            "2026-03-04T09:05:07Z,Ana,agreed,email,yes,1,face,,,'+1 555,r1" },
        { "at sign", Column::note, "@here",
            "2026-03-04T09:05:07Z,Ana,agreed,email,yes,1,face,,,'@here,r1" },
        { "hyphen with a comma", Column::note, "-2, later",
            "2026-03-04T09:05:07Z,Ana,agreed,email,yes,1,face,,,\"'-2, later\",r1" },
        { "comma", Column::note, "yes, by email",
            "2026-03-04T09:05:07Z,Ana,agreed,email,yes,1,face,,,\"yes, by email\",r1" },
        { "quotes", Column::note, "said \"fine\"",
            "2026-03-04T09:05:07Z,Ana,agreed,email,yes,1,face,,,\"said \"\"fine\"\"\",r1" },
        { "line feed inside", Column::note, "line one\nline two",
            "2026-03-04T09:05:07Z,Ana,agreed,email,yes,1,face,,,\"line one\nline two\",r1" },
        { "line separator inside", Column::note, "a\u2028b",
            "2026-03-04T09:05:07Z,Ana,agreed,email,yes,1,face,,,\"a\u2028b\",r1" },
        { "paragraph separator inside", Column::note, "a\u2029b",
            "2026-03-04T09:05:07Z,Ana,agreed,email,yes,1,face,,,\"a\u2029b\",r1" },
        { "next line inside", Column::note, "a\u0085b",
            "2026-03-04T09:05:07Z,Ana,agreed,email,yes,1,face,,,\"a\u0085b\",r1" },
        { "equals sign inside is harmless", Column::note, "a=b",
            "2026-03-04T09:05:07Z,Ana,agreed,email,yes,1,face,,,a=b,r1" },
        { "minus sign is not a hyphen", Column::note, "\u22122",
            "2026-03-04T09:05:07Z,Ana,agreed,email,yes,1,face,,,\u22122,r1" },
        { "leading line feed", Column::opportunity, "\nopp",
            "2026-03-04T09:05:07Z,Ana,agreed,email,yes,1,face,\"'\nopp\",,,r1" },
        { "leading tab", Column::opportunity, "\topp",
            "2026-03-04T09:05:07Z,Ana,agreed,email,yes,1,face,'\topp,,,r1" },
        { "leading carriage return", Column::call, "\r\ncall",
            "2026-03-04T09:05:07Z,Ana,agreed,email,yes,1,face,,\"'\r\ncall\",,r1" },
        { "empty reference", Column::call, "",
            "2026-03-04T09:05:07Z,Ana,agreed,email,yes,1,face,,,,r1" },
        { "quote in a person's name", Column::person, "Ana \"Nan\" Ruiz",
            "2026-03-04T09:05:07Z,\"Ana \"\"Nan\"\" Ruiz\",agreed,email,yes,1,face,,,,r1" },
        { "name beginning with a hyphen", Column::person, "-Ana",
            "2026-03-04T09:05:07Z,'-Ana,agreed,email,yes,1,face,,,,r1" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Only the person case renames the book's single person; the other cases use a plain name,
        // so just one column differs between rows.
        ConsentBook book = test::bookWithPeople({ c.column == Column::person ? c.value : "Ana" });
        ConsentRecord entry {
            .id = "r1",
            .personID = "p1",
            .decision = ConsentDecision::agreed,
            .channel = ConsentChannel::email,
            .noticeVersion = 1,
            .signals = { ConsentSignal::face },
            .recordedAt = march4,
            .opportunityID = std::nullopt,
            .callID = std::nullopt,
            .note = c.column == Column::note ? c.value : "",
            .personName = std::nullopt,
        };
        // opportunityID and callID are optional, so each is set only for its own cases. An empty
        // callID prints the same empty field as an absent one.
        if (c.column == Column::opportunity)
            entry.opportunityID = c.value;
        if (c.column == Column::call)
            entry.callID = c.value;
        (void)record(book, entry, march4);
        // The expected row is stored without its ending, so CRLF is appended here.
        EXPECT_EQ(csv(book, std::nullopt), std::string(header) + std::string(c.row) + "\r\n");
    }
}
