#pragma once

#include <string_view>

namespace norvail::AudioSpeechText {

// True when the text holds at least one letter or number that is not part of an emoji: a
// character is an emoji when one of its scalars has Emoji_Presentation or is U+20E3, or when it
// carries U+FE0F and one of its scalars has the Emoji property. Punctuation, spaces and symbols
// never count. An empty text is false.
[[nodiscard]] bool hasSpokenContent(std::string_view text);

} // namespace norvail::AudioSpeechText
