/*
 * Tests the speech locale helpers. isSpeechModelLocale accepts only well-formed tags in exact
 * case, speechLanguage lower-cases the first subtag before a hyphen or underscore, and
 * routedSpeechLocale picks an installed pack or a default for a requested locale, or nothing.
 */
#include "core/speech/speech_locale.h"

#include <gtest/gtest.h>

namespace norvail {
namespace {

TEST(SpeechLocale, ModelFolderNamesMustBeBcp47Tags)
{
    for (const char* tag : { "en-US", "es-ES", "es-419", "es", "sr-Latn-RS", "yue-Hant" }) {
        EXPECT_TRUE(isSpeechModelLocale(tag)) << tag;
    }
    // Refused here: wrong letter case, underscores, one- or four-letter languages, a lower-case
    // script, an empty or trailing subtag, a repeated region, path pieces and a trailing space.
    for (const char* tag : { "", ".", "..", "en_US", "EN-us", "en-us", "e", "engl", "en-", "-US",
             "en-US-x", "en-US/..", "es-ES ", "es-latn", "en-US-US" }) {
        EXPECT_FALSE(isSpeechModelLocale(tag)) << tag;
    }
}

TEST(SpeechLocale, LanguageIsTheLowerCasedFirstSubtag)
{
    EXPECT_EQ(speechLanguage("es-MX"), "es");
    EXPECT_EQ(speechLanguage("ES_mx"), "es");
    EXPECT_EQ(speechLanguage("en"), "en");
    // A first subtag that is not two or three letters gives an empty string.
    EXPECT_EQ(speechLanguage("e"), "");
    EXPECT_EQ(speechLanguage("e1-US"), "");
    EXPECT_EQ(speechLanguage(""), "");
}

TEST(SpeechLocale, RoutingByLanguage)
{
    struct Case {
        const char* requested;
        std::vector<std::string> packs;
        std::optional<std::string> routed;
    };
    // In these cases English routes to en-US even when an en-GB pack is installed. Spanish takes
    // an exact pack, then another Spanish pack, then es-ES. French with its own pack, and an empty
    // request, route nowhere.
    const Case cases[] = {
        { "en-US", {}, "en-US" },
        { "en-GB", { "en-GB" }, "en-US" },
        { "en_AU", {}, "en-US" },
        { "es-MX", {}, "es-ES" },
        { "es-MX", { "en-US", "es-AR" }, "es-AR" },
        { "es-MX", { "es-AR", "es-MX" }, "es-MX" },
        { "es_MX", { "es-AR", "es-MX" }, "es-MX" },
        { "fr-FR", { "fr-FR" }, std::nullopt },
        { "", {}, std::nullopt },
    };
    for (const Case& item : cases) {
        EXPECT_EQ(routedSpeechLocale(item.requested, item.packs), item.routed) << item.requested;
    }
}

} // namespace
} // namespace norvail
