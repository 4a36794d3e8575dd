/*
 * Table tests for two checks on model-written text. numericValues returns the set of number
 * tokens. introducedSpecifics lists, in text order and with repeats, the capitalised and calendar
 * words missing from a known text. The cases pin down token edges, sentence starts, apostrophes,
 * and non-ASCII digits and letters.
 */
#include "core/grounding/model_text_checks.h"

#include <gtest/gtest.h>

using namespace norvail;

TEST(NumericValues, TokensAreDigitRunsWithGroupsAndNeverTouchAWordCharacter)
{
    struct Case {
        std::string_view name, text;
        std::set<std::string> expected;
    };
    // A token is a run of digits in any script joined by single full stops or commas; a slash,
    // hyphen, percent sign, or a trailing or doubled separator ends it. A token touching a letter
    // or underscore is dropped whole, as v2.0a shows, and the mark between the Arabic-Indic digits
    // splits them rather than joining them. Results form a set, so equal tokens appear once.
    const Case cases[] = {
        { "example", "It grew 3.5 times to 1,200 seats on 12/05, in Q3 of 2026.",
            { "3.5", "1,200", "12", "05", "2026" } },
        { "ordinal touches a letter", "the 3rd call", {} },
        { "paper size touches a letter", "print on A4", {} },
        { "percent sign ends the token", "10,5% more", { "10,5" } },
        { "several groups", "version 1.2.3", { "1.2.3" } },
        { "range", "40-50 people", { "40", "50" } },
        { "no digits", "no numbers here", {} },
        { "empty", "", {} },
        { "a trailing group separator is not part of it", "we have 1,200, not 1,300.",
            { "1,200", "1,300" } },
        { "doubled separator splits", "1,,2", { "1", "2" } },
        { "underscore is a word character", "id_42 and _7", {} },
        { "a letter after a group drops the group", "v2.0a", {} },
        { "arabic-indic digits", "\u0661\u0662 y \u0663\u066B\u0664",
            { "\u0661\u0662", "\u0663", "\u0664" } },
        { "devanagari digits with a full stop", "\u0967\u0968.\u0969", { "\u0967\u0968.\u0969" } },
        { "fullwidth digits", "\uFF11\uFF12\uFF13 items", { "\uFF11\uFF12\uFF13" } },
        { "spanish thousands", "unos 1.500 euros", { "1.500" } },
        { "equal tokens collapse", "5 and 5", { "5" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(numericValues(c.text), c.expected);
    }
}

TEST(IntroducedSpecifics, CapitalisedWordsAndCalendarWordsMissingFromTheKnownText)
{
    struct Case {
        std::string_view name, text, known;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        { "known name, unknown weekday", "We can call Marta on Friday about it.", "Marta said so",
            { "Friday" } },
        { "both known in lower case", "We can call Marta on Friday about it.", "marta and friday",
            {} },
        { "pronoun, opener, month and accent", "I'll ask. Maybe in March Tomás can join.", "tomas",
            { "March", "Tomás" } },
        { "pronoun mid-sentence with either apostrophe", "Then I said I\u2019m in and I'd stay.",
            "", {} },
        { "after a colon", "Ask this: Acme runs it.", "", {} },
        { "after a question mark", "Really? Acme runs it.", "", {} },
        { "after an inverted question mark", "¿Acme lo usa?", "", {} },
        { "after an exclamation", "¡Hola! Acme, sí.", "", {} },
        { "after a line feed", "First line\nAcme runs it", "", {} },
        { "calendar word at a sentence start", "Plan: Monday works.", "", { "Monday" } },
        { "spanish weekday in lower case", "El lunes llamamos a Ana.", "Ana dijo que sí",
            { "lunes" } },
        { "spanish month with accent variants", "Nos vemos el sábado o el sabado de septiembre.",
            "", { "sábado", "sabado", "septiembre" } },
        { "calendar word in capitals", "SEPTIEMBRE", "", { "SEPTIEMBRE" } },
        { "after a comma", "Then, Acme decides.", "", { "Acme" } },
        { "straight double quotes keep the start", "\"Acme\" decides.", "", {} },
        { "curly quotes keep the start", "\u201CAcme\u201D decides.", "", {} },
        { "guillemet keeps the start", "\u00ABAcme\u00BB decide.", "", {} },
        { "parenthesis after a full stop", "Done. (Acme agreed.)", "", {} },
        { "a single quote ends the start", "'Acme' decides.", "", { "Acme" } },
        { "a digit ends the start", "2 Acme teams", "", { "Acme" } },
        { "a numbered line restarts", "1. Acme teams", "", {} },
        { "May is not a calendar word", "We meet in May.", "", { "May" } },
        { "may in the known text", "We meet in May.", "you may", {} },
        { "May opening a sentence", "May we meet?", "", {} },
        { "possessive is its own word", "We talk on monday's call and Monday's agenda.", "monday",
            { "Monday's" } },
        { "a repeated word is listed again", "Ask Acme and Acme again.", "", { "Acme", "Acme" } },
        { "cyrillic capital", "Мы позвоним Ивану завтра.", "", { "Ивану" } },
        { "hyphen ends the start", "e-Mail it", "", { "Mail" } },
        { "nothing specific", "we will follow up next week.", "", {} },
        { "empty text", "", "anything", {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(introducedSpecifics(c.text, c.known), c.expected);
    }
}

TEST(IntroducedSpecifics, KnownWordsSplitAtEveryNonLetter)
{
    // "acme-corp" gives the known words acme and corp; digits split too.
    EXPECT_EQ(introducedSpecifics("Call the Acme and Corp leads.", "acme-corp2024"),
        std::vector<std::string> {});
    // Accents count on both sides.
    EXPECT_EQ(
        introducedSpecifics("Then Tomas joins.", "Tomás"), std::vector<std::string> { "Tomas" });
}

TEST(IntroducedSpecifics, ApostrophesThatQuoteAWordAreNotPartOfIt)
{
    struct Case {
        std::string_view name, text, known;
        std::vector<std::string> expected;
    };
    // Apostrophes at a word's edges are quoting marks and are stripped, while an inner one stays.
    // So the known word oneil does not cover O'Neil, but o’neil covers O’Neil.
    const Case cases[] = {
        { "verbatim evidence", "We met the 'Acme' team.", "We met the 'Acme' team.", {} },
        { "curly single quotes", "We met the \u2018Acme\u2019 team.", "acme", {} },
        { "unknown quoted name", "We met the 'Acme' team.", "team", { "Acme" } },
        { "plural possessive", "The Smiths' office", "smiths", {} },
        { "inner apostrophe stays", "We met O'Neil.", "oneil", { "O'Neil" } },
        { "inner apostrophe known", "We met O\u2019Neil.", "o\u2019neil", {} },
        { "quoted calendar word", "Not on 'friday'.", "", { "friday" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(introducedSpecifics(c.text, c.known), c.expected);
    }
}

TEST(IntroducedSpecifics, CarriageReturnLineFeedOpensASentence)
{
    // A carriage return before the line feed still opens a sentence, so Acme is not reported.
    EXPECT_EQ(introducedSpecifics("First line\r\nAcme runs it", ""), std::vector<std::string> {});
}
