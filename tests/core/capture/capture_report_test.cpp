/*
 * Tests the timing and report code behind a saved capture report. TimingSamples filters and bounds
 * recorded durations, and recordDisplay turns a cue's uptimes into samples measured back from a
 * present uptime. CaptureReport names the file, validates the session ID and encodes snapshot, ID,
 * samples and saving time as sorted, indented JSON. The fixed moment is built so its Unix seconds
 * appear verbatim in the expected file names and its text in savedAt.
 */
#include "core/capture/capture_report.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

namespace norvail {
namespace {

// 2026-03-14T09:30:00Z as Unix seconds, and the same moment as a Date.
constexpr double unixMoment = 1'773'480'600.0;
// Subtracting unixEpochOffset puts the Unix seconds on Date's scale. fileName converts back, as
// the expected names show.
constexpr Date moment = unixMoment - unixEpochOffset;

TEST(TimingSamples, KeepsFiniteNonNegativeValuesAndOnlyTheNewestTwoThousand)
{
    TimingSamples samples;
    // record returns whether it kept the sample; zero is accepted, while a negative, infinite or
    // NaN value is refused and leaves the list unchanged.
    EXPECT_TRUE(samples.record("zero", 0));
    for (const double refused : { -0.001, std::numeric_limits<double>::infinity(),
             std::numeric_limits<double>::quiet_NaN() })
        EXPECT_FALSE(samples.record("refused", refused));
    EXPECT_EQ(samples.samples(), (std::vector<TimingSample> { { "zero", 0 } }));

    samples.clear();
    // 2,001 records exceed the limit by one, so the oldest value is dropped and the list runs from
    // 2 to 2,001.
    for (int i = 1; i <= 2'001; ++i)
        samples.record("s", i);
    ASSERT_EQ(samples.samples().size(), 2'000u);
    EXPECT_EQ(samples.samples().front().seconds, 2);
    EXPECT_EQ(samples.samples().back().seconds, 2'001);
}

TEST(TimingSamples, ACuesFirstDisplayGivesOneSamplePerKnownUptime)
{
    struct Case {
        std::string name;
        CueUptimes cue;
        bool quickPick;
        std::vector<TimingSample> expected;
    };
    const std::string candidate(displayMetric::candidate);
    const std::string speechEnd(displayMetric::speechEnd);
    const std::string finalText(displayMetric::finalText);
    const std::string quickPick(displayMetric::quickPick);
    // Each sample is the present uptime, 100.0, minus the cue's uptime: 100 − 99 = 1.0 for
    // candidate, 100 − 98.5 = 1.5 for speech end and 100 − 99.5 = 0.5 for final text. A quick pick
    // repeats the final-text duration under quickPick and adds nothing when final text is missing.
    // Uptimes later than now give no samples at all.
    const std::vector<Case> cases {
        { "all three", { 99.0, 98.5, 99.5 }, false,
            { { candidate, 1.0 }, { speechEnd, 1.5 }, { finalText, 0.5 } } },
        { "final text of a quick pick", { std::nullopt, std::nullopt, 99.75 }, true,
            { { finalText, 0.25 }, { quickPick, 0.25 } } },
        { "final text of another cue", { std::nullopt, std::nullopt, 99.75 }, false,
            { { finalText, 0.25 } } },
        { "quick pick without final text", { 99.0, std::nullopt, std::nullopt }, true,
            { { candidate, 1.0 } } },
        { "uptimes after now", { 100.5, 101.0, 100.25 }, true, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TimingSamples samples;
        recordDisplay(samples, c.cue, c.quickPick, 100.0);
        EXPECT_EQ(samples.samples(), c.expected);
    }
}

TEST(CaptureReport, NamesTheFileByTheWholeSecondOfTheSavingTime)
{
    // Only the whole second counts, truncated: 0.9 s past the moment still gives the same number,
    // and a full second later gives the next one.
    EXPECT_EQ(CaptureReport::fileName("A1-b2", moment + 0.9), "capture-A1-b2-1773480600.json");
    EXPECT_EQ(CaptureReport::fileName("A1-b2", moment + 1.0), "capture-A1-b2-1773480601.json");
}

TEST(CaptureReport, AcceptsOnlySessionIDsThatAreSafeInAFileName)
{
    for (const std::string_view good :
        { "C0FFEE-12ab", "a", "00000000-0000-4000-8000-000000000001" })
        EXPECT_TRUE(CaptureReport::isValidSessionID(good)) << good;
    // The rejected IDs include empty text, path separators, a space, a dot, a non-ASCII letter and
    // a newline. encode refuses each of them with invalid_argument.
    for (const std::string_view bad : { "", "../x", "a/b", "a b", "a.b", "é", "a\n" }) {
        EXPECT_FALSE(CaptureReport::isValidSessionID(bad)) << bad;
        EXPECT_THROW(
            static_cast<void>(CaptureReport::encode({}, bad, {}, moment)), std::invalid_argument);
    }
}

TEST(CaptureReport, WritesSortedKeysBothChannelsAndTheSamples)
{
    CaptureDiagnosticsSnapshot snapshot;
    snapshot.secondsSinceAcquisition = 12.5;
    snapshot.microphone.firstBufferSampleRate = 48'000;
    snapshot.microphone.callbacksReceived = 3;
    const std::string text
        = CaptureReport::encode(snapshot, "S-1", { { "Provider request (fast)", 0.75 } }, moment);
    const nlohmann::json report = nlohmann::json::parse(text);

    // Top level in sorted order, two-space indentation.
    EXPECT_EQ(text.rfind("{\n  \"capture\": {", 0), 0u);
    std::vector<std::string> keys;
    // A parsed nlohmann::json object iterates its keys in sorted order whatever the text order.
    // The position check below is what shows savedAt is written before sessionID.
    for (const auto& item : report.items())
        keys.push_back(item.key());
    EXPECT_EQ(keys, (std::vector<std::string> { "capture", "savedAt", "sessionID", "timing" }));
    EXPECT_LT(text.find("\"savedAt\""), text.find("\"sessionID\""));
    EXPECT_EQ(report["savedAt"], "2026-03-14T09:30:00Z");
    EXPECT_EQ(report["sessionID"], "S-1");
    const nlohmann::json sample = { { "metric", "Provider request (fast)" }, { "seconds", 0.75 } };
    EXPECT_EQ(report["timing"], nlohmann::json::array({ sample }));
    // The snapshot sits unchanged under capture, and the sample rate is written as a number equal
    // to 48,000.0.
    EXPECT_EQ(report["capture"]["secondsSinceAcquisition"], 12.5);
    EXPECT_EQ(report["capture"]["microphone"]["firstBufferSampleRate"], 48'000.0);
    // The channel that captured nothing is written, at zero, without first-buffer members.
    const nlohmann::json& meeting = report["capture"]["meeting"];
    EXPECT_EQ(meeting["channel"], "meeting");
    EXPECT_EQ(meeting["callbacksReceived"], 0);
    EXPECT_FALSE(meeting.contains("firstBufferSampleRate"));
    EXPECT_FALSE(meeting.contains("firstBufferLayoutTag"));
    EXPECT_EQ(meeting.size(), 35u); // the 46 members less the 11 optional ones
}

TEST(CaptureReport, RefusesANumberThatIsNotFinite)
{
    CaptureDiagnosticsSnapshot snapshot;
    // One non-finite field is enough for encode to throw invalid_argument instead of returning
    // JSON.
    snapshot.secondsSinceAcquisition = std::numeric_limits<double>::quiet_NaN();
    EXPECT_THROW(static_cast<void>(CaptureReport::encode(snapshot, "S-1", {}, moment)),
        std::invalid_argument);
}

} // namespace
} // namespace norvail
