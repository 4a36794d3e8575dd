#pragma once

#include "core/capture/capture_types.h"
#include "core/provider/ai_provider.h"
#include "core/provider/usage_policy.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The rules of the live call controls: when Start and Resume may be pressed, the titles, hints
// and warnings around them, and what still blocks a cloud call.
namespace norvail::callcontrols {

// The live call controller's flags, as the controls read them.
struct CallFlags {
    bool engaged = false;
    bool running = false;
    bool paused = false;
    bool preparing = false;
    bool startupPending = false;
    bool ending = false;
    bool pausePending = false;
    bool noticeConfirmed = false;
};

// What must still be set up before a cloud call can start.
enum class CloudSetupNeed { provider, spendingLimits };

// None unless the model is ready with cloud coaching on; then a missing key, else rates not
// confirmed for this provider and model at `now`.
[[nodiscard]] std::optional<CloudSetupNeed> cloudSetupSection(bool ready, bool cloudEnabled,
    bool hasAPIKey, const UsagePolicy& policy, std::string_view model, AIProvider provider,
    Date now) noexcept;

struct StartInputs {
    CallFlags call;
    bool ready = false;
    std::optional<CloudSetupNeed> cloudSetup;
    bool needsMeetingApplication = false;
    bool microphoneMissing = false;
};
[[nodiscard]] bool startEnabled(const StartInputs& inputs) noexcept;
// "Finishing startup…", "Preparing speech…" or "Start call".
[[nodiscard]] std::string_view startTitle(const CallFlags& call) noexcept;
// The orange hint under Start, or nothing.
[[nodiscard]] std::optional<std::string_view> startHint(bool ready, bool noticeConfirmed) noexcept;

[[nodiscard]] bool resumeEnabled(const CallFlags& call, bool microphoneMissing) noexcept;
// "Preparing review…" while ending, else "End call / prepare recap".
[[nodiscard]] std::string_view endTitle(const CallFlags& call) noexcept;

// The header pill: "Preparing…", "Listening", "Off record" or "Ready when you are"; green only
// while listening.
struct Pill {
    std::string_view text;
    bool green = false;
};
[[nodiscard]] Pill headerPill(const CallFlags& call) noexcept;

// The headphones warning while the microphone is on and sound likely plays through speakers.
[[nodiscard]] std::optional<std::string_view> speakerWarning(
    const CallFlags& call, bool microphoneOn, bool likelySpeakers) noexcept;

// "{n} microphone line(s) matched the call audio and was/were kept as echo, not as your
// words.", or nothing for a count below 1.
[[nodiscard]] std::optional<std::string> echoLine(std::int64_t count);

// The cloud block's line about what is sent.
[[nodiscard]] std::string cloudSendsLine(AIProvider provider, bool hasConsultantProfile);
// The orange line of the set-up block and its button title.
[[nodiscard]] std::string cloudSetupLine(
    CloudSetupNeed need, AIProvider provider, std::string_view model);
[[nodiscard]] std::string_view cloudSetupButton(CloudSetupNeed need) noexcept;

// A meter's fill from 0 to 1: negative and not-a-number levels are empty, above 1 full.
[[nodiscard]] double meterFraction(double level) noexcept;

} // namespace norvail::callcontrols
