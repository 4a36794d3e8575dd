/*
 * Tests AnalysisWindow, which chooses the source text sent for analysis. pieces cuts a source into
 * pieces of at most 4,000 characters, keyed id@revision when the text fits in one piece and
 * id@revision#index when it is cut. hasUnanalysedPiece compares those keys with the state's
 * analyzedKeys. next walks allowed, finalized, non-echo sources in order and collects unanalysed
 * pieces while they fit a size budget, up to twelve of them. pick builds a keyless window of
 * recent call speech that ends in the newest line's last chunk.
 */
#include "core/grounding/analysis_window.h"

#include "core/record/opportunity_state.h"
#include "tests/support/sample_record.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace norvail {
namespace {

using test::noteSource;
using test::speechSource;

// `count` characters, each "é" written decomposed (two code points, one character).
std::string decomposedLetters(std::size_t count)
{
    // Each unit is three bytes, so 4,000 characters make 12,000 bytes while staying one piece.
    std::string text;
    for (std::size_t i = 0; i < count; ++i)
        text += "e\u0301";
    return text;
}

// One byte per character, so byte and character counts agree.
std::string letters(std::size_t count, char letter = 'a')
{
    return std::string(count, letter);
}

TEST(AnalysisWindowPieces, CutsAtEvery4000Characters)
{
    // Exactly 4,000 characters stays whole and keeps the plain key with no index.
    EXPECT_EQ(AnalysisWindow::pieces(noteSource("s-17", letters(4'000), 2)).size(), 1U);
    EXPECT_EQ(AnalysisWindow::pieces(noteSource("s-17", letters(4'000), 2))[0].key, "s-17@2");

    // 4,001 characters are cut into 4,000 and 1, counted by character so each combining mark stays
    // with its letter; the keys gain #0 and #1.
    const Source longSource = noteSource("s-17", decomposedLetters(4'001), 2);
    const std::vector<AnalysisWindow::Piece> parts = AnalysisWindow::pieces(longSource);
    ASSERT_EQ(parts.size(), 2U);
    EXPECT_EQ(parts[0].key, "s-17@2#0");
    EXPECT_EQ(parts[1].key, "s-17@2#1");
    EXPECT_EQ(parts[0].source.text, decomposedLetters(4'000));
    EXPECT_EQ(parts[1].source.text, decomposedLetters(1));
    // Every other field is the source's own.
    Source expected = longSource;
    expected.text = decomposedLetters(1);
    EXPECT_EQ(parts[1].source, expected);

    // Empty text still yields one piece, so every source has a key; noteSource defaults to
    // revision 1.
    const std::vector<AnalysisWindow::Piece> empty = AnalysisWindow::pieces(noteSource("E", ""));
    ASSERT_EQ(empty.size(), 1U);
    EXPECT_EQ(empty[0].key, "E@1");
}

TEST(AnalysisWindowFromSources, NeverCuts)
{
    // fromSources wraps sources whole, so 10,000 letters keep the uncut key.
    const AnalysisWindow window
        = AnalysisWindow::fromSources({ noteSource("BIG", letters(10'000), 3) });
    EXPECT_EQ(window.keys, (std::vector<std::string> { "BIG@3" }));
    EXPECT_EQ(window.sources[0].text.size(), 10'000U);
}

// A source is open while any of its pieces is unanalysed; a text of more than 4,000 bytes but at
// most 4,000 characters is still one piece keyed by its revision.
TEST(AnalysisWindowUnanalysedPiece, OpenWhileAnyPieceIsUnanalysed)
{
    const Source shortText = noteSource("S", "short", 2);
    const Source wideText = noteSource("W", decomposedLetters(4'000));
    const Source cutText = noteSource("C", letters(8'001));
    struct Case {
        const Source* source;
        std::set<std::string> analysed;
        bool open;
    };
    // A key for an older revision does not close a source. The wide text is one piece, so only its
    // plain key closes it. The 8,001-letter text is cut into three pieces, so it needs all three
    // indexed keys.
    const std::vector<Case> cases = {
        { &shortText, {}, true },
        { &shortText, { "S@1" }, true },
        { &shortText, { "S@2" }, false },
        { &wideText, { "W@1" }, false },
        { &wideText, { "W@1#0" }, true },
        { &cutText, { "C@1" }, true },
        { &cutText, { "C@1#0", "C@1#1" }, true },
        { &cutText, { "C@1#0", "C@1#1", "C@1#2" }, false },
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        OpportunityState state;
        state.analyzedKeys = cases[i].analysed;
        EXPECT_EQ(AnalysisWindow::hasUnanalysedPiece(state, *cases[i].source), cases[i].open);
    }
    // With no analysed keys, any source is open.
    EXPECT_TRUE(AnalysisWindow::hasUnanalysedPiece(OpportunityState {}, shortText));
}

TEST(AnalysisWindowNext, NothingToSend)
{
    Source draft = noteSource("D", "draft");
    draft.finalized = false;
    Source echo = noteSource("E", "echo");
    echo.probableEcho = true;
    const OpportunityState state = test::stateWithSources({ draft, echo, noteSource("N", "note") });
    // An empty state, an empty allowed set, and allowed sources that are only a draft and a
    // probable echo all yield nothing.
    EXPECT_FALSE(AnalysisWindow::next(test::stateWithSources({}), { "N" }, 100).has_value());
    EXPECT_FALSE(AnalysisWindow::next(state, {}, 100).has_value());
    EXPECT_FALSE(AnalysisWindow::next(state, { "D", "E" }, 100).has_value());

    OpportunityState analysed = state;
    analysed.analyzedKeys = std::set<std::string> { "N@1" };
    // Once the only sendable piece is analysed, nothing is left.
    EXPECT_FALSE(AnalysisWindow::next(analysed, { "D", "E", "N" }, 100).has_value());
}

TEST(AnalysisWindowNext, TakesPartsWhileTheyFit)
{
    const OpportunityState state = test::stateWithSources({ noteSource("L", letters(9'000)) });
    // 9,000 letters are cut into 4,000, 4,000 and 1,000, all within 12,000, so all three pieces
    // go.
    const auto window = AnalysisWindow::next(state, { "L" }, 12'000);
    ASSERT_TRUE(window.has_value());
    EXPECT_EQ(window->keys, (std::vector<std::string> { "L@1#0", "L@1#1", "L@1#2" }));
    EXPECT_EQ(window->sources[2].text.size(), 1'000U);
}

TEST(AnalysisWindowNext, StopsAtTheFirstPieceThatDoesNotFit)
{
    const OpportunityState state = test::stateWithSources({ noteSource("A", letters(50)),
        noteSource("B", letters(200)), noteSource("C", letters(10)) });
    // A's 50 fits the budget of 100, then B's 200 ends the walk before C, so pieces are never
    // taken out of order.
    const auto window = AnalysisWindow::next(state, { "A", "B", "C" }, 100);
    ASSERT_TRUE(window.has_value());
    EXPECT_EQ(window->keys, (std::vector<std::string> { "A@1" }));
    // The first unanalysed piece is already too long: nothing, even though C would fit.
    EXPECT_FALSE(AnalysisWindow::next(state, { "B", "C" }, 100).has_value());
}

TEST(AnalysisWindowNext, AtMostTwelvePiecesThenResumes)
{
    std::vector<Source> sources;
    std::set<std::string> ids;
    // Thirteen short sources fit the budget easily, so only the twelve-piece cap limits the first
    // window.
    for (int i = 1; i <= 13; ++i) {
        sources.push_back(noteSource("S" + std::to_string(i), "short"));
        ids.insert("S" + std::to_string(i));
    }
    OpportunityState state = test::stateWithSources(sources);
    const auto first = AnalysisWindow::next(state, ids, 10'000);
    ASSERT_TRUE(first.has_value());
    ASSERT_EQ(first->keys.size(), 12U);
    EXPECT_EQ(first->keys.front(), "S1@1");
    EXPECT_EQ(first->keys.back(), "S12@1");

    // Marking the first window as analysed lets the next call resume at the thirteenth source.
    state.analyzedKeys = std::set<std::string>(first->keys.begin(), first->keys.end());
    const auto second = AnalysisWindow::next(state, ids, 10'000);
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(second->keys, (std::vector<std::string> { "S13@1" }));
}

TEST(AnalysisWindowNext, ResumesInsideACutSourceAndAfterARevision)
{
    OpportunityState state = test::stateWithSources(
        { noteSource("L", letters(5'000)), noteSource("M", "first words") });
    // L's 5,000 letters are cut into #0 and #1; with #0 and M's first revision analysed, only
    // L@1#1 remains.
    state.analyzedKeys = std::set<std::string> { "L@1#0", "M@1" };
    auto window = AnalysisWindow::next(state, { "L", "M" }, 10'000);
    ASSERT_TRUE(window.has_value());
    EXPECT_EQ(window->keys, (std::vector<std::string> { "L@1#1" }));

    // A second revision of M carries the new key M@2, which is not yet analysed, so it joins after
    // L's remaining piece.
    state.sources.push_back(noteSource("M", "corrected words", 2));
    window = AnalysisWindow::next(state, { "L", "M" }, 10'000);
    ASSERT_TRUE(window.has_value());
    EXPECT_EQ(window->keys, (std::vector<std::string> { "L@1#1", "M@2" }));
}

TEST(AnalysisWindowNext, EmptyPieceFitsAZeroBudget)
{
    const OpportunityState state
        = test::stateWithSources({ noteSource("E", ""), noteSource("F", "x") });
    // An empty piece has size zero and fits a zero budget; F's single letter does not.
    const auto window = AnalysisWindow::next(state, { "E", "F" }, 0);
    ASSERT_TRUE(window.has_value());
    EXPECT_EQ(window->keys, (std::vector<std::string> { "E@1" }));
}

// pick windows have no keys, so tests compare them by source id.
std::vector<std::string> idsOf(const AnalysisWindow& window)
{
    std::vector<std::string> ids;
    for (const Source& source : window.sources)
        ids.push_back(source.id);
    return ids;
}

TEST(AnalysisWindowPick, LastChunkOfTheNewestLineThenEarlierSpeechThatFits)
{
    OpportunityState state = test::stateInCall({
        speechSource("OLDEST", letters(500), "CALL", 1),
        speechSource("DONE", letters(100), "CALL", 2),
        speechSource("EARLIER", letters(2'000), "CALL", 3),
        speechSource("NEWEST", letters(9'000, 'b'), "CALL", 4),
    });
    // Capture ends 1 to 4 order the speech. NEWEST's 9,000 letters are cut into 4,000, 4,000 and
    // 1,000, and only the last 1,000 is sent; EARLIER's 2,000 then fits within 4,000.
    state.analyzedKeys = std::set<std::string> { "DONE@1" };
    const auto window
        = AnalysisWindow::pick(state, { "OLDEST", "DONE", "EARLIER", "NEWEST" }, 4'000);
    ASSERT_TRUE(window.has_value());
    // DONE was analysed in full, so the walk ends there even though OLDEST would fit.
    EXPECT_EQ(idsOf(*window), (std::vector<std::string> { "EARLIER", "NEWEST" }));
    EXPECT_EQ(window->sources[1].text, letters(1'000, 'b'));
    // pick marks nothing as analysed: its window carries no keys.
    EXPECT_TRUE(window->keys.empty());
}

TEST(AnalysisWindowPick, CallLinesFollowCaptureEndAndAtMostSixSources)
{
    std::vector<Source> sources;
    std::set<std::string> ids;
    // Listed newest first; capture ends order them the other way round.
    for (int i = 8; i >= 1; --i) {
        sources.push_back(speechSource("L" + std::to_string(i), "line", "CALL", i));
        ids.insert("L" + std::to_string(i));
    }
    // The note is allowed but is not speech, so it never enters; the six newest lines come back
    // oldest first.
    sources.push_back(noteSource("NOTE", "a typed note"));
    ids.insert("NOTE");
    const OpportunityState state = test::stateInCall(sources);
    const auto window = AnalysisWindow::pick(state, ids, 4'000);
    ASSERT_TRUE(window.has_value());
    EXPECT_EQ(idsOf(*window), (std::vector<std::string> { "L3", "L4", "L5", "L6", "L7", "L8" }));
}

TEST(AnalysisWindowPick, NothingWithoutAllowedSpeech)
{
    const OpportunityState state
        = test::stateInCall({ speechSource("L1", "line", "CALL", 1), noteSource("N", "note") });
    // Without an allowed speech source there is no window.
    EXPECT_FALSE(AnalysisWindow::pick(state, { "N" }, 4'000).has_value());
    EXPECT_FALSE(AnalysisWindow::pick(state, {}, 4'000).has_value());
}

TEST(AnalysisWindowNewestSpeechKey, JudgedOverTheWindowsOwnSources)
{
    const OpportunityState state = test::stateInCall(
        { speechSource("LATE", "late", "CALL", 9), speechSource("EARLY", "early", "CALL", 2) });
    const AnalysisWindow window = AnalysisWindow::fromSources(state.sources.toVector());
    // LATE has the later capture end; restricting the allowed ids to EARLY makes EARLY the newest.
    EXPECT_EQ(window.newestSpeechKey(state, std::nullopt), "LATE@1");
    EXPECT_EQ(window.newestSpeechKey(state, std::set<std::string> { "EARLY" }), "EARLY@1");
}

} // namespace
} // namespace norvail
