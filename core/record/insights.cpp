/*
 * Normalises model question text for comparison and for a stable deduplication key, and stamps new
 * insight bundles with the wall clock. joinedWords walks the text by user-perceived characters,
 * and comparableText trims it by whole code points. Both work only at those boundaries, so neither
 * cuts a multi-byte character apart.
 */
#include "core/record/insights.h"

#include "core/json/json_coding.h"
#include "core/text/digest.h"
#include "core/text/text.h"

#include <fmt/format.h>

#include <algorithm>

namespace norvail {

// Splits at white space (judged by each character's first scalar) and joins the non-empty
// words with single spaces.
static std::string joinedWords(std::string_view text)
{
    std::string out;
    std::string word;
    const std::vector<std::size_t> boundaries = graphemeBoundaries(text);
    // The loop reads consecutive boundary pairs, so each slice is one user-perceived character.
    for (std::size_t i = 0; i + 1 < boundaries.size(); ++i) {
        const std::string_view character
            = text.substr(boundaries[i], boundaries[i + 1] - boundaries[i]);
        std::size_t offset = 0;
        if (!isWhitespaceOrNewline(nextCodePoint(character, offset))) {
            word.append(character);
            continue;
        }
        // For "  a\tb  " the words are "a" and "b", giving "a b". Runs of white space at either
        // end, or in the middle, add nothing.
        if (word.empty())
            continue;
        if (!out.empty())
            out.push_back(' ');
        out.append(word);
        word.clear();
    }
    // Flushes the last word, which the loop leaves pending when the text does not end in white
    // space.
    if (!word.empty()) {
        if (!out.empty())
            out.push_back(' ');
        out.append(word);
    }
    return out;
}

std::string ModelQuestion::deduplicationKey() const
{
    std::vector<std::string> citations;
    citations.reserve(refs.size());
    // Each citation becomes id@revision:quote. Sorting them makes the key independent of the order
    // of refs, and duplicate citations are kept.
    for (const SourceRef& ref : refs)
        citations.push_back(fmt::format("{}@{}:{}", ref.id, ref.revision, ref.quote));
    std::sort(citations.begin(), citations.end());

    const std::string_view checkpointName = rawValue(checkpoint);
    // With checkpoint pain, text "Why  Now" and no refs, composed is "pain|why now|", keeping the
    // trailing separator. The key is then "model-pain-" followed by the hex hash of that string.
    std::string composed = fmt::format("{}|{}|", checkpointName, joinedWords(lowercased(text)));
    for (std::size_t i = 0; i < citations.size(); ++i) {
        if (i > 0)
            composed.push_back('|');
        composed.append(citations[i]);
    }
    return fmt::format("model-{}-{}", checkpointName, fnv1a64Hex(composed));
}

static bool isTrimmedFromQuestionEnds(char32_t codePoint) noexcept
{
    return isPunctuation(codePoint) || isWhitespaceOrNewline(codePoint);
}

std::string ModelQuestion::comparableText(std::string_view text)
{
    const std::string lower = lowercased(text);
    std::size_t start = 0;
    std::size_t end = lower.size();
    // Drops leading code points that are punctuation or white space, stopping at the first code
    // point that is neither.
    while (start < end) {
        std::size_t next = start;
        if (!isTrimmedFromQuestionEnds(nextCodePoint(lower, next)))
            break;
        start = next;
    }
    while (end > start) {
        // Step back to the first byte of the last code point.
        std::size_t first = end - 1;
        // UTF-8 continuation bytes match 10xxxxxx, so stepping back over them lands on the lead
        // byte of the last code point, never before start.
        while (first > start && (static_cast<unsigned char>(lower[first]) & 0xC0U) == 0x80U)
            --first;
        std::size_t probe = first;
        if (!isTrimmedFromQuestionEnds(nextCodePoint(lower, probe)))
            break;
        end = first;
    }
    return joinedWords(std::string_view(lower).substr(start, end - start));
}

InsightBundle InsightBundle::make(std::string opportunityID, std::string generation,
    std::int64_t workingRevision, std::optional<ModelQuestion> question,
    std::vector<Recommendation> recommendations, const WallClock& clock)
{
    InsightBundle bundle;
    bundle.opportunityID = std::move(opportunityID);
    bundle.generation = std::move(generation);
    bundle.workingRevision = workingRevision;
    bundle.question = std::move(question);
    bundle.recommendations = std::move(recommendations);
    // createdAt is read from the clock passed in. The three capture-clock times are left absent.
    bundle.createdAt = clock.now();
    return bundle;
}

} // namespace norvail
