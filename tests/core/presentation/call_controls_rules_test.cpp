/*
 * Checks the call-control rules behind the call screen: when Start and Resume are enabled, the
 * titles, hints and header pill, speaker and echo warnings, the cloud setup steps and the level
 * meter. Tests are mostly tables of flag combinations, where each row states one input and its
 * expected outcome.
 */
#include "core/presentation/call_controls_rules.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace norvail {
namespace {

using namespace callcontrols;

// Builds a usage policy with confirmed rates tied to one model and provider and valid until the
// given date, so tests can vary only the model or the expiry.
UsagePolicy confirmedFor(std::string model, std::string provider, Date until)
{
    UsagePolicy policy;
    policy.inputPerMillion = 1;
    policy.outputPerMillion = 5;
    policy.ratesConfirmed = true;
    policy.confirmedModelID = std::move(model);
    policy.confirmedProviderID = std::move(provider);
    policy.rateValidUntil = until;
    return policy;
}

// In the rows below, Start needs a confirmed notice, readiness, no pending cloud setup and no
// missing meeting app or microphone. Startup, preparation and ending each block it.
TEST(CallControlsRules, StartAndResumeEnabling)
{
    const CallFlags ok { .noticeConfirmed = true };
    struct Row {
        const char* name;
        StartInputs inputs;
        bool start;
    };
    const Row rows[] = {
        { "all clear", { ok, true, std::nullopt, false, false }, true },
        { "notice", { CallFlags {}, true, std::nullopt, false, false }, false },
        { "not ready", { ok, false, std::nullopt, false, false }, false },
        { "no key", { ok, true, CloudSetupNeed::provider, false, false }, false },
        { "no rates", { ok, true, CloudSetupNeed::spendingLimits, false, false }, false },
        { "meeting app", { ok, true, std::nullopt, true, false }, false },
        { "microphone", { ok, true, std::nullopt, false, true }, false },
        { "startup",
            { { .startupPending = true, .noticeConfirmed = true }, true, {}, false, false },
            false },
        { "preparing", { { .preparing = true, .noticeConfirmed = true }, true, {}, false, false },
            false },
        { "ending", { { .ending = true, .noticeConfirmed = true }, true, {}, false, false },
            false },
        // A pause still being carried out does not hold Start back.
        { "pausing", { { .pausePending = true, .noticeConfirmed = true }, true, {}, false, false },
            true },
    };
    // The row name is streamed into the failure message so a broken row can be identified.
    for (const Row& row : rows)
        EXPECT_EQ(startEnabled(row.inputs), row.start) << row.name;

    struct ResumeRow {
        CallFlags call;
        bool missing;
        bool enabled;
    };
    // Every row is an engaged, paused call. Resume needs no missing source and no pending step,
    // and unlike Start, a pending pause does block it.
    const ResumeRow resumes[] = {
        { { .engaged = true, .paused = true }, false, true },
        { { .engaged = true, .paused = true }, true, false },
        { { .engaged = true, .paused = true, .preparing = true }, false, false },
        { { .engaged = true, .paused = true, .startupPending = true }, false, false },
        { { .engaged = true, .paused = true, .ending = true }, false, false },
        { { .engaged = true, .paused = true, .pausePending = true }, false, false },
    };
    for (const ResumeRow& row : resumes)
        EXPECT_EQ(resumeEnabled(row.call, row.missing), row.enabled);
}

TEST(CallControlsRules, TitlesHintsAndPill)
{
    // When both flags are set, the startup title takes precedence over the preparing title.
    EXPECT_EQ(startTitle({ .preparing = true, .startupPending = true }), "Finishing startup\u2026");
    EXPECT_EQ(startTitle({ .preparing = true }), "Preparing speech\u2026");
    EXPECT_EQ(startTitle({}), "Start call");
    EXPECT_EQ(endTitle({ .ending = true }), "Preparing review\u2026");
    EXPECT_EQ(endTitle({}), "End call / prepare recap");

    // The first argument governs the workspace-opening hint and the second governs the notice
    // hint. The workspace hint wins when both are false, and there is no hint once both are true.
    EXPECT_EQ(startHint(false, false),
        "Norvail is still opening this workspace. Start call becomes available when it "
        "finishes.");
    EXPECT_EQ(startHint(true, false),
        "To start, confirm that participants have been notified (the checkbox above).");
    EXPECT_EQ(startHint(true, true), std::nullopt);

    // Preparing overrides the listening text. Only a running call gets the green pill, and a call
    // that is neither running nor paused shows the idle text.
    EXPECT_EQ(headerPill({ .running = true, .preparing = true }).text, "Preparing\u2026");
    EXPECT_TRUE(headerPill({ .running = true }).green);
    EXPECT_EQ(headerPill({ .running = true }).text, "Listening");
    EXPECT_EQ(headerPill({ .paused = true }).text, "Off record");
    EXPECT_FALSE(headerPill({ .paused = true }).green);
    EXPECT_EQ(headerPill({}).text, "Ready when you are");
}

TEST(CallControlsRules, SpeakerWarningFollowsTheCallAndNeedsTheMicrophone)
{
    // The wording tracks the call state: paused asks only for headphones, engaged asks for a pause
    // first, and with no call it gives general advice. If either of the last two arguments is
    // false, no warning is given.
    EXPECT_EQ(speakerWarning({ .engaged = true, .paused = true }, true, true),
        "Your sound is playing through speakers. Put on headphones, then Resume.");
    EXPECT_EQ(speakerWarning({ .engaged = true }, true, true),
        "Your sound is playing through speakers. Pause, put on headphones, then Resume.");
    EXPECT_EQ(speakerWarning({}, true, true),
        "Your sound is playing through speakers. Wear headphones so your microphone doesn't "
        "pick up the other side.");
    EXPECT_EQ(speakerWarning({ .engaged = true }, false, true), std::nullopt);
    EXPECT_EQ(speakerWarning({ .engaged = true }, true, false), std::nullopt);
}

TEST(CallControlsRules, EchoLineCountsLinesInWords)
{
    // The count picks singular or plural wording, and zero or negative counts produce no line.
    EXPECT_EQ(echoLine(1),
        "1 microphone line matched the call audio and was kept as echo, not as your words.");
    EXPECT_EQ(echoLine(2),
        "2 microphone lines matched the call audio and were kept as echo, not as your words.");
    EXPECT_EQ(echoLine(0), std::nullopt);
    EXPECT_EQ(echoLine(-1), std::nullopt);
}

TEST(CallControlsRules, CloudSetupAsksForTheKeyThenTheRates)
{
    // Policies are dated against now = 500. The lapsed policy ends exactly at now and is treated
    // as expired, and the other-model policy confirms rates for a different model ID.
    const Date now = 500;
    const UsagePolicy none;
    const UsagePolicy current = confirmedFor("claude-haiku-5-5", "anthropic", now + 100);
    const UsagePolicy lapsed = confirmedFor("claude-haiku-5-5", "anthropic", now);
    const UsagePolicy otherModel = confirmedFor("claude-sonnet", "anthropic", now + 100);
    const auto section = [&](bool ready, bool cloud, bool key, const UsagePolicy& policy) {
        return cloudSetupSection(
            ready, cloud, key, policy, "claude-haiku-5-5", AIProvider::anthropic, now);
    };
    // If the workspace is not ready or cloud coaching is off, no setup is needed. Otherwise a
    // missing key is reported before rates, even when the rates are current.
    EXPECT_EQ(section(false, true, false, none), std::nullopt);
    EXPECT_EQ(section(true, false, false, none), std::nullopt);
    EXPECT_EQ(section(true, true, false, current), CloudSetupNeed::provider);
    EXPECT_EQ(section(true, true, true, none), CloudSetupNeed::spendingLimits);
    EXPECT_EQ(section(true, true, true, lapsed), CloudSetupNeed::spendingLimits);
    EXPECT_EQ(section(true, true, true, otherModel), CloudSetupNeed::spendingLimits);
    EXPECT_EQ(section(true, true, true, current), std::nullopt);

    // The key prompt names the provider's product, while the rates prompt embeds the exact model
    // ID.
    EXPECT_EQ(cloudSetupLine(CloudSetupNeed::provider, AIProvider::anthropic, "m"),
        "Save a Claude API key to use cloud coaching.");
    EXPECT_EQ(cloudSetupLine(CloudSetupNeed::provider, AIProvider::gemini, "m"),
        "Save a Gemini API key to use cloud coaching.");
    EXPECT_EQ(
        cloudSetupLine(CloudSetupNeed::spendingLimits, AIProvider::anthropic, "claude-haiku-5-5"),
        "Confirm and save the current rates for claude-haiku-5-5 to use cloud coaching.");
    EXPECT_EQ(cloudSetupButton(CloudSetupNeed::provider), "Open AI provider settings");
    EXPECT_EQ(cloudSetupButton(CloudSetupNeed::spendingLimits), "Open spending limits");

    // This line names the provider company. A true second argument adds the expertise-profile
    // sentence.
    EXPECT_EQ(cloudSendsLine(AIProvider::anthropic, true),
        "Sends finalized call text to Anthropic. If selected, Norvail can also send the brief "
        "and notes saved at Start. Your expertise profile can be sent to assess fit. Audio stays "
        "on this computer.");
    EXPECT_EQ(cloudSendsLine(AIProvider::gemini, false),
        "Sends finalized call text to Google. If selected, Norvail can also send the brief and "
        "notes saved at Start. Audio stays on this computer.");
}

TEST(CallControlsRules, MeterFractionClampsAndEmptiesNaN)
{
    // The fraction is clamped to the range 0 to 1. NaN becomes 0 and positive infinity becomes 1.
    EXPECT_EQ(meterFraction(1.7), 1.0);
    EXPECT_EQ(meterFraction(-0.2), 0.0);
    EXPECT_EQ(meterFraction(std::numeric_limits<double>::quiet_NaN()), 0.0);
    EXPECT_EQ(meterFraction(std::numeric_limits<double>::infinity()), 1.0);
    EXPECT_EQ(meterFraction(0.25), 0.25);
}

} // namespace
} // namespace norvail
