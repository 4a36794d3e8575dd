#pragma once

#include "core/capture/ports.h"

#include <memory>

// Echo cancellers of WebRTC's audio processing module at 16 kHz mono: the adaptive filter with
// its own delay estimate (the two streams are captured independently, so no delay is reported),
// the extended filter for the longer echo paths of desktop loudspeakers, and the high-pass
// filter. Nothing else of the module is on: no gain control, no noise suppression.
namespace norvail {

class WebRtcEchoCancellerFactory final : public EchoCancellerFactory {
public:
    static constexpr std::uint32_t rate = 16'000;
    // The meeting audio goes this far ahead of the microphone's: the two streams' stamps can be
    // off by tens of milliseconds on a busy machine, and an echo paired ahead of its reference
    // is never cancelled. The delay estimate covers the lead and the room's own delay.
    static constexpr double referenceLead = 0.05;

    // Nothing when the module refuses the set-up.
    [[nodiscard]] std::unique_ptr<EchoCanceller> make() override;
};

} // namespace norvail
