/*
 * Checks the audio source rules that build the capture pickers and scope text: which running
 * applications are offered and in what order, when one becomes a recordable selection, how a
 * remembered choice maps back to a name, and what each capture backend tells the user. Each test
 * feeds plain structs into a free function and compares the returned entries or strings.
 */
#include "core/presentation/audio_source_rules.h"

#include <gtest/gtest.h>

namespace norvail {
namespace {

using namespace audiosources;

// Builds a running application whose executable path and launch date default to usable values, so
// a test only overrides the field it is probing; the final field, the terminated flag, is always
// false here.
RunningApplication app(std::int32_t pid, std::optional<std::string> name,
    std::string bundle = "/usr/bin/app", std::optional<Date> launched = 100.0)
{
    return { pid, std::move(name), std::move(bundle), launched, false };
}

// The expected order follows byte comparison of the titles: the nameless process sorts as "Process
// 5" ahead of Teams, and uppercase Zoom (2) comes before lowercase zoom (1). Both Ärzte spellings
// share one composed form that sorts after plain ASCII, and the stable sort keeps 3 ahead of 6.
TEST(AudioSourceRules, OfferedApplicationsSortByComposedBytesStablyWithoutOurOwnProcess)
{
    const std::vector<RunningApplication> running = {
        app(1, "zoom"),
        app(2, "Zoom"),
        app(3, "A\u0308rzte"),
        app(4, "Teams"),
        app(99, "Norvail"),
        app(5, std::nullopt),
        app(6, "\u00C4rzte"),
    };
    // Passing 99 as our own process ID is what drops the Norvail entry from the offer.
    const std::vector<RunningApplication> offered = offeredApplications(running, 99);
    std::vector<std::int32_t> order;
    for (const RunningApplication& application : offered)
        order.push_back(application.processID);
    EXPECT_EQ(order, (std::vector<std::int32_t> { 5, 4, 2, 1, 3, 6 }));
    EXPECT_EQ(entryTitle(offered[0]), "Process 5");
    // The names themselves are shown as given.
    EXPECT_EQ(offered[4].name, "A\u0308rzte");
}

// A selection needs all three: a non-empty executable path, a known launch date and a process that
// has not terminated. Clearing any one yields nullopt.
TEST(AudioSourceRules, ApplicationSelectionNeedsALiveProcessWithExecutableAndStart)
{
    EXPECT_EQ(applicationSelection(app(7, "Meet", "/usr/bin/meet", 12.5)),
        (AudioApplicationSelection { 7, "/usr/bin/meet", 12.5 }));
    EXPECT_EQ(applicationSelection(app(7, "Meet", "", 12.5)), std::nullopt);
    EXPECT_EQ(applicationSelection(app(7, "Meet", "/usr/bin/meet", std::nullopt)), std::nullopt);
    RunningApplication ended = app(7, "Meet");
    ended.terminated = true;
    EXPECT_EQ(applicationSelection(ended), std::nullopt);
}

TEST(AudioSourceRules, ProcessChoiceSetsNameAndRecordedApplication)
{
    const std::vector<RunningApplication> list
        = { app(7, "Meet"), app(8, std::nullopt), app(9, "Broken", "") };
    // A listed, usable process yields its name together with a full selection carrying the
    // helper's default path and launch date.
    EXPECT_EQ(processChoice(list, 7),
        (ProcessChoice { "Meet", AudioApplicationSelection { 7, "/usr/bin/app", 100.0 } }));
    // A nameless process falls back to the system-audio title, yet it still produces a selection
    // because its path and launch date are present.
    EXPECT_EQ(processChoice(list, 8).selectedProcessName, "All system audio");
    EXPECT_TRUE(processChoice(list, 8).selectedApplication.has_value());
    // With an empty path the name is kept but there is no selection. A missing choice and an
    // unknown ID (42) both fall back to system audio with nothing selected.
    EXPECT_EQ(processChoice(list, 9), (ProcessChoice { "Broken", std::nullopt }));
    EXPECT_EQ(processChoice(list, std::nullopt), (ProcessChoice { "All system audio", {} }));
    EXPECT_EQ(processChoice(list, 42), (ProcessChoice { "All system audio", {} }));
}

TEST(AudioSourceRules, PickerEntriesKeepAChoiceThatLeftTheList)
{
    const std::vector<RunningApplication> list = { app(7, "Meet") };
    using MeetingEntry = Entry<std::optional<std::int32_t>>;
    // The broad-scope entry always comes first. A remembered choice that is absent from the list
    // is kept as a second entry under its saved name, and the listed applications follow.
    EXPECT_EQ(meetingEntries(list, 42, "Zoom"),
        (std::vector<MeetingEntry> { { "All system audio (broad scope)", std::nullopt },
            { "Zoom \u00B7 not currently listed", 42 }, { "Meet", 7 } }));
    // When the remembered ID is itself listed, no extra entry is added, giving broad scope plus
    // Meet, two entries in all.
    EXPECT_EQ(meetingEntries(list, 7, "Meet").size(), 2u);

    const std::vector<MicrophoneDevice> devices = { { "usb", "USB Mic", true } };
    using MicEntry = Entry<std::optional<std::string>>;
    // Microphones follow the same pattern: the default entry comes first, then a placeholder for a
    // chosen device that is no longer present, then the devices themselves.
    EXPECT_EQ(microphoneEntries(devices, std::string("gone")),
        (std::vector<MicEntry> { { "System Default", std::nullopt },
            { "Unavailable microphone", std::string("gone") },
            { "USB Mic", std::string("usb") } }));
    EXPECT_EQ(microphoneEntries({}, std::nullopt),
        (std::vector<MicEntry> { { "System Default", std::nullopt } }));
}

// A microphone counts as missing only when the microphone is enabled and its chosen ID is not
// among the devices. Turning the microphone off, or keeping the default configuration, never
// reports it missing.
TEST(AudioSourceRules, MissingMicrophone)
{
    const std::vector<MicrophoneDevice> devices = { { "usb", "USB Mic", true } };
    CaptureConfiguration chosen(std::string("usb"));
    EXPECT_FALSE(missingMicrophone(chosen, devices));
    EXPECT_TRUE(missingMicrophone(chosen, {}));
    CaptureConfiguration unplugged(std::string("gone"));
    EXPECT_TRUE(missingMicrophone(unplugged, devices));
    unplugged.microphone = false;
    EXPECT_FALSE(missingMicrophone(unplugged, devices));
    EXPECT_FALSE(missingMicrophone(CaptureConfiguration {}, {}));
}

// The scope line depends on the backend and on what is chosen. The default backend reports system
// audio until a process ID is set. The selected-application backend asks for a choice until a
// selection exists. The process backend describes capture through the sound server.
TEST(AudioSourceRules, ScopeLinesByEngineAndChoice)
{
    CaptureConfiguration configuration;
    EXPECT_EQ(captureScopeDescription(configuration),
        "Records all system audio, including other apps' sounds. Linux asks no permission for "
        "this.");
    configuration.processID = 7;
    EXPECT_EQ(captureScopeDescription(configuration),
        "Norvail asks you to confirm the selected app at start. A browser app may include audio "
        "from several tabs.");
    configuration.backend = CaptureBackend::selectedApplication;
    EXPECT_EQ(captureScopeDescription(configuration),
        "Choose a meeting application above to enable selected-app capture.");
    configuration.selectedApplication = AudioApplicationSelection { 7, "/usr/bin/meet", 1 };
    EXPECT_EQ(captureScopeDescription(configuration),
        "Records the selected application's sound streams. A browser app may include audio from "
        "several tabs.");
    configuration.backend = CaptureBackend::process;
    EXPECT_EQ(captureScopeDescription(configuration),
        "Records the selected source through the sound server. Norvail does not mute your "
        "meeting.");
}

} // namespace
} // namespace norvail
