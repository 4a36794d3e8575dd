/*
 * Derives the enabled states, titles, hints and warnings of the live call controls from plain
 * flags, and decides what cloud setup still blocks a call. cloudSetupSection's result is what
 * StartInputs::cloudSetup holds, and any value there keeps Start off. cloudSetupLine and
 * cloudSetupButton turn that same value into the set-up block's text. Every function reads only
 * its arguments.
 */
#include "core/presentation/call_controls_rules.h"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>

namespace norvail::callcontrols {

std::optional<CloudSetupNeed> cloudSetupSection(bool ready, bool cloudEnabled, bool hasAPIKey,
    const UsagePolicy& policy, std::string_view model, AIProvider provider, Date now) noexcept
{
    // Before the workspace is ready, or with cloud coaching off, nothing is demanded, even when no
    // key is saved.
    if (!ready || !cloudEnabled)
        return std::nullopt;
    // A missing key is reported before the rates, so the user goes to provider settings first; the
    // rates are checked only once a key exists.
    if (!hasAPIKey)
        return CloudSetupNeed::provider;
    if (isConfirmed(policy, model, provider, now))
        return std::nullopt;
    return CloudSetupNeed::spendingLimits;
}

bool startEnabled(const StartInputs& in) noexcept
{
    // Every condition must hold. Any pending startup, ending or preparation keeps Start off, and
    // so do an unconfirmed notice, an unready workspace, a cloud setup need, a meeting application
    // still to choose, or a missing microphone.
    return !in.call.startupPending && !in.call.ending && !in.call.preparing
        && in.call.noticeConfirmed && in.ready && !in.cloudSetup && !in.needsMeetingApplication
        && !in.microphoneMissing;
}

std::string_view startTitle(const CallFlags& call) noexcept
{
    // Startup is checked before preparation, so its title wins when both flags are set.
    if (call.startupPending)
        return "Finishing startup\u2026";
    if (call.preparing)
        return "Preparing speech\u2026";
    return "Start call";
}

std::optional<std::string_view> startHint(bool ready, bool noticeConfirmed) noexcept
{
    // Readiness is checked before the notice, so only one hint shows at a time, and the unready
    // one comes first.
    if (!ready)
        return "Norvail is still opening this workspace. Start call becomes available when it "
               "finishes.";
    if (!noticeConfirmed)
        return "To start, confirm that participants have been notified (the checkbox above).";
    return std::nullopt;
}

bool resumeEnabled(const CallFlags& call, bool microphoneMissing) noexcept
{
    // Unlike Start, Resume ignores the notice, readiness and cloud setup, but it also waits while
    // a pause is still pending.
    return !call.ending && !call.preparing && !call.startupPending && !call.pausePending
        && !microphoneMissing;
}

std::string_view endTitle(const CallFlags& call) noexcept
{
    return call.ending ? "Preparing review\u2026" : "End call / prepare recap";
}

Pill headerPill(const CallFlags& call) noexcept
{
    // Preparing outranks running, so the pill is never green while speech is being prepared.
    if (call.preparing)
        return { "Preparing\u2026", false };
    if (call.running)
        return { "Listening", true };
    if (call.paused)
        return { "Off record", false };
    return { "Ready when you are", false };
}

std::optional<std::string_view> speakerWarning(
    const CallFlags& call, bool microphoneOn, bool likelySpeakers) noexcept
{
    // Without the microphone, or without likely speakers, there is nothing to warn about.
    if (!microphoneOn || !likelySpeakers)
        return std::nullopt;
    // The engaged and paused case only needs headphones and Resume. Engaged without pause adds
    // Pause first, and outside a call the advice is general.
    if (call.engaged && call.paused)
        return "Your sound is playing through speakers. Put on headphones, then Resume.";
    if (call.engaged)
        return "Your sound is playing through speakers. Pause, put on headphones, then Resume.";
    return "Your sound is playing through speakers. Wear headphones so your microphone doesn't "
           "pick up the other side.";
}

std::optional<std::string> echoLine(std::int64_t count)
{
    // A count of zero or below shows nothing.
    if (count < 1)
        return std::nullopt;
    // Only exactly one takes the singular; 3 gives "3 microphone lines matched the call audio and
    // were kept as echo, not as your words."
    const bool one = count == 1;
    return fmt::format(
        "{} microphone {} matched the call audio and {} kept as echo, not as your words.", count,
        one ? "line" : "lines", one ? "was" : "were");
}

std::string cloudSendsLine(AIProvider provider, bool hasConsultantProfile)
{
    // The profile sentence carries its own leading space, so leaving it out adds no extra space.
    return fmt::format("Sends finalized call text to {}. If selected, Norvail can also send the "
                       "brief and notes saved at Start.{} Audio stays on this computer.",
        companyName(provider),
        hasConsultantProfile ? " Your expertise profile can be sent to assess fit." : "");
}

std::string cloudSetupLine(CloudSetupNeed need, AIProvider provider, std::string_view model)
{
    // The key message names the provider, while the rates message names the model, because rates
    // are confirmed per model.
    if (need == CloudSetupNeed::provider)
        return fmt::format("Save a {} API key to use cloud coaching.", displayName(provider));
    return fmt::format("Confirm and save the current rates for {} to use cloud coaching.", model);
}

std::string_view cloudSetupButton(CloudSetupNeed need) noexcept
{
    return need == CloudSetupNeed::provider ? "Open AI provider settings" : "Open spending limits";
}

double meterFraction(double level) noexcept
{
    // std::clamp passes NaN through, so it is caught first.
    if (std::isnan(level))
        return 0;
    // In-range levels pass unchanged: -0.2 gives 0, 0.4 gives 0.4 and 3 gives 1.
    return std::clamp(level, 0.0, 1.0);
}

} // namespace norvail::callcontrols
