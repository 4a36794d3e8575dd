#include "core/coaching/echo_guard.h"

#include "core/coaching/echo_guard_detail.h"
#include "core/review/latest_sources.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

using namespace norvail;

namespace {

Source line(std::string id, Channel channel, std::string text, std::optional<double> start,
    std::optional<double> end, std::optional<std::string> session = "call-1")
{
    Source source;
    source.id = std::move(id);
    source.opportunityID = "opp-1";
    source.revision = 1;
    source.text = std::move(text);
    source.channel = channel;
    source.finalized = true;
    source.captureStartUptime = start;
    source.captureEndUptime = end;
    source.sessionID = std::move(session);
    return source;
}

Source microphone(std::string text, double start = 10.0, double end = 12.0)
{
    return line("mic", Channel::microphone, std::move(text), start, end);
}

Source meeting(std::string text, double start = 9.8, double end = 11.8, std::string id = "meet")
{
    return line(std::move(id), Channel::meeting, std::move(text), start, end);
}

std::string words(std::string_view stem, int count)
{
    std::string text;
    for (int i = 0; i < count; ++i) {
        if (!text.empty())
            text += ' ';
        text += stem;
        text += std::to_string(i);
    }
    return text;
}

constexpr std::string_view spoken = "our team reconciles every invoice by hand on friday";

struct EchoCase {
    std::string_view name;
    Source line;
    std::vector<Source> against;
    bool expected;
};

Source with(Source source, auto change)
{
    change(source);
    return source;
}

} // namespace

TEST(EchoGuard, JudgesLinesByChannelTokensAndTimes)
{
    const std::string text(spoken);
    const std::vector<EchoCase> cases = {
        { "a repeat of the meeting line", microphone(text), { meeting(text) }, true },
        { "genuine speech on the microphone",
            microphone("I think we should look at the budget first"), { meeting(text) }, false },
        { "three tokens are never an echo", microphone("every invoice manually"),
            { meeting("every invoice manually") }, false },
        { "four tokens are enough", microphone("every invoice by hand"), { meeting(text) }, true },
        { "a note is never an echo",
            with(microphone(text), [](Source& s) { s.channel = Channel::note; }), { meeting(text) },
            false },
        { "an imported statement is never an echo",
            with(microphone(text), [](Source& s) { s.channel = Channel::imported; }),
            { meeting(text) }, false },
        { "a meeting line is never an echo", meeting(text, 10, 12, "other"), { meeting(text) },
            false },
        { "a line already flagged",
            with(microphone(text), [](Source& s) { s.probableEcho = true; }), { meeting(text) },
            false },
        { "a line not yet finalized",
            with(microphone(text), [](Source& s) { s.finalized = false; }), { meeting(text) },
            false },
        { "a microphone line without capture times",
            with(microphone(text), [](Source& s) { s.captureEndUptime.reset(); }),
            { meeting(text) }, false },
        { "a microphone line that ends before it starts", microphone(text, 12, 10),
            { meeting(text) }, false },
        { "meeting lines without capture times", microphone(text),
            { with(meeting(text), [](Source& s) { s.captureStartUptime.reset(); }) }, false },
        { "no lines to compare with", microphone(text), {}, false },
        { "a meeting line flagged as echo", microphone(text),
            { with(meeting(text), [](Source& s) { s.probableEcho = true; }) }, false },
        { "a meeting line not finalized", microphone(text),
            { with(meeting(text), [](Source& s) { s.finalized = false; }) }, false },
        { "a meeting line of another opportunity", microphone(text),
            { with(meeting(text), [](Source& s) { s.opportunityID = "opp-2"; }) }, false },
        { "a meeting line with the same id", microphone(text),
            { with(meeting(text), [](Source& s) { s.id = "mic"; }) }, false },
        { "a meeting line of another call", microphone(text),
            { with(meeting(text), [](Source& s) { s.sessionID = "call-2"; }) }, false },
        { "a meeting line without a call id", microphone(text),
            { with(meeting(text), [](Source& s) { s.sessionID.reset(); }) }, true },
        { "a microphone line without a call id",
            with(microphone(text), [](Source& s) { s.sessionID.reset(); }), { meeting(text) },
            true },
        // Sound reaches the microphone up to 0.75 s after the meeting line ends.
        // The words come from a line that ended before the microphone line began; a second
        // meeting line of other words covers the time.
        { "meeting ended 0.7 s before", microphone(text, 10.0, 12.0),
            { meeting(text, 8.0, 9.3, "m1"), meeting("other words entirely", 10.0, 12.0, "m2") },
            true },
        { "meeting ended 0.8 s before", microphone(text, 10.0, 12.0),
            { meeting(text, 8.0, 9.2, "m1"), meeting("other words entirely", 10.0, 12.0, "m2") },
            false },
        { "meeting starts after the line ended", microphone(text, 10.0, 12.0),
            { meeting(text, 12.1, 14.0) }, false },
        // 9.0 to 10.5 reaches 11.25: 1.25 of 2.0 s covered.
        { "coverage 0.625", microphone(text, 10.0, 12.0), { meeting(text, 9.0, 10.5) }, true },
        // 11.5 to 13.0 covers only 0.5 of 2.0 s.
        { "coverage 0.25", microphone(text, 10.0, 12.0), { meeting(text, 11.5, 13.0) }, false },
        { "coverage 0.875 from two lines", microphone(text, 10.0, 12.0),
            { meeting("our team reconciles every invoice", 9.0, 10.5, "m1"),
                meeting("by hand on friday", 11.5, 13.0, "m2") },
            true },
        { "overlapping intervals count once", microphone(text, 10.0, 14.0),
            { meeting(text, 9.0, 10.5, "m1"), meeting("filler words here", 9.5, 10.6, "m2") },
            false },
        { "an instant inside a meeting interval", microphone(text, 11.0, 11.0),
            { meeting(text, 10.0, 10.5) }, true },
        // Accents, case and full-width forms fold away; a hyphen or apostrophe splits a word.
        { "accents and case", microphone("Él revisa CADA factura a mano los viernes"),
            { meeting("el revisa cada FACTURA a mano los viernes") }, true },
        { "full-width forms", microphone("\uFF37\uFF45 check every invoice"),
            { meeting("we check every invoice") }, true },
        { "hyphens and apostrophes split", microphone("the follow-up doesn't happen today"),
            { meeting("the follow up doesn t happen today") }, true },
    };
    for (const EchoCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(EchoGuard::isProbableEcho(c.line, c.against), c.expected);
    }
}

TEST(EchoGuard, NeedsTokensInOrderAndInPairs)
{
    struct TokenCase {
        std::string_view name, line, meeting;
        bool expected;
    };
    constexpr TokenCase cases[] = {
        // 3 of 4 tokens in order (0.75), but only "two three" of three pairs (0.33).
        { "subsequence without pairs", "one two three four", "one x two three y", false },
        // 7 of 10 in order (exactly 0.7) and 6 of 9 pairs.
        { "coverage exactly 0.7", "a b c d e f g h i j", "a b c d e f g", true },
        { "coverage 0.6", "a b c d e f g h i j", "a b c d e f", false },
        // All six in order; 3 of 5 pairs is exactly 0.6.
        { "pairs exactly 0.6", "a b c d e f", "a b x c d x e f", true },
        { "pairs 0.4", "a b c d e f", "a b x c d x e x f", false },
        { "words out of order", "invoice every reconciles team our",
            "our team reconciles every invoice", false },
        { "repeated line pairs each count", "yes yes yes yes", "yes yes yes", true },
    };
    for (const TokenCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(EchoGuard::isProbableEcho(
                      microphone(std::string(c.line)), { meeting(std::string(c.meeting)) }),
            c.expected);
    }
}

TEST(EchoGuard, ComparesAtMostTheFirstTokensOfEachSide)
{
    const std::string echoed = words("w", 600);
    // 700 tokens: judged on the first 600, which all repeat the meeting.
    EXPECT_TRUE(
        EchoGuard::isProbableEcho(microphone(echoed + " " + words("x", 100)), { meeting(echoed) }));
    // Here the first 600 are 300 words of its own and 300 repeated ones (0.5 in order).
    EXPECT_FALSE(
        EchoGuard::isProbableEcho(microphone(words("x", 300) + " " + echoed), { meeting(echoed) }));

    // Meeting tokens are taken in capture-start order; past 6,000 they are ignored.
    const std::string spokenText(spoken);
    const Source filler = meeting(words("f", 6'000), 9.0, 11.0, "filler");
    const Source repeat = meeting(spokenText, 9.5, 11.5, "repeat");
    EXPECT_FALSE(EchoGuard::isProbableEcho(microphone(spokenText), { repeat, filler }));
    const Source earlyRepeat = meeting(spokenText, 8.9, 11.5, "repeat");
    EXPECT_TRUE(EchoGuard::isProbableEcho(microphone(spokenText), { filler, earlyRepeat }));
    // Equal starts keep the order of the list.
    const Source tiedRepeat = meeting(spokenText, 9.0, 11.5, "repeat");
    EXPECT_TRUE(EchoGuard::isProbableEcho(microphone(spokenText), { tiedRepeat, filler }));
    EXPECT_FALSE(EchoGuard::isProbableEcho(microphone(spokenText), { filler, tiedRepeat }));
}

// The cache folds each meeting revision once; every judgement stays what it is without it, the
// cut at 6,000 meeting tokens included.
TEST(EchoGuard, ACacheOfMeetingTokensGivesTheSameJudgements)
{
    const std::string spokenText(spoken);
    const Source filler = meeting(words("f", 6'000), 9.0, 11.0, "filler");
    const Source repeat = meeting(spokenText, 9.5, 11.5, "repeat");
    const Source earlyRepeat = meeting(spokenText, 8.9, 11.5, "repeat");
    Source corrected = meeting("nothing like the microphone line at all", 9.5, 11.5, "repeat");
    corrected.revision = 2;
    const std::vector<std::vector<Source>> sides = {
        { repeat, filler },
        { filler, earlyRepeat },
        { earlyRepeat },
        { corrected },
        { filler, corrected, earlyRepeat },
        { meeting("Él revisa CADA factura a mano los viernes") },
    };
    std::vector<Source> lines
        = { microphone(spokenText), microphone("el revisa cada FACTURA a mano los viernes"),
              microphone(words("f", 20) + " " + spokenText) };
    for (std::size_t i = 0; i < lines.size(); ++i)
        lines[i].id = "mic-" + std::to_string(i + 1);

    EchoGuard::TokenCache cache;
    for (int round = 0; round < 2; ++round) {
        for (const std::vector<Source>& against : sides) {
            for (const Source& line : lines) {
                EXPECT_EQ(EchoGuard::isProbableEcho(line, against, cache),
                    EchoGuard::isProbableEcho(line, against));
            }
        }
    }
    // filler@1, repeat@1, repeat@2, meet@1 and the three microphone lines: the same id and
    // revision are folded once.
    EXPECT_EQ(cache.size(), 7u);
    // A line of another record under a kept id and revision is judged by its own words.
    Source foreign = lines[1];
    foreign.id = "mic-1";
    EXPECT_TRUE(EchoGuard::isProbableEcho(foreign, sides.back(), cache));
    EXPECT_FALSE(EchoGuard::isProbableEcho(lines[0], sides.back(), cache));
    cache.clear();
    EXPECT_EQ(cache.size(), 0u);
    EXPECT_TRUE(EchoGuard::isProbableEcho(lines[0], { filler, earlyRepeat }, cache));
}

// A meeting line corrected under the same id is folded again from its new words; its earlier
// revision, still kept, is judged by its own.
TEST(EchoGuard, ACachedMeetingLineIsFoldedAgainForEachRevision)
{
    const std::string spokenText(spoken);
    Source first = meeting(spokenText, 9.5, 11.5, "meet");
    Source corrected = first;
    corrected.revision = 2;
    corrected.text = "nothing like the microphone line at all";
    Source restored = first;
    restored.revision = 3;
    Source mic = microphone(spokenText);

    EchoGuard::TokenCache cache;
    struct Step {
        const Source* meeting;
        bool echo;
        std::size_t kept;
    };
    const Step steps[] = {
        { &first, true, 2 },
        { &corrected, false, 3 },
        { &restored, true, 4 },
        { &corrected, false, 4 },
        { &first, true, 4 },
    };
    for (std::size_t i = 0; i < std::size(steps); ++i) {
        SCOPED_TRACE(i);
        mic.id = "mic-" + std::to_string(i);
        EXPECT_EQ(EchoGuard::isProbableEcho(mic, { *steps[i].meeting }, cache), steps[i].echo);
        EXPECT_EQ(cache.size(), steps[i].kept + i);
    }
}

namespace {

// The judgement by the definition of the tokens, for meeting lines that all overlap the
// microphone line: whole-text folding, the textbook subsequence, pairs compared as text.
bool referenceEcho(const Source& line, const std::vector<Source>& meetingLines)
{
    std::vector<std::string> mic = EchoGuard::wholeTextTokens(line.text);
    mic.resize(std::min(mic.size(), EchoGuard::maximumTokens));
    if (mic.size() < EchoGuard::minimumTokens)
        return false;
    std::vector<std::string> heard;
    for (const Source& source : meetingLines) {
        for (std::string& token : EchoGuard::wholeTextTokens(source.text))
            heard.push_back(std::move(token));
    }
    heard.resize(std::min(heard.size(), EchoGuard::maximumMeetingTokens));
    const std::size_t common = EchoGuard::commonSubsequenceLength(mic, heard);
    if (static_cast<double>(common) / static_cast<double>(mic.size()) < EchoGuard::minimumCoverage)
        return false;
    std::vector<std::pair<std::string, std::string>> pairs;
    for (std::size_t i = 0; i + 1 < heard.size(); ++i)
        pairs.emplace_back(heard[i], heard[i + 1]);
    std::sort(pairs.begin(), pairs.end());
    std::size_t found = 0;
    for (std::size_t i = 0; i + 1 < mic.size(); ++i)
        found += std::binary_search(pairs.begin(), pairs.end(), std::pair(mic[i], mic[i + 1]));
    return static_cast<double>(found) / static_cast<double>(mic.size() - 1)
        >= EchoGuard::minimumBigramCoverage;
}

} // namespace

// One cache kept across a call of mixed scripts judges every line as a fresh cache does, and as
// the definition of the tokens does; the words it has folded before, in other lines and other
// scripts, change nothing.
TEST(EchoGuard, ACallLongCacheJudgesMixedScriptsAsTheDefinition)
{
    // Precomposed and combining accents, curly apostrophes, case and width, Devanagari with vowel
    // signs, viramas and nuktas, Greek final sigma, Thai, Hangul jamo and an emoji sequence.
    constexpr std::string_view vocabulary[] = { "invoice", "Team", "REVIEW", "facturación",
        "facturácion", "revisión", "dueño", "dueño", "mañana", "equipo’s", "don’t", "«cuánto?»",
        "ＦＵＬＬ", "चालान", "टीम", "समीक्षा", "मंज़ूरी", "रिपोर्ट", "क्ष", "हिन्दी", "ΟΔΟΣ", "οδός",
        "ภาษาไทย", "\u1100\u1161\u11A8", "👨\u200D👩\u200D👧", "Straße", "42", "x\u0301\u0302y" };
    std::mt19937 random(20'261'215);
    std::uniform_int_distribution<std::size_t> pick(0, std::size(vocabulary) - 1);
    auto textOf = [&](std::size_t count) {
        std::string text;
        for (std::size_t i = 0; i < count; ++i) {
            if (!text.empty())
                text += (i % 9 == 0) ? ". " : " ";
            text += vocabulary[pick(random)];
        }
        return text;
    };

    EchoGuard::TokenCache cache;
    std::size_t echoes = 0;
    std::size_t genuine = 0;
    for (int round = 0; round < 60; ++round) {
        SCOPED_TRACE(round);
        // Three meeting lines covering the microphone line's time, under ids met before: some
        // are taken from the cache, some are new revisions, and some come back under a kept id
        // and revision with other words.
        std::vector<Source> meetingLines;
        for (int i = 0; i < 3; ++i) {
            Source source = meeting(textOf(4 + pick(random) * 3), 9.0 + 0.5 * i, 12.0,
                "meet-" + std::to_string((round + i) % 5));
            source.revision = round / 5 + 1;
            meetingLines.push_back(std::move(source));
        }
        std::string text;
        switch (round % 4) {
        case 0: // a repeat of one meeting line
            text = meetingLines[static_cast<std::size_t>(round % 3)].text;
            break;
        case 1: // a repeat with words of its own around it
            text = textOf(3) + " " + meetingLines[1].text + " " + textOf(2);
            break;
        default: // speech of its own, from the same words
            text = textOf(5 + pick(random) * 2);
            break;
        }
        Source line = microphone(text, 10.0, 11.5);
        line.id = "mic-" + std::to_string(round);
        const bool expected = referenceEcho(line, meetingLines);
        EXPECT_EQ(EchoGuard::isProbableEcho(line, meetingLines, cache), expected);
        EXPECT_EQ(EchoGuard::isProbableEcho(line, meetingLines), expected);
        (expected ? echoes : genuine) += 1;
    }
    // The mix judges both ways.
    EXPECT_GE(echoes, 10u);
    EXPECT_GE(genuine, 10u);
}

// The latest revisions of a record, as the index points at them, are judged as the copied list
// of latest revisions is: a corrected meeting line counts by its newest words only.
TEST(EchoGuard, LatestRevisionPointersJudgeAsTheCopiedLatestRevisions)
{
    const std::string spokenText(spoken);
    Source repeat = meeting(spokenText, 9.5, 11.5, "repeat");
    Source corrected = meeting("nothing like the microphone line at all", 9.5, 11.5, "repeat");
    corrected.revision = 2;
    Source restored = repeat;
    restored.revision = 3;
    const Source filler = meeting(words("f", 30), 9.0, 11.0, "filler");

    struct Case {
        std::vector<Source> sources;
        bool echo;
    };
    const std::vector<Case> cases = {
        { { repeat }, true },
        { { repeat, corrected }, false },
        { { corrected, repeat }, false },
        { { repeat, corrected, restored, filler }, true },
        { { filler }, false },
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        OpportunityState state;
        for (const Source& source : cases[i].sources)
            state.sources.push_back(source);
        const LatestSourceIndex index(state);
        EchoGuard::TokenCache cache;
        const Source mic = microphone(spokenText);
        EXPECT_EQ(EchoGuard::isProbableEcho(mic, index.ordered(), cache), cases[i].echo);
        EXPECT_EQ(EchoGuard::isProbableEcho(mic, latestSources(state)), cases[i].echo);
    }
}

TEST(EchoGuard, TokensFoldCaseDiacriticsAndWidth)
{
    struct TokenCase {
        std::string_view name, text;
        std::vector<std::string> expected;
    };
    const std::vector<TokenCase> cases = {
        { "punctuation separates", "Hello, World!", { "hello", "world" } },
        { "accents drop", "Café crème", { "cafe", "creme" } },
        { "decomposed accents drop", "cafe\u0301", { "cafe" } },
        { "full-width letters and digits", "\uFF21\uFF42\uFF43\uFF11\uFF12", { "abc12" } },
        { "case folding expands", "Straße", { "strasse" } },
        { "Spanish question marks", "¿Qué tal, Señor?", { "que", "tal", "senor" } },
        { "hyphen and apostrophe", "well-known don't", { "well", "known", "don", "t" } },
        { "apostrophe sign", "don’t", { "don", "t" } },
        { "numbers are tokens", "about 40 minutes", { "about", "40", "minutes" } },
        { "symbols separate", "a👍b ✓ c", { "a", "b", "c" } },
        { "line breaks separate", "a\r\nb\nc", { "a", "b", "c" } },
        { "nothing but separators", " ,.; ", {} },
        { "empty", "", {} },
    };
    for (const TokenCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(EchoGuard::tokens(c.text, 600), c.expected);
    }
    EXPECT_EQ(EchoGuard::tokens("one two three", 2), (std::vector<std::string> { "one", "two" }));
    EXPECT_EQ(
        EchoGuard::tokens("e\u0301 one two three", 2), (std::vector<std::string> { "e", "one" }));
    EXPECT_EQ(EchoGuard::tokens("uno dós tres", 2), (std::vector<std::string> { "uno", "dos" }));
}

// Most text is folded character by character, and only the stretches around a character that
// may join its neighbours are folded and segmented as a whole; the tokens must be those of the
// whole text.
TEST(EchoGuard, PiecewiseFoldingAgreesWithWholeTextFolding)
{
    constexpr std::string_view samples[] = {
        "Año ÉCOLE naïve Ñandú ¿Qué? ¡Sí! don’t “quoted” ﬁnal Straße İstanbul ŉ ǰ ½",
        "ΟΔΟΣ οδός Ώρα МОСКВА ٣٤ ＦＵＬＬ ｶﾀｶﾅ ｶﾞ 東京 ☃ A\u00A0B\u2028C",
        "man\u0303ana cafe\u0301 x\u0301\u0302y \u0301start end\u0301",
        "👍🏽 👨\u200D👩\u200D👧 🇪🇸🇲🇽🇦 ok\u200Dok a\u200Db",
        "\u1100\u1161\u11A8 한국어 \u0915\u094D\u0937 हिन्दी ภาษาไทย Tiếng Việt",
        "\u0600\u0661 \u0e40\u0e01 a\r\nb \U0001F469\u200D\U0001F4BB",
        // Line breaks inside a stretch around combining marks, and a mark after a carriage return.
        "e\u0301\r\ne\u0301 x\u0301\ny\u0301 \u0301\n\u0301 cafe\u0301\r\u0301\nz a\u0301\r\u0301b",
    };
    // The cache keeps stretches folded once; a text folded after others that share its words
    // gives the same tokens, whole or cut at a limit inside a kept stretch.
    EchoGuard::TokenCache cache;
    for (int round = 0; round < 2; ++round) {
        for (const std::string_view sample : samples) {
            SCOPED_TRACE(sample);
            const std::vector<std::string> whole = EchoGuard::wholeTextTokens(sample);
            EXPECT_EQ(EchoGuard::tokens(sample, 600), whole);
            EXPECT_EQ(EchoGuard::tokens(sample, 600, cache), whole);
            for (const std::size_t limit : std::initializer_list<std::size_t> { 1, 2, 5 }) {
                EXPECT_EQ(EchoGuard::tokens(sample, limit, cache),
                    std::vector<std::string>(
                        whole.begin(), whole.begin() + std::min(whole.size(), limit)));
            }
        }
    }
    EXPECT_EQ(EchoGuard::tokens("man\u0303ana cafe\u0301", 600),
        (std::vector<std::string> { "manana", "cafe" }));
}

namespace {

std::vector<std::string> split(std::string_view text)
{
    std::vector<std::string> result;
    std::string current;
    for (const char c : text) {
        if (c == ' ') {
            if (!current.empty())
                result.push_back(current);
            current.clear();
        } else {
            current.push_back(c);
        }
    }
    if (!current.empty())
        result.push_back(current);
    return result;
}

// The textbook table, kept here as the reference the faster column-wise computation must equal.
std::size_t referenceLength(const std::vector<std::string>& a, const std::vector<std::string>& b)
{
    std::vector<std::vector<std::size_t>> table(
        a.size() + 1, std::vector<std::size_t>(b.size() + 1, 0));
    for (std::size_t i = 1; i <= a.size(); ++i) {
        for (std::size_t j = 1; j <= b.size(); ++j)
            table[i][j] = a[i - 1] == b[j - 1] ? table[i - 1][j - 1] + 1
                                               : std::max(table[i - 1][j], table[i][j - 1]);
    }
    return table[a.size()][b.size()];
}

} // namespace

TEST(EchoGuard, CommonSubsequenceLength)
{
    struct LengthCase {
        std::string_view name, line, meeting;
        std::size_t expected;
    };
    constexpr LengthCase cases[] = {
        { "empty line", "", "a b", 0 },
        { "empty meeting", "a b", "", 0 },
        { "equal", "a b c", "a b c", 3 },
        { "interleaved", "one two three four", "one x two three y", 3 },
        { "reversed", "a b c d", "d c b a", 1 },
        { "repeats", "a a b a", "a b a a", 3 },
        { "no common token", "a b", "c d", 0 },
    };
    for (const LengthCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(EchoGuard::commonSubsequenceLength(split(c.line), split(c.meeting)), c.expected);
    }

    // Lines longer than one 64-bit word carry between words; compare with the plain table.
    std::mt19937 random(20'240'611);
    for (int round = 0; round < 40; ++round) {
        std::uniform_int_distribution<int> length(0, 200);
        std::uniform_int_distribution<int> letter(0, round % 2 == 0 ? 3 : 12);
        std::vector<std::string> a(static_cast<std::size_t>(length(random)));
        std::vector<std::string> b(static_cast<std::size_t>(length(random)));
        for (std::string& token : a)
            token = std::string(1, static_cast<char>('a' + letter(random)));
        for (std::string& token : b)
            token = std::string(1, static_cast<char>('a' + letter(random)));
        SCOPED_TRACE(round);
        EXPECT_EQ(EchoGuard::commonSubsequenceLength(a, b), referenceLength(a, b));
    }
}
