/*
 * Extracts number tokens with an ICU regular expression and scans text grapheme by grapheme to
 * find capitalised words and calendar names that its evidence lacks. numericValues feeds both
 * numbersWithin overloads. introducedSpecifics first builds the set of lower-cased evidence words
 * with knownWords, then walks the text and tracks whether each word opens a sentence. Both walks
 * treat a word the same way: letters plus inner apostrophes, with apostrophes at the edges
 * stripped.
 */
#include "core/grounding/model_text_checks.h"

#include "core/text/text.h"

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cassert>
#include <memory>
#include <new>

namespace norvail {

// Compiled once, on first use; the function-local static lets every later call reuse the same
// pattern, and the assert only checks in debug builds that the constant compiles.
static const icu::RegexPattern& numberPattern()
{
    static const std::unique_ptr<icu::RegexPattern> pattern = [] {
        UErrorCode status = U_ZERO_ERROR;
        UParseError parseError {};
        std::unique_ptr<icu::RegexPattern> compiled(icu::RegexPattern::compile(
            icu::UnicodeString::fromUTF8(R"(\b\d+(?:[.,]\d+)*\b)"), 0, parseError, status));
        assert(U_SUCCESS(status) && "the number pattern is a valid constant");
        return compiled;
    }();
    return *pattern;
}

bool numbersWithin(const std::set<std::string>& numbers, const std::set<std::string>& known)
{
    // Both sets are sorted by the same ordering, so one merge-like pass decides containment; an
    // empty `numbers` always passes.
    return std::ranges::includes(known, numbers);
}

bool numbersWithin(std::string_view text, std::string_view known)
{
    // With no numbers in `text`, the evidence is never scanned. Example: "paid 1,200" against
    // "1200 euros" fails, because the tokens "1,200" and "1200" differ as text.
    const std::set<std::string> numbers = numericValues(text);
    return numbers.empty() || numbersWithin(numbers, numericValues(known));
}

std::set<std::string> numericValues(std::string_view text)
{
    std::set<std::string> tokens;
    // The matcher works on this UTF-16 copy, so match offsets index `subject`, not `text`; each
    // token is cut from `subject` and converted back to UTF-8.
    const icu::UnicodeString subject = icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<icu::RegexMatcher> matcher(numberPattern().matcher(subject, status));
    // Only memory can run out here; an empty answer would let any number through.
    if (U_FAILURE(status))
        throw std::bad_alloc();
    // Example: "from 3.5 to 1,200.00" yields "1,200.00" and "3.5"; the set drops repeats and
    // orders tokens by byte.
    while (matcher->find(status)) {
        const std::int32_t start = matcher->start(status);
        const std::int32_t end = matcher->end(status);
        std::string token;
        subject.tempSubStringBetween(start, end).toUTF8String(token);
        tokens.insert(std::move(token));
    }
    return tokens;
}

namespace {

// English and Spanish weekday and month names, with and without accents. The English May is
// left out on purpose: as a verb it is too common to count as a date.
constexpr std::string_view calendarWordList[]
    = { "monday", "tuesday", "wednesday", "thursday", "friday", "saturday", "sunday", "january",
          "february", "march", "april", "june", "july", "august", "september", "october",
          "november", "december", "lunes", "martes", "miércoles", "miercoles", "jueves", "viernes",
          "sábado", "sabado", "domingo", "enero", "febrero", "marzo", "abril", "mayo", "junio",
          "julio", "agosto", "septiembre", "setiembre", "octubre", "noviembre", "diciembre" };

bool isCalendarWord(std::string_view lower) noexcept
{
    for (const std::string_view word : calendarWordList) {
        if (word == lower)
            return true;
    }
    return false;
}

bool isApostrophe(std::string_view character) noexcept
{
    return character == "'" || character == "\u2019";
}

// A sentence ends at these; CR LF is one character and ends a sentence like a lone line feed.
bool isSentenceEnder(std::string_view character) noexcept
{
    return character == "." || character == "?" || character == "!" || character == "\u00BF"
        || character == "\u00A1" || character == ":" || character == "\n" || character == "\r\n";
}

// These may stand between a sentence end and its first word.
bool isSentenceOpener(std::string_view character) noexcept
{
    return character == "\"" || character == "\u201C" || character == "\u201D"
        || character == "\u00AB" || character == "(";
}

// Quotation marks written as apostrophes ('Acme') are not part of the word they wrap;
// otherwise a text that repeats its evidence word for word would introduce "Acme'".
std::string_view withoutTrailingApostrophes(std::string_view word) noexcept
{
    while (true) {
        if (word.ends_with('\''))
            word.remove_suffix(1);
        else if (word.ends_with("\u2019"))
            word.remove_suffix(std::string_view("\u2019").size());
        else
            return word;
    }
}

std::string_view withoutLeadingApostrophes(std::string_view word) noexcept
{
    while (true) {
        if (word.starts_with('\''))
            word.remove_prefix(1);
        else if (word.starts_with("\u2019"))
            word.remove_prefix(std::string_view("\u2019").size());
        else
            return word;
    }
}

// Decodes only the leading code point of a grapheme, which is what the case and whitespace tests
// look at.
char32_t firstScalar(std::string_view character) noexcept
{
    std::size_t offset = 0;
    return nextCodePoint(character, offset);
}

template <typename Visit> void forEachCharacter(std::string_view text, Visit visit)
{
    // Visits the span between each pair of consecutive boundaries, so a letter with a combining
    // accent arrives as one piece.
    const std::vector<std::size_t> boundaries = graphemeBoundaries(text);
    for (std::size_t i = 0; i + 1 < boundaries.size(); ++i)
        visit(text.substr(boundaries[i], boundaries[i + 1] - boundaries[i]));
}

std::set<std::string, std::less<>> knownWords(std::string_view known)
{
    std::set<std::string, std::less<>> words;
    // The evidence is lower-cased once up front, so its words compare directly with the
    // lower-cased candidates of introducedSpecifics. Example: "'Acme's'" is stored as "acme's".
    const std::string lower = lowercased(known);
    std::string word;
    const auto finishWord = [&] {
        const std::string_view bare = withoutTrailingApostrophes(withoutLeadingApostrophes(word));
        if (!bare.empty())
            words.emplace(bare);
        word.clear();
    };
    forEachCharacter(lower, [&](std::string_view character) {
        if (characterIsLetter(character) || isApostrophe(character))
            word.append(character);
        else
            finishWord();
    });
    finishWord();
    return words;
}

} // namespace

std::vector<std::string> introducedSpecifics(std::string_view text, std::string_view known)
{
    const std::set<std::string, std::less<>> knownSet = knownWords(known);
    std::vector<std::string> specifics;
    std::string word;
    // sentenceStart is true at the start of the text and after a sentence ender.
    // wordStartsSentence keeps that value for the word being built, because the word's first
    // letter clears sentenceStart.
    bool wordStartsSentence = false;
    bool sentenceStart = true;

    const auto finishWord = [&] {
        // Trailing apostrophes are dropped before comparison. Leading ones never enter a word,
        // because an apostrophe is only appended to a non-empty word.
        word.resize(withoutTrailingApostrophes(word).size());
        if (word.empty())
            return;
        const std::string lower = lowercased(word);
        const std::size_t apostrophe = std::min(lower.find('\''), lower.find("\u2019"));
        const std::string_view stem = std::string_view(lower).substr(0, apostrophe);
        const bool capitalised
            = isUppercase(firstScalar(word)) && !wordStartsSentence && stem != "i";
        // Calendar words count even at a sentence start or in lower case. Example: "Friday works
        // for Acme." with known "acme" returns "Friday", a calendar word missing from the
        // evidence; "Acme" is capitalised but known.
        if ((capitalised || isCalendarWord(lower)) && !knownSet.contains(lower))
            specifics.push_back(word);
        word.clear();
    };

    forEachCharacter(text, [&](std::string_view character) {
        if (characterIsLetter(character) || (isApostrophe(character) && !word.empty())) {
            if (word.empty())
                wordStartsSentence = sentenceStart;
            word.append(character);
            sentenceStart = false;
            return;
        }
        // Whitespace and openers keep sentenceStart, so in Yes. "Then the word Then still opens a
        // sentence; any other non-letter, such as a comma or digit, clears it.
        finishWord();
        if (isSentenceEnder(character))
            sentenceStart = true;
        else if (!isWhitespaceOrNewline(firstScalar(character)) && !isSentenceOpener(character))
            sentenceStart = false;
    });
    // Flushes a word that runs to the end of the text.
    finishWord();
    return specifics;
}

} // namespace norvail
