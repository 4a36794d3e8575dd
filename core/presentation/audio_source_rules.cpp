/*
 * Turns the running applications and microphone devices the system reports into the rows of the
 * audio source pickers and into the values a choice records. offeredApplications filters and
 * orders the list that meetingEntries and processChoice then read. A chosen process or device that
 * is no longer reported keeps a row of its own, so the current choice stays visible.
 * applicationSelection decides whether a chosen application can be recorded at all.
 * captureScopeDescription picks its explanation line from the configuration's backend and process,
 * and no function keeps state between calls.
 */
#include "core/presentation/audio_source_rules.h"

#include "core/text/text.h"

#include <algorithm>
#include <fmt/format.h>

namespace norvail::audiosources {

std::vector<RunningApplication> offeredApplications(
    std::vector<RunningApplication> running, std::int32_t ownProcessID)
{
    // Each application is paired with its sort key, so the key is computed once per application
    // and not on every comparison.
    struct Keyed {
        std::string key;
        RunningApplication application;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(running.size());
    for (RunningApplication& application : running) {
        // The own process is dropped before sorting, which keeps it out of every picker built from
        // this list.
        if (application.processID == ownProcessID)
            continue;
        // A missing name sorts as the empty text, so nameless applications come first; for example
        // no name, "Beta" and "Alpha" order as no name, "Alpha", "Beta".
        std::string key = normalizedText(application.name.value_or(""));
        // `running` is taken by value, so moving its applications out does not touch the caller's
        // vector.
        keyed.push_back({ std::move(key), std::move(application) });
    }
    // stable_sort keeps applications with equal keys, such as two instances with one name, in the
    // order the system reported them.
    std::stable_sort(keyed.begin(), keyed.end(),
        [](const Keyed& left, const Keyed& right) { return left.key < right.key; });
    std::vector<RunningApplication> offered;
    offered.reserve(keyed.size());
    for (Keyed& entry : keyed)
        offered.push_back(std::move(entry.application));
    return offered;
}

std::optional<AudioApplicationSelection> applicationSelection(const RunningApplication& application)
{
    // The selection records the pid, the executable path and the launch date together, so a
    // terminated application, or one lacking either field, yields no selection at all.
    if (application.terminated || application.executablePath.empty() || !application.launchDate)
        return std::nullopt;
    return AudioApplicationSelection { application.processID, application.executablePath,
        *application.launchDate };
}

std::string entryTitle(const RunningApplication& application)
{
    // A name that is present but empty is returned as it is; only an absent name falls back to the
    // pid, so pid 412 gives "Process 412".
    if (application.name)
        return *application.name;
    return fmt::format("Process {}", application.processID);
}

std::vector<Entry<std::optional<std::int32_t>>> meetingEntries(
    const std::vector<RunningApplication>& applications, const std::optional<std::int32_t>& chosen,
    std::string_view selectedProcessName)
{
    std::vector<Entry<std::optional<std::int32_t>>> entries;
    // The broad-scope entry always comes first and carries no pid.
    entries.push_back({ "All system audio (broad scope)", std::nullopt });
    // The chosen pid gets its own row only when no listed application has it, so it never appears
    // twice. Its title uses the stored name because the application is not there to give one.
    if (chosen
        && std::none_of(
            applications.begin(), applications.end(), [&](const RunningApplication& application) {
                return application.processID == *chosen;
            }))
        entries.push_back(
            { fmt::format("{} \u00B7 not currently listed", selectedProcessName), chosen });
    for (const RunningApplication& application : applications)
        entries.push_back({ entryTitle(application), application.processID });
    return entries;
}

std::vector<Entry<std::optional<std::string>>> microphoneEntries(
    const std::vector<MicrophoneDevice>& devices, const std::optional<std::string>& chosen)
{
    std::vector<Entry<std::optional<std::string>>> entries;
    // "System Default" carries no uid; it stands for having no chosen device.
    entries.push_back({ "System Default", std::nullopt });
    // As with meeting entries, a chosen uid that no listed device has keeps its own row ahead of
    // the devices.
    if (chosen && std::none_of(devices.begin(), devices.end(), [&](const MicrophoneDevice& device) {
            return device.uid == *chosen;
        }))
        entries.push_back({ "Unavailable microphone", chosen });
    for (const MicrophoneDevice& device : devices)
        entries.push_back({ device.name, device.uid });
    return entries;
}

bool missingMicrophone(
    const CaptureConfiguration& configuration, const std::vector<MicrophoneDevice>& devices)
{
    // With microphone capture off, or no device chosen, nothing can be missing, so the system
    // default is never reported missing.
    if (!configuration.microphone || !configuration.microphoneDeviceUID)
        return false;
    return std::none_of(devices.begin(), devices.end(), [&](const MicrophoneDevice& device) {
        return device.uid == *configuration.microphoneDeviceUID;
    });
}

ProcessChoice processChoice(const std::vector<RunningApplication>& applications,
    const std::optional<std::int32_t>& processID)
{
    // A null match covers both an absent pid and a pid that is no longer listed.
    const RunningApplication* match = nullptr;
    if (processID) {
        auto found = std::find_if(
            applications.begin(), applications.end(), [&](const RunningApplication& application) {
                return application.processID == *processID;
            });
        if (found != applications.end())
            match = &*found;
    }
    // In both of those cases the choice falls back to all system audio and records no application.
    if (!match)
        return { "All system audio", std::nullopt };
    // A listed application without a name still shows the all-system-audio title. A listed
    // application that fails applicationSelection, for example a terminated one, keeps its name
    // but records nothing.
    return { match->name.value_or("All system audio"), applicationSelection(*match) };
}

std::string_view captureScopeDescription(const CaptureConfiguration& configuration) noexcept
{
    switch (configuration.backend) {
    case CaptureBackend::defaultOutput:
        // For the default-output backend the pid decides: without one the whole output is
        // recorded.
        if (!configuration.processID)
            return "Records all system audio, including other apps' sounds. Linux asks no "
                   "permission for this.";
        return "Norvail asks you to confirm the selected app at start. A browser app may include "
               "audio from several tabs.";
    case CaptureBackend::selectedApplication:
        // The selected-application backend first asks for a meeting application whenever the
        // configuration still needs one.
        if (configuration.needsMeetingApplication())
            return "Choose a meeting application above to enable selected-app capture.";
        return "Records the selected application's sound streams. A browser app may include "
               "audio from several tabs.";
    // The process backend breaks out to the shared sound-server line after the switch, and so does
    // any value that no case names.
    case CaptureBackend::process:
        break;
    }
    return "Records the selected source through the sound server. Norvail does not mute your "
           "meeting.";
}

} // namespace norvail::audiosources
