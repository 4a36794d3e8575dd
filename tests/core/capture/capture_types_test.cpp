/*
 * Checks the capture value types by building each value directly and comparing it with fixed
 * expected results, so no state is shared between tests. It covers the defaults of
 * CaptureConfiguration and when it asks for a meeting application, the exact round trip and labels
 * of CaptureBackend, and error descriptions. It also checks conversion of presentation times and
 * Ticks to seconds, where overflow and mixed scales must come out as not numeric. Finally it
 * checks that makePcmFormat, commonFormat and PcmBuffer agree on a PCM layout.
 */
#include "core/capture/capture_types.h"

#include <gtest/gtest.h>

#include <limits>

using namespace norvail;

TEST(CaptureConfiguration, DefaultsCaptureBothChannelsOnTheSystemBackend)
{
    const CaptureConfiguration configuration;
    EXPECT_EQ(configuration.backend, CaptureBackend::defaultOutput);
    EXPECT_TRUE(configuration.microphone && configuration.meeting);
    EXPECT_FALSE(configuration.microphoneDeviceUID || configuration.processID
        || configuration.selectedApplication);
    EXPECT_EQ(configuration.localeIdentifier, "en-US");
    EXPECT_FALSE(configuration.allowAssetDownload);
    EXPECT_TRUE(configuration.fastSpeechResults && configuration.echoCancellation);
    EXPECT_FALSE(configuration.needsMeetingApplication());
    // The constructor taking one string sets only microphoneDeviceUID, as the expected value
    // shows.
    EXPECT_EQ(CaptureConfiguration("mic-2").microphoneDeviceUID, "mic-2");
}

TEST(CaptureConfiguration, NeedsAnApplicationOnlyWhenTheSelectionIsMissingOrDisagrees)
{
    // The selection carries process ID 77, so a configuration agrees with it only when processID
    // is also 77.
    const AudioApplicationSelection zoom { 77, "/usr/bin/zoom", 800'000'000 };
    struct Case {
        bool meeting;
        std::optional<std::int32_t> processID;
        std::optional<AudioApplicationSelection> selection;
        bool needs;
    };
    // With meeting on, an application is needed unless processID is set and matches the selection:
    // a missing selection, a missing ID, or 78 against 77 all give true. With meeting off, the
    // answer is false.
    const Case cases[] = {
        { true, std::nullopt, zoom, true },
        { true, 77, std::nullopt, true },
        { true, 78, zoom, true },
        { true, 77, zoom, false },
        { false, std::nullopt, std::nullopt, false },
    };
    for (const Case& c : cases) {
        CaptureConfiguration configuration;
        configuration.backend = CaptureBackend::selectedApplication;
        configuration.meeting = c.meeting;
        configuration.processID = c.processID;
        configuration.selectedApplication = c.selection;
        EXPECT_EQ(configuration.needsMeetingApplication(), c.needs);
        // After switching to the process backend, every row expects false, so only the
        // selectedApplication backend consults the selection.
        configuration.backend = CaptureBackend::process;
        EXPECT_FALSE(configuration.needsMeetingApplication());
    }
}

TEST(CaptureBackend, RawValuesAreExactAndLabelsNameThisSystem)
{
    EXPECT_EQ(captureBackendFromRawValue("processTap"), CaptureBackend::process);
    // The lookup is case sensitive, and an empty string matches no backend.
    EXPECT_EQ(captureBackendFromRawValue("ProcessTap"), std::nullopt);
    EXPECT_EQ(captureBackendFromRawValue(""), std::nullopt);
    // Every entry of allCaptureBackends must survive rawValue followed by
    // captureBackendFromRawValue unchanged.
    for (const CaptureBackend backend : allCaptureBackends)
        EXPECT_EQ(captureBackendFromRawValue(rawValue(backend)), backend);
    EXPECT_EQ(label(CaptureBackend::defaultOutput), "System audio, or pick the app at start");
    EXPECT_EQ(label(CaptureBackend::selectedApplication), "Selected app");
    EXPECT_EQ(label(CaptureBackend::process), "Selected process (alternative)");
}

TEST(AudioCaptureError, DescriptionsAreTheCarriedOrFixedSentence)
{
    // The unavailable error returns its carried message verbatim, while cancelled always has the
    // fixed sentence.
    EXPECT_EQ(AudioCaptureError::unavailable("x").errorDescription(), "x");
    EXPECT_EQ(AudioCaptureError::cancelled().errorDescription(),
        "Capture was cancelled. Start a new capture explicitly to resume.");
}

TEST(CaptureClock, PresentationTimesConvertExactlyAndRefuseWhatIsNotNumeric)
{
    EXPECT_EQ(secondsForPresentationTime(PresentationTime::invalid()), std::nullopt);
    EXPECT_EQ(secondsForPresentationTime(PresentationTime::nanoseconds(1'500'000'000)), 1.5);
    // Ticks::make takes a count and a per-second scale: 96,000 ticks at 48,000 per second gives
    // 2.0 s.
    EXPECT_EQ(secondsForPresentationTime({ Ticks::make(96'000, 48'000) }), 2.0);
    // Infinity, a negative count and the largest int64 count are all refused rather than
    // converted.
    EXPECT_EQ(secondsForPresentationTime({ Ticks::positiveInfinity() }), std::nullopt);
    EXPECT_EQ(secondsForPresentationTime({ Ticks::make(-1, 1) }), std::nullopt);
    EXPECT_EQ(
        secondsForPresentationTime({ Ticks::make(std::numeric_limits<std::int64_t>::max(), 1) }),
        std::nullopt);
    // Host time is read in nanoseconds here: 2,000,000,000 gives 2.0 s.
    EXPECT_EQ(secondsForHostTime(2'000'000'000), 2.0);
}

TEST(Ticks, SumsThatOverflowOrMixScalesAreNotNumeric)
{
    // The count starts one below the int64 maximum, so advancing by 1 lands exactly on the maximum
    // and stays numeric, while advancing by 2 overflows.
    const Ticks big = Ticks::make(std::numeric_limits<std::int64_t>::max() - 1, 16'000);
    EXPECT_TRUE(advanced(big, 1).isNumeric());
    EXPECT_FALSE(advanced(big, 2).isNumeric());
    // Ticks on different scales are not converted to a common one; their sum is marked not
    // numeric.
    EXPECT_FALSE((Ticks::make(1, 16'000) + Ticks::make(1, 48'000)).isNumeric());
    // Subtracting 1 from the int64 minimum overflows and is therefore marked not numeric.
    EXPECT_FALSE((Ticks::make(std::numeric_limits<std::int64_t>::min(), 10) - Ticks::make(1, 10))
                     .isNumeric());
    // Subtraction on a shared scale may go negative: 3 − 5 gives −2 at 16,000.
    EXPECT_EQ(Ticks::make(3, 16'000) - Ticks::make(5, 16'000), Ticks::make(-2, 16'000));
    EXPECT_TRUE(std::isnan(Ticks::invalid().seconds()));
}

TEST(PcmFormat, SoundServerSampleFormatsMapOntoTheClassicFlags)
{
    // Interleaved float32 stereo has 2 channels × 4 bytes, which gives 8 bytes per frame.
    const PcmFormat float32 = makePcmFormat(PcmCommonFormat::float32, 48'000, 2, true);
    EXPECT_EQ(float32.formatFlags, 0x9u);
    EXPECT_EQ(float32.bytesPerFrame, 8u);
    EXPECT_EQ(float32.formatID, 0x6C70636Du);
    const PcmFormat s16 = makePcmFormat(PcmCommonFormat::int16, 44'100, 1, true);
    EXPECT_EQ(s16.formatFlags, 0xCu);
    EXPECT_EQ(s16.bytesPerFrame, 2u);
    // For planar audio, bytesPerFrame counts one channel's buffer only, so it is 4 for float32.
    const PcmFormat planar = makePcmFormat(PcmCommonFormat::float32, 48'000, 2, false);
    EXPECT_EQ(planar.formatFlags, 0x29u);
    EXPECT_EQ(planar.bytesPerFrame, 4u);

    EXPECT_EQ(commonFormat(float32), PcmCommonFormat::float32);
    // A copy with only the packed flag and 8-bit samples has no common format.
    PcmFormat unsigned8 = s16;
    unsigned8.formatFlags = pcmFlagIsPacked;
    unsigned8.bitsPerChannel = 8;
    unsigned8.bytesPerFrame = 1;
    EXPECT_EQ(commonFormat(unsigned8), std::nullopt);
    // bytesPerFrame set to 4 disagrees with 2 channels × 4 bytes, so commonFormat refuses the
    // format and PcmBuffer::make returns nothing.
    PcmFormat inconsistent = float32;
    inconsistent.bytesPerFrame = 4;
    EXPECT_EQ(commonFormat(inconsistent), std::nullopt);
    EXPECT_FALSE(PcmBuffer::make(inconsistent, 16));
    // A planar buffer holds one buffer per channel and starts with a frame length of zero.
    const auto buffer = PcmBuffer::make(planar, 16);
    ASSERT_TRUE(buffer);
    EXPECT_EQ(buffer->bufferCount(), 2u);
    EXPECT_EQ(buffer->frameLength(), 0u);
}
