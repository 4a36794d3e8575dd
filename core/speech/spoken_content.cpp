/*
 * Tells whether a text holds anything a speaker would say. Each grapheme cluster is checked, emoji
 * are skipped, and the first letter or number ends the search. Emoji detection tests ICU binary
 * properties on every code point of a cluster.
 */
#include "core/speech/spoken_content.h"

#include "core/text/text.h"

#include <unicode/uchar.h>

#include <cstddef>
#include <vector>

namespace norvail::AudioSpeechText {

namespace {

constexpr char32_t combiningEnclosingKeycap = 0x20E3;
constexpr char32_t variationSelector16 = 0xFE0F;

bool hasProperty(char32_t scalar, UProperty property)
{
    return u_hasBinaryProperty(static_cast<UChar32>(scalar), property) != 0;
}

bool isEmoji(std::string_view character)
{
    bool selector = false;
    bool emoji = false;
    for (std::size_t offset = 0; offset < character.size();) {
        const char32_t scalar = nextCodePoint(character, offset);
        // A keycap mark or any emoji-presentation code point makes the cluster an emoji, so "1"
        // followed by the keycap mark does not count as a number.
        if (scalar == combiningEnclosingKeycap || hasProperty(scalar, UCHAR_EMOJI_PRESENTATION)) {
            return true;
        }
        selector = selector || scalar == variationSelector16;
        emoji = emoji || hasProperty(scalar, UCHAR_EMOJI);
    }
    // A code point with the emoji property but not emoji presentation counts only when variation
    // selector 16 also appears in the cluster.
    return selector && emoji;
}

} // namespace

bool hasSpokenContent(std::string_view text)
{
    const std::vector<std::size_t> boundaries = graphemeBoundaries(text);
    // Each cluster spans two consecutive boundaries. With fewer than two boundaries there are no
    // clusters, and the result is false.
    for (std::size_t index = 1; index < boundaries.size(); ++index) {
        const std::string_view character
            = text.substr(boundaries[index - 1], boundaries[index] - boundaries[index - 1]);
        if (isEmoji(character)) {
            continue;
        }
        if (characterIsLetter(character) || characterIsNumber(character)) {
            return true;
        }
    }
    return false;
}

} // namespace norvail::AudioSpeechText
