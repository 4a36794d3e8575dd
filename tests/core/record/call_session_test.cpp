/*
 * Tests the call session's JSON form and how a session is made. A complete document must
 * round-trip, with six keys required and four optional, and decoding refuses a fractional gap
 * count or a timing sample without seconds. CallSession::make takes startedAt from the injected
 * clock and starts with no optional fields set. A description given to make is held in the same
 * form it will have after a store round trip.
 */
#include "core/record/call_session_json.h"

#include "tests/support/fake_clock.h"
#include "tests/support/json_contract.h"

#include <gtest/gtest.h>

using namespace norvail;

// Every key, required and optional, is filled so the round-trip and key checks below start from a
// full document.
static Json completeSession()
{
    return parseJSON(R"({
        "id": "CALL-1", "startedAt": 800000000, "endedAt": 800001800.5, "sourceDescription": "Zoom + microphone",
        "cloudEnabled": true, "noticeConfirmed": true, "gapCount": 2, "cutoffUptime": 5400.25,
        "timing": [{"metric": "speechEndToCue", "seconds": 1.75}], "speakersDeclared": false
    })");
}

TEST(CallSessionJSON, StrictReading)
{
    const Json complete = completeSession();
    test::expectRoundTrip<CallSession>(complete);
    test::expectRequiredKeys<CallSession>(complete,
        { "id", "startedAt", "sourceDescription", "cloudEnabled", "noticeConfirmed", "gapCount" });
    test::expectOptionalKeys<CallSession>(
        complete, { "endedAt", "cutoffUptime", "timing", "speakersDeclared" });

    Json fractionalGaps = complete;
    // gapCount must be a whole number: 1.5 is valid JSON but must still fail to decode.
    fractionalGaps["gapCount"] = 1.5;
    EXPECT_THROW((void)decodeJSON<CallSession>(fractionalGaps), JSONError);
    Json brokenSample = complete;
    // Removing seconds from the one timing sample shows that nested samples are read as strictly
    // as top-level keys.
    brokenSample["timing"][0].erase("seconds");
    EXPECT_THROW((void)decodeJSON<CallSession>(brokenSample), JSONError);
}

TEST(CallSession, NewSessionStartsNowAndTimingTellsSessionsApart)
{
    // The fixed clock time becomes startedAt, so the expected text can state it exactly.
    const test::FakeWallClock clock(800'000'042.0);
    const CallSession session = CallSession::make("CALL-2", "Teams", /*cloudEnabled=*/false,
        /*noticeConfirmed=*/true, clock);
    // The keys come out sorted and gapCount starts at 0. endedAt, cutoffUptime, timing and
    // speakersDeclared are left out rather than written as null.
    EXPECT_EQ(encodeJSONText(session),
        R"({"cloudEnabled":false,"gapCount":0,"id":"CALL-2","noticeConfirmed":true,"sourceDescription":"Teams","startedAt":800000042.0})");

    CallSession timed = session;
    // An empty timing list is present, not absent, so equality tells it apart from a session with
    // no timing at all.
    timed.timing = std::vector<TimingSample> {};
    EXPECT_NE(timed, session);
    CallSession otherTiming = session;
    // Timing lists with different contents also make the sessions unequal.
    otherTiming.timing = std::vector<TimingSample> { { "speechEndToCue", 1.5 } };
    EXPECT_NE(otherTiming, timed);
}

// The description names what the call records as the sound server gave it: any bytes. The
// session holds it as it will read back from the store.
TEST(CallSession, TheDescriptionIsStoredAsItReadsBack)
{
    const test::FakeWallClock clock(800'000'042.0);
    // The input holds an e followed by a combining acute accent, then a lone 0xFF byte that is not
    // valid UTF-8.
    const std::string decomposed = "Re\u0301union \xff+ microphone";
    const CallSession session = CallSession::make("CALL-3", decomposed, /*cloudEnabled=*/false,
        /*noticeConfirmed=*/true, clock);
    // make composes the accent into one code point and turns the invalid byte into U+FFFD.
    EXPECT_EQ(session.sourceDescription, "R\u00e9union \ufffd+ microphone");
    // Because the held value is already in its stored form, encoding and decoding it gives back an
    // equal session.
    EXPECT_EQ(decodeJSON<CallSession>(encodeJSON(session)), session);
}
