/*
 * Checks the JSON form of a consent book: the exact pretty text written for a small book, round
 * trips, tolerance of unknown members and layout, and refusals on reading. Malformed or mistyped
 * JSON throws JSONError. Well-typed content that breaks a book rule throws a ConsentError, whose
 * kind the tests compare. Each table test parses smallLog afresh, applies one edit and writes the
 * result back with writeJSON before decoding.
 */
#include "core/consent/consent_book_json.h"

#include "core/consent/consent_error.h"
#include "tests/support/sample_consent.h"

#include <gtest/gtest.h>

#include <variant>

using namespace norvail;
using Kind = ConsentError::Kind;

// Notice, person and record with every optional member present, and a slash to escape.
static const std::string_view smallLog = R"({
  "consultantID": "c1",
  "minimumAcceptedVersion": 1,
  "notices": [
    {
      "acceptLabel": "Yes",
      "createdAt": 0.5,
      "declineLabel": "No",
      "details": "Details.",
      "name": "Call notice",
      "short": "Short text for {consultant}.",
      "signals": [
        "face",
        "voice"
      ],
      "version": 1
    }
  ],
  "people": [
    {
      "contact": "ana@example.com",
      "id": "p1",
      "name": "Ana Ruiz"
    },
    {
      "id": "c1",
      "name": "Dana"
    }
  ],
  "records": [
    {
      "callID": "call-1",
      "channel": "meetingChat",
      "decision": "agreed",
      "id": "r1",
      "note": "via chat\/DM",
      "noticeVersion": 1,
      "opportunityID": "opp-1",
      "personID": "p1",
      "personName": "Ana Ruiz",
      "recordedAt": 800000000.25,
      "signals": [
        "voice"
      ]
    }
  ],
  "schemaVersion": 1
})";

// Builds, through the book API, the content smallLog holds. record is given no date, so recordedAt
// takes the 800000000.25 passed after it, and the name snapshot "Ana Ruiz" is filled in from
// person p1. The consultant gets no contact, so the log has no contact member for c1.
static ConsentBook smallBook()
{
    ConsentBook book;
    (void)publish(book, test::sampleNotice(), false, 0.5);
    (void)addPerson(book, "Ana Ruiz", std::string("ana@example.com"), "p1");
    (void)setConsultant(book, "Dana", "c1");
    (void)record(book, "p1", ConsentDecision::agreed, ConsentChannel::meetingChat, 1,
        { ConsentSignal::voice }, std::nullopt, 800'000'000.25, std::string("opp-1"),
        std::string("call-1"), "via chat/DM", "r1");
    return book;
}

TEST(ConsentLogFile, WritesPrettyJSONWithSortedKeys)
{
    // The text must match exactly: keys in alphabetical order at every level, two-space indent,
    // the slash in the note written as \/, and absent optionals left out rather than written as
    // null.
    EXPECT_EQ(encoded(smallBook()), smallLog);
}

TEST(ConsentLogFile, ReadsBackWhatItWrites)
{
    EXPECT_EQ(ConsentBook::decode(smallLog), smallBook());

    // Dates such as 1e9 + 0.1 and -12.75 compare equal after decoding only if each double is
    // written with enough digits to read back unchanged. The note adds non-ASCII text and quotes
    // to escape. The material publish raises the minimum to 2, yet r2 for consultant c1 still
    // agrees to version 1.
    ConsentBook book = test::bookWithPeople({ "Ana Ruiz", "Ben Ode" }, 1.0 / 3.0);
    (void)setConsultant(book, "Dana Reyes", "c1");
    (void)publish(book, test::sampleNotice({ ConsentSignal::voice }), /*material=*/true, 1e9 + 0.1);
    (void)record(book, "p1", ConsentDecision::agreed, ConsentChannel::spoken, 2,
        { ConsentSignal::voice }, -12.75, 1e9, std::nullopt, std::nullopt, "é \"quoted\"", "r1");
    (void)record(book, "c1", ConsentDecision::agreed, ConsentChannel::norvail, 1,
        { ConsentSignal::face, ConsentSignal::voice }, std::nullopt, 1e9, std::nullopt,
        std::nullopt, "", "r2");
    (void)withdraw(book, "p1", ConsentChannel::email, 1e9 + 5, "", [] { return "w1"; });
    EXPECT_EQ(ConsentBook::decode(encoded(book)), book);
    // An empty book, with no notices and no consultant, also survives the round trip.
    EXPECT_EQ(ConsentBook::decode(encoded(ConsentBook {})), ConsentBook {});
}

TEST(ConsentLogFile, ReadsAnyLayoutAndIgnoresUnknownMembers)
{
    // The document is written back by writeJSON rather than taken from smallLog's text. It gains
    // unknown members at the top, in a notice, in a person (with a null value) and in a record
    // (nested), and decoding must still give smallBook().
    Json document = parseJSON(smallLog);
    document["extra"] = Json::array({ 1, 2 });
    document["notices"][0]["colour"] = "blue";
    document["people"][0]["nickname"] = nullptr;
    document["records"][0]["extra"] = Json::object({ { "deep", Json::array() } });
    EXPECT_EQ(ConsentBook::decode(writeJSON(document)), smallBook());
}

TEST(ConsentLogFile, StrictReading)
{
    struct Case {
        std::string_view name;
        std::function<void(Json&)> edit;
        std::optional<Kind> refusal; // absent: a JSONError
    };
    // Type and shape faults give JSONError: a schema version as text, a missing array, an unknown
    // channel or signal name, a fractional integer, a date as text and a null note. A schema
    // version of 2 is well typed but is refused as unsupportedSchema. The remaining cases break
    // book rules and give damagedBook.
    const Case cases[] = {
        { "schema version 2", [](Json& d) { d["schemaVersion"] = 2; }, Kind::unsupportedSchema },
        { "schema version as text", [](Json& d) { d["schemaVersion"] = "1"; }, std::nullopt },
        { "missing people", [](Json& d) { d.erase("people"); }, std::nullopt },
        { "unknown channel", [](Json& d) { d["records"][0]["channel"] = "fax"; }, std::nullopt },
        { "unknown signal", [](Json& d) { d["notices"][0]["signals"][1] = "gaze"; }, std::nullopt },
        { "fractional notice version", [](Json& d) { d["records"][0]["noticeVersion"] = 1.5; },
            std::nullopt },
        { "date as text", [](Json& d) { d["records"][0]["recordedAt"] = "2026-01-01"; },
            std::nullopt },
        { "null note", [](Json& d) { d["records"][0]["note"] = nullptr; }, std::nullopt },
        { "notice versions 1, 3",
            [](Json& d) {
                // Copying notice 1 as version 3 leaves versions 1 and 3 with no 2 between them;
                // the copy is otherwise identical.
                Json second = d["notices"][0];
                second["version"] = 3;
                d["notices"].push_back(second);
            },
            Kind::damagedBook },
        { "notice version 0", [](Json& d) { d["notices"][0]["version"] = 0; }, Kind::damagedBook },
        { "notice name with a trailing space",
            [](Json& d) { d["notices"][0]["name"] = "Call notice "; }, Kind::damagedBook },
        { "notice name of 61 characters",
            [](Json& d) { d["notices"][0]["name"] = test::textOfCharacters(61); },
            Kind::damagedBook },
        { "notice without signals", [](Json& d) { d["notices"][0]["signals"] = Json::array(); },
            Kind::damagedBook },
        { "notice signals voice, face",
            [](Json& d) {
                // The same two signals in the reverse of the order the writer produces are
                // refused. Stored signal lists must therefore already be in that order.
                d["notices"][0]["signals"] = { "voice", "face" };
            },
            Kind::damagedBook },
        { "two people named apart only by letter case",
            [](Json& d) { d["people"][1]["name"] = "ana ruiz"; }, Kind::damagedBook },
        { "two people with one id", [](Json& d) { d["people"][1]["id"] = "p1"; },
            Kind::damagedBook },
        { "person with an empty contact", [](Json& d) { d["people"][0]["contact"] = ""; },
            Kind::damagedBook },
        { "person with an untrimmed name", [](Json& d) { d["people"][1]["name"] = " Dana"; },
            Kind::damagedBook },
        { "person with an empty id", [](Json& d) { d["people"][1]["id"] = ""; },
            Kind::damagedBook },
        { "record note ending with a space", [](Json& d) { d["records"][0]["note"] = "chat "; },
            Kind::damagedBook },
        { "record signals voice, face",
            [](Json& d) {
                d["records"][0]["signals"] = { "voice", "face" };
            },
            Kind::damagedBook },
        { "record without signals", [](Json& d) { d["records"][0]["signals"] = Json::array(); },
            Kind::damagedBook },
        { "record of an unknown person", [](Json& d) { d["records"][0]["personID"] = "p9"; },
            Kind::damagedBook },
        { "record of an unknown version", [](Json& d) { d["records"][0]["noticeVersion"] = 2; },
            Kind::damagedBook },
        { "two records with one id", [](Json& d) { d["records"].push_back(d["records"][0]); },
            Kind::damagedBook },
        { "record with an untrimmed name snapshot",
            [](Json& d) { d["records"][0]["personName"] = "Ana Ruiz "; }, Kind::damagedBook },
        { "record note of 201 characters",
            [](Json& d) { d["records"][0]["note"] = test::textOfCharacters(201); },
            Kind::damagedBook },
        { "minimum 0", [](Json& d) { d["minimumAcceptedVersion"] = 0; }, Kind::damagedBook },
        { "minimum above the current version", [](Json& d) { d["minimumAcceptedVersion"] = 2; },
            Kind::damagedBook },
        { "minimum 2 without notices",
            [](Json& d) {
                // Records are emptied too. That way the only fault left is a minimum of 2 with no
                // notice to point at, rather than a record of an unknown version.
                d["notices"] = Json::array();
                d["records"] = Json::array();
                d["minimumAcceptedVersion"] = 2;
            },
            Kind::damagedBook },
        { "consultant who is not a person", [](Json& d) { d["consultantID"] = "c9"; },
            Kind::damagedBook },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Json document = parseJSON(smallLog);
        c.edit(document);
        const std::string text = writeJSON(document);
        if (!c.refusal) {
            EXPECT_THROW((void)ConsentBook::decode(text), JSONError);
            continue;
        }
        // A ConsentError of another kind fails the comparison below. Any other exception, a
        // JSONError included, escapes the try and fails the test.
        try {
            (void)ConsentBook::decode(text);
            ADD_FAILURE() << "accepted";
        } catch (const ConsentError& error) {
            // Kinds are compared by name, so a mismatch prints readable kind names.
            EXPECT_EQ(name(error.kind()), name(*c.refusal));
        }
    }
}

TEST(ConsentLogFile, AcceptedAsStored)
{
    struct Case {
        std::string_view name;
        std::function<void(Json&)> edit;
        std::function<void(const ConsentBook&)> check;
    };
    // Each value here is read back exactly as stored: a null consultant, a date 5e10 seconds after
    // the reference instant (well beyond the 300-second-ahead check that record applies), a
    // missing or outdated name snapshot, date 0, and 1.0 as an integer. A name with e followed by
    // a combining acute accent comes back in composed form.
    const Case cases[] = {
        { "null consultant", [](Json& d) { d["consultantID"] = nullptr; },
            [](const ConsentBook& b) { EXPECT_FALSE(b.consultantID); } },
        { "record dated far in the future", [](Json& d) { d["records"][0]["recordedAt"] = 5e10; },
            [](const ConsentBook& b) { EXPECT_EQ(b.records[0].recordedAt, 5e10); } },
        { "record without name snapshot stays without",
            [](Json& d) { d["records"][0].erase("personName"); },
            [](const ConsentBook& b) { EXPECT_FALSE(b.records[0].personName); } },
        { "record with a snapshot other than the current name",
            [](Json& d) { d["records"][0]["personName"] = "Ana R."; },
            [](const ConsentBook& b) { EXPECT_EQ(b.records[0].personName, "Ana R."); } },
        { "date 0 is the reference instant", [](Json& d) { d["notices"][0]["createdAt"] = 0; },
            [](const ConsentBook& b) { EXPECT_EQ(b.notices[0].createdAt, 0.0); } },
        { "integral version written with a fraction",
            [](Json& d) { d["records"][0]["noticeVersion"] = 1.0; },
            [](const ConsentBook& b) { EXPECT_EQ(b.records[0].noticeVersion, 1); } },
        { "decomposed name read in composed form",
            [](Json& d) { d["people"][1]["name"] = "Dane\u0301"; },
            [](const ConsentBook& b) { EXPECT_EQ(b.people[1].name, "Dan\u00E9"); } },
        { "no notices, people or records",
            [](Json& d) {
                // Erasing consultantID entirely is accepted like a null one. With everything
                // emptied the book equals a default one, since smallLog's minimum of 1 is also the
                // default.
                d["notices"] = Json::array();
                d["people"] = Json::array();
                d["records"] = Json::array();
                d.erase("consultantID");
            },
            [](const ConsentBook& b) { EXPECT_EQ(b, ConsentBook {}); } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Json document = parseJSON(smallLog);
        c.edit(document);
        c.check(ConsentBook::decode(writeJSON(document)));
    }
}

TEST(ConsentLogFile, UnreadableText)
{
    // Every text here fails as JSONError: empty or cut-off text, a top-level array or null instead
    // of an object, text trailing a complete object, and bytes that are not text. The last
    // document is complete and its consultantID names no person, yet it still fails as JSONError
    // rather than a book rule.
    for (const std::string_view text :
        { "", "{", "[]", "null", "{\"schemaVersion\": 1} x", "\xFF\xFE",
            "{\"schemaVersion\": 1, \"notices\": [], \"people\": [], \"records\": "
            "[], \"minimumAcceptedVersion\": 1, \"consultantID\": \"\xC3\x28\"}" }) {
        SCOPED_TRACE(text);
        EXPECT_THROW((void)ConsentBook::decode(text), JSONError);
    }
}
