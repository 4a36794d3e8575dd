#include "core/speech/spoken_content.h"

#include <gtest/gtest.h>

#include <string>

namespace norvail {
namespace {

TEST(SpokenContent, LettersAndNumbersCountEmojiAndPunctuationDoNot)
{
    struct Case {
        std::string text;
        bool spoken;
    };
    const Case cases[] = {
        { "", false }, { "  ", false }, { "...!?", false }, { "hola", true }, { "42", true },
        { "¡Sí!", true }, { "\xF0\x9F\x98\x80", false }, // 😀 Emoji_Presentation
        { "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD !", false }, // 👍🏽 with a skin tone
        { "1\xEF\xB8\x8F\xE2\x83\xA3", false }, // keycap 1️⃣
        { "#\xE2\x83\xA3", false }, // keycap without VS16
        { "\xE2\x9D\xA4\xEF\xB8\x8F", false }, // ❤️ Emoji + VS16
        { "\xE2\x84\xA2", false }, // ™ symbol, not a letter
        { "\xF0\x9F\x98\x80 ok", true }, { "\xE4\xBD\xA0\xE5\xA5\xBD", true }, // 你好
        { "\xD9\xA3", true }, // Arabic-Indic digit three
    };
    for (const Case& item : cases) {
        EXPECT_EQ(AudioSpeechText::hasSpokenContent(item.text), item.spoken) << item.text;
    }
}

} // namespace
} // namespace norvail
