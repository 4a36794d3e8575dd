/*
 * Tests for AudioSpeechAssets::prepare and AudioSpeechFastAssets::resolve, run against a fake
 * speech engine whose locale equivalents, asset statuses and installed list each case sets up.
 * preparationError turns a thrown AudioCaptureError into its message, so table-driven cases
 * compare whole messages. The tests check that every refusal names the equivalent locale and
 * leaves no reservation or event, that a successful prepare reserves under the equivalent and owns
 * it only the first time, that a revoked run ends with the cancellation message, and that fast
 * results fall back with at most one notice.
 */
#include "core/capture/audio_speech_assets.h"
#include "speech_run.h"

#include <gtest/gtest.h>

namespace norvail {
namespace {

// A preparation that does not throw returns "prepared", so a case expecting an error fails by
// message mismatch instead of escaping.
std::string preparationError(test::SpeechRun& run, const CaptureConfiguration& configuration)
{
    try {
        AudioSpeechAssets::prepare(configuration, *run.authority, *run.mailbox, run.engine);
    } catch (const AudioCaptureError& error) {
        return error.what();
    }
    return "prepared";
}

// By default asset download is off and fast results are requested.
CaptureConfiguration configured(std::string locale, bool allowDownload = false, bool fast = true)
{
    CaptureConfiguration configuration;
    configuration.localeIdentifier = std::move(locale);
    configuration.allowAssetDownload = allowDownload;
    configuration.fastSpeechResults = fast;
    return configuration;
}

TEST(SpeechAssets, RefusalsNameTheLocaleAndLeaveNoReservation)
{
    struct Case {
        const char* name;
        std::function<void(test::FakeSpeechEngine&)> setUp;
        CaptureConfiguration configuration;
        std::string message;
    };
    // Each case runs in a fresh SpeechRun where es-MX maps to es-ES. The messages therefore name
    // es-ES, the equivalent, not the requested locale. fr-FR has no equivalent and gets the
    // unsupported-locale message.
    const Case cases[] = {
        { "unavailable", [](auto& e) { e.available = false; }, configured("en-US"),
            "Local speech recognition is unavailable on this computer. No remote speech service "
            "was selected." },
        { "unsupported locale", [](auto&) {}, configured("fr-FR"),
            "Local speech does not support the selected locale fr-FR. Select a supported locale "
            "before starting." },
        { "unsupported assets", [](auto& e) { e.statuses["es-ES"] = AssetStatus::unsupported; },
            configured("es-MX"),
            "The local speech assets for es-ES are unsupported on this device." },
        { "not installed", [](auto& e) { e.statuses["es-ES"] = AssetStatus::notInstalled; },
            configured("es-MX"),
            "Local speech assets for es-ES are not installed. Install a speech model for es-ES "
            "before starting; audio capture has not begun." },
        { "listed but not ready",
            [](auto& e) {
                // The status says not installed, yet es-ES is on the installed list; this pairing
                // gives its own not-ready message.
                e.statuses["es-ES"] = AssetStatus::notInstalled;
                e.installed = { "es-ES" };
            },
            configured("es-MX"),
            "Local speech assets for es-ES are not ready for this transcription configuration. "
            "Capture has not begun." },
        { "download allowed", [](auto& e) { e.statuses["es-ES"] = AssetStatus::notInstalled; },
            configured("es-MX", /*allowDownload=*/true),
            "Local speech models are not installed; Norvail does not download models. Capture "
            "was not started." },
    };
    for (const Case& item : cases) {
        test::SpeechRun run;
        run.engine.localeEquivalents = { { "en-US", "en-US" }, { "es-MX", "es-ES" } };
        item.setUp(run.engine);
        // Allowing download does not change the outcome: a missing model is still refused, with
        // its own message.
        EXPECT_EQ(preparationError(run, item.configuration), item.message) << item.name;
        // Refusal must not leave an es-ES reservation behind, whatever the step that failed.
        EXPECT_EQ(run.engine.reservations["es-ES"], 0) << item.name;
        EXPECT_TRUE(run.events.empty()) << item.name;
    }
}

TEST(SpeechAssets, InstalledLocaleIsReservedUnderItsEquivalent)
{
    test::SpeechRun run;
    run.engine.localeEquivalents = { { "en-GB", "en-US" } };
    const PreparedSpeech prepared
        = AudioSpeechAssets::prepare(configured("en-GB"), *run.authority, *run.mailbox, run.engine);
    // en-GB prepares as en-US, and the true flag marks that this run took the reservation, which
    // now stands at one.
    EXPECT_EQ(prepared, (PreparedSpeech { "en-US", true }));
    EXPECT_EQ(run.engine.reservations["en-US"], 1);
    // A second run while the first holds the models does not own them.
    EXPECT_EQ(
        AudioSpeechAssets::prepare(configured("en-GB"), *run.authority, *run.mailbox, run.engine),
        (PreparedSpeech { "en-US", false }));
}

TEST(SpeechAssets, AStoppedRunEndsPreparationWithCancellation)
{
    test::SpeechRun run;
    run.engine.localeEquivalents = { { "en-US", "en-US" } };
    // Revoking before prepare makes the otherwise valid en-US preparation end with
    // captureCancelledMessage.
    run.authority->revoke();
    EXPECT_EQ(preparationError(run, configured("en-US")), captureCancelledMessage);
}

TEST(SpeechAssets, FastResultsFallBackWithOneNotice)
{
    struct Case {
        bool wanted;
        AssetStatus status;
        bool allowDownload;
        bool fast;
        std::string notice;
    };
    // Every fallback notice ends with this shared tail after its reason.
    const std::string tail = ". Capture continues with standard local speech; text arrives a few "
                             "seconds later. The audio source and scope are unchanged.";
    // Fast results come back true only when they are wanted and en-US is installed. Not wanting
    // them gives false with no notice. Each other status gives false plus one notice whose reason
    // depends on the status and on whether download was allowed.
    const Case cases[] = {
        { false, AssetStatus::installed, false, false, "" },
        { true, AssetStatus::installed, false, true, "" },
        { true, AssetStatus::unsupported, false, false,
            "Faster transcript is unavailable because this device does not support it for "
            "en-US"
                + tail },
        { true, AssetStatus::notInstalled, false, false,
            "Faster transcript is unavailable because its local speech assets are not installed"
                + tail },
        { true, AssetStatus::notInstalled, true, false,
            "Faster transcript is unavailable because its local speech assets did not finish "
            "installing"
                + tail },
    };
    for (const Case& item : cases) {
        test::SpeechRun run;
        // Only en-US has a status set, so each case's result depends on that one entry.
        run.engine.statuses["en-US"] = item.status;
        EXPECT_EQ(AudioSpeechFastAssets::resolve("en-US",
                      configured("en-US", item.allowDownload, item.wanted), *run.authority,
                      *run.mailbox, run.engine),
            item.fast);
        const auto statuses = run.eventsOf<CaptureEvent::Status>();
        if (item.notice.empty()) {
            EXPECT_TRUE(statuses.empty());
        } else {
            ASSERT_EQ(statuses.size(), 1u);
            EXPECT_EQ(statuses[0].text, item.notice);
        }
    }
}

} // namespace
} // namespace norvail
