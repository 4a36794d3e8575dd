#pragma once

#include "core/capture/capture_authority.h"
#include "core/capture/capture_types.h"
#include "core/capture/event_mailbox.h"
#include "core/capture/speech_engine.h"

#include <string>

// Before any audio of a call is captured: can the on-device recogniser serve the call's
// language, are its models installed, and may the faster results be used. Runs on the run's
// strand; every failure is an AudioCaptureError with the message the consultant reads.
namespace norvail {

struct PreparedSpeech {
    std::string locale;
    bool ownsReservation = false;
    friend bool operator==(const PreparedSpeech&, const PreparedSpeech&) = default;
};

namespace AudioSpeechAssets {
// Checks availability, the locale and its models, and reserves the locale's models for the run.
PreparedSpeech prepare(const CaptureConfiguration& configuration,
    const AudioCaptureAuthority& authority, AudioEventMailbox& mailbox, SpeechEngine& engine);
} // namespace AudioSpeechAssets

namespace AudioSpeechFastAssets {
// Whether the channels ask for fast results; a shortfall is a status notice, never a failure.
bool resolve(const std::string& locale, const CaptureConfiguration& configuration,
    const AudioCaptureAuthority& authority, AudioEventMailbox& mailbox, SpeechEngine& engine);
} // namespace AudioSpeechFastAssets

} // namespace norvail
