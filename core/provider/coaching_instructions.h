#pragma once

#include <string>
#include <string_view>

// The fixed English system instructions of coaching requests. The language of the conversation
// travels in the payload; the texts never depend on the input, so every request of one profile
// carries byte-identical instructions.
namespace norvail::CoachRequest {

// How to read a source's declared speaker; part of both texts below and repeated by the
// call-plan and quick-pick instructions.
[[nodiscard]] std::string_view speakerParagraph() noexcept;

// The instructions of `full` and `deep` requests (3,332 bytes, six line feeds).
[[nodiscard]] const std::string& fullInstructions();

// The instructions of `live` requests (6,071 bytes, six line feeds).
[[nodiscard]] const std::string& liveInstructions();

} // namespace norvail::CoachRequest
