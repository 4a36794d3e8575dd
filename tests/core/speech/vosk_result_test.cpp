/*
 * Tests parsing of recognizer JSON into VoskText. A partial carries only text, a final result adds
 * the first word's start and the last word's end, and malformed input gives nullopt.
 */
#include "core/speech/vosk_result.h"

#include <gtest/gtest.h>

namespace norvail {
namespace {

TEST(VoskResult, PartialText)
{
    EXPECT_EQ(readVoskPartial(R"({"partial" : "hola que"})"),
        (VoskText { "hola que", std::nullopt, std::nullopt }));
    // An empty partial gives a default VoskText rather than nullopt; a missing partial key or
    // non-JSON gives nullopt.
    EXPECT_EQ(readVoskPartial(R"({"partial" : ""})"), (VoskText {}));
    EXPECT_EQ(readVoskPartial(R"({"text" : "x"})"), std::nullopt);
    EXPECT_EQ(readVoskPartial("not json"), std::nullopt);
}

TEST(VoskResult, FinalTextWithWordTimes)
{
    const char* json = R"({
      "result" : [{"conf" : 1.0, "end" : 1.02, "start" : 0.57, "word" : "hola"},
                  {"conf" : 0.9, "end" : 1.5, "start" : 1.05, "word" : "amigo"}],
      "text" : "hola amigo"
    })";
    // The times come from the word list: 0.57 is hola's start and 1.5 is amigo's end.
    EXPECT_EQ(readVoskResult(json), (VoskText { "hola amigo", 0.57, 1.5 }));
    EXPECT_EQ(readVoskResult(R"({"text" : ""})"), (VoskText {}));
}

TEST(VoskResult, MalformedResultsAreRefused)
{
    // Refused: a result without text, non-string text, a non-array result, a string time, a
    // negative start, a start after its end, a non-object word and a top-level array.
    for (const char* json : {
             R"({"result" : []})",
             R"({"text" : 3})",
             R"({"text" : "a", "result" : {}})",
             R"({"text" : "a", "result" : [{"word" : "a", "start" : "0", "end" : 1}]})",
             R"({"text" : "a", "result" : [{"word" : "a", "start" : -1, "end" : 1}]})",
             R"({"text" : "a", "result" : [{"word" : "a", "start" : 2, "end" : 1}]})",
             R"({"text" : "a", "result" : [3]})",
             "[]",
         }) {
        EXPECT_EQ(readVoskResult(json), std::nullopt) << json;
    }
}

} // namespace
} // namespace norvail
