#include "core/coaching/echo_guard.h"

#include "core/coaching/echo_guard_detail.h"
#include "core/text/text.h"
#include "core/text/text_hash.h"

#include <unicode/brkiter.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <deque>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace norvail::EchoGuard {

// Tokens written one after another into one buffer, so that splitting a long meeting text
// allocates per text rather than per word.
class TokenList {
public:
    [[nodiscard]] std::size_t size() const noexcept { return m_ends.size(); }
    [[nodiscard]] std::string_view operator[](std::size_t i) const noexcept
    {
        const std::size_t begin = i == 0 ? 0 : m_ends[i - 1];
        return std::string_view(m_buffer).substr(begin, m_ends[i] - begin);
    }
    // The token being built gets `piece` added; `close` ends it, when it has any text.
    void extend(std::string_view piece) { m_buffer.append(piece); }
    void extend(char c) { m_buffer.push_back(c); }
    void close()
    {
        const std::size_t last = m_ends.empty() ? 0 : m_ends.back();
        if (m_buffer.size() > last)
            m_ends.push_back(m_buffer.size());
    }
    // Drops an unfinished token and everything from token `count` on.
    void truncate(std::size_t count)
    {
        if (count < m_ends.size())
            m_ends.resize(count);
        m_buffer.resize(m_ends.empty() ? 0 : m_ends.back());
    }

private:
    std::string m_buffer;
    std::vector<std::size_t> m_ends;
};

namespace {

// The folding of one character that is a cluster of its own wherever it stands (no mark,
// joiner, prepended sign, Hangul jamo or regional indicator) and that folds without context.
struct FoldedCharacter {
    std::string text;
    bool word = false; // letters and numbers only; otherwise separators only
    bool simple = false; // false: the whole text takes the general path
};

} // namespace

static const icu::Normalizer2& normalizer(const icu::Normalizer2* (*instance)(UErrorCode&))
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* result = instance(status);
    if (U_FAILURE(status) || result == nullptr)
        throw std::runtime_error("ICU normalization data is unavailable");
    return *result;
}

// Case-, diacritic- and width-insensitive folding without a locale, then lower case: marks
// are dropped from the canonical decomposition, full- and half-width forms become their
// ordinary forms, and the result is composed again so equal words compare equal byte-wise.
static icu::UnicodeString folded(const icu::UnicodeString& text)
{
    static const icu::Normalizer2& nfd = normalizer(&icu::Normalizer2::getNFDInstance);
    static const icu::Normalizer2& nfkd = normalizer(&icu::Normalizer2::getNFKDInstance);
    static const icu::Normalizer2& nfc = normalizer(&icu::Normalizer2::getNFCInstance);
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString decomposed = nfd.normalize(text, status);
    if (U_FAILURE(status))
        throw std::runtime_error("ICU normalization failed");
    icu::UnicodeString result;
    for (std::int32_t i = 0; i < decomposed.length();) {
        const UChar32 c = decomposed.char32At(i);
        i += U16_LENGTH(c);
        if (u_charType(c) == U_NON_SPACING_MARK)
            continue;
        const auto kind = u_getIntPropertyValue(c, UCHAR_DECOMPOSITION_TYPE);
        icu::UnicodeString ordinary;
        if ((kind == U_DT_WIDE || kind == U_DT_NARROW) && nfkd.getDecomposition(c, ordinary))
            result.append(ordinary);
        else
            result.append(c);
    }
    result.foldCase(U_FOLD_CASE_DEFAULT);
    result.toLower(icu::Locale::getRoot());
    icu::UnicodeString composed = nfc.normalize(result, status);
    if (U_FAILURE(status))
        throw std::runtime_error("ICU normalization failed");
    return composed;
}

static bool isWordCharacter(UChar32 c) noexcept
{
    return isAlphabetic(static_cast<char32_t>(c)) || isNumeric(static_cast<char32_t>(c));
}

// Such a character breaks from its neighbours by the last rule of cluster segmentation.
static bool standsAlone(UChar32 c) noexcept
{
    switch (u_getIntPropertyValue(c, UCHAR_GRAPHEME_CLUSTER_BREAK)) {
    case U_GCB_OTHER:
    case U_GCB_CONTROL:
    case U_GCB_CR:
    case U_GCB_LF:
        return true;
    default:
        return false;
    }
}

// Folding works on the canonical decomposition and case folding precedes lower-casing (so no
// capital sigma is left to lower by context): a character that stands alone folds the same in
// any text, and its folded form is checked to stand alone as well.
static FoldedCharacter foldCharacter(char32_t c)
{
    FoldedCharacter entry;
    const auto scalar = static_cast<UChar32>(c);
    if (!standsAlone(scalar))
        return entry;
    const icu::UnicodeString fold = folded(icu::UnicodeString(scalar));
    bool anyWord = false;
    bool anySeparator = false;
    bool alone = true;
    for (std::int32_t i = 0; i < fold.length();) {
        const UChar32 out = fold.char32At(i);
        i += U16_LENGTH(out);
        alone = alone && standsAlone(out);
        (isWordCharacter(out) ? anyWord : anySeparator) = true;
    }
    fold.toUTF8String(entry.text);
    entry.word = anyWord;
    entry.simple = alone && !(anyWord && anySeparator);
    return entry;
}

static constexpr char32_t tableLimit = 0x300;

// Latin letters (all of Spanish) from a table made once; anything else from a per-thread memo.
static const FoldedCharacter& foldedCharacter(char32_t c)
{
    static const std::array<FoldedCharacter, tableLimit> table = [] {
        std::array<FoldedCharacter, tableLimit> result;
        for (char32_t i = 0; i < tableLimit; ++i)
            result[i] = foldCharacter(i);
        return result;
    }();
    if (c < tableLimit)
        return table[c];
    // Pages of 256 code points, each folded on first use: a script's letters share a few pages,
    // so a lookup is two indexings rather than a hash.
    using Page = std::array<std::optional<FoldedCharacter>, 256>;
    thread_local std::unordered_map<char32_t, std::unique_ptr<Page>> pages;
    thread_local char32_t lastPageNumber = 0;
    thread_local Page* lastPage = nullptr;
    const char32_t pageNumber = c >> 8;
    if (lastPage == nullptr || pageNumber != lastPageNumber) {
        std::unique_ptr<Page>& page = pages[pageNumber];
        if (!page)
            page = std::make_unique<Page>();
        lastPage = page.get();
        lastPageNumber = pageNumber;
    }
    std::optional<FoldedCharacter>& entry = (*lastPage)[c & 0xFF];
    if (!entry)
        entry = foldCharacter(c);
    return *entry;
}

static icu::BreakIterator& characterIterator()
{
    thread_local const std::unique_ptr<icu::BreakIterator> iterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> made(
            icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        if (U_FAILURE(status) || made == nullptr)
            throw std::runtime_error("ICU character breaks are unavailable");
        return made;
    }();
    return *iterator;
}

// The tokens of a stretch folded on its own, kept as the pieces it adds to the token being
// built and the places where it ends a token (the first may end the token the stretch continues),
// so that a stretch met again is not folded again.
struct Folding {
    std::string pieces;
    std::vector<std::size_t> ends;

    void extend(std::string_view piece) { pieces.append(piece); }
    void extend(char c) { pieces.push_back(c); }
    void close() { ends.push_back(pieces.size()); }
    // Adds the same tokens to `out` as folding the stretch there would; the last token stays open.
    void replay(TokenList& out) const { replay(0, pieces.size(), 0, ends.size(), out); }
    // The pieces from `from` to `to`, ending a token at ends `firstEnd` to `lastEnd`.
    void replay(std::size_t from, std::size_t to, std::size_t firstEnd, std::size_t lastEnd,
        TokenList& out) const
    {
        const std::string_view all(pieces);
        for (std::size_t i = firstEnd; i < lastEnd; ++i) {
            out.extend(all.substr(from, ends[i] - from));
            out.close();
            from = ends[i];
        }
        out.extend(all.substr(from, to - from));
    }
};

// The definition of the tokens: fold the text, then walk its extended grapheme clusters; a
// cluster belongs to a word when its first scalar is a letter or a number. The token being
// built at the end stays open, since the text may be one segment of a longer one.
static Folding segmentTokens(std::string_view text)
{
    const icu::UnicodeString fold = folded(icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size()))));
    icu::BreakIterator& characters = characterIterator();
    characters.setText(fold);
    Folding result;
    std::string piece;
    std::int32_t start = characters.first();
    for (std::int32_t end = characters.next(); end != icu::BreakIterator::DONE;
         start = end, end = characters.next()) {
        if (isWordCharacter(fold.char32At(start))) {
            piece.clear();
            fold.tempSubStringBetween(start, end).toUTF8String(piece);
            result.extend(piece);
        } else {
            result.close();
        }
    }
    return result;
}

// Stretches up to this length are kept once folded: words and short phrases come back often in
// a call, longer stretches hardly ever.
static constexpr std::size_t longestKeptStretch = 256;

// Folding of stretches by their text, kept for one call; a stretch's tokens do not depend on its
// neighbours.
using StretchMemo = std::unordered_map<std::string, Folding, TextHash, std::equal_to<>>;

namespace {
struct PendingStretch {
    std::string_view text;
    Folding* folding = nullptr;
};
} // namespace

// Folds many stretches in one pass: joined by line feeds, converted, folded and segmented once.
// A line feed is a cluster of its own wherever it stands, folding neither makes nor removes one
// and it composes with nothing, so the joined text folds to the stretches' foldings joined by
// line feeds. A stretch holding a carriage return or a line feed of its own is folded alone.
static void foldStretches(const std::vector<PendingStretch>& stretches)
{
    std::string joined;
    std::vector<Folding*> targets;
    for (const PendingStretch& stretch : stretches) {
        if (stretch.text.find_first_of("\r\n") != std::string_view::npos) {
            *stretch.folding = segmentTokens(stretch.text);
            continue;
        }
        if (!targets.empty())
            joined += '\n';
        joined += stretch.text;
        targets.push_back(stretch.folding);
    }
    if (targets.empty())
        return;
    std::string fold;
    folded(icu::UnicodeString::fromUTF8(
               icu::StringPiece(joined.data(), static_cast<std::int32_t>(joined.size()))))
        .toUTF8String(fold);
    UErrorCode status = U_ZERO_ERROR;
    const icu::LocalUTextPointer text(
        utext_openUTF8(nullptr, fold.data(), static_cast<std::int64_t>(fold.size()), &status));
    icu::BreakIterator& characters = characterIterator();
    characters.setText(text.getAlias(), status);
    if (U_FAILURE(status))
        throw std::runtime_error("ICU character breaks failed");
    const std::string_view all(fold);
    std::size_t target = 0;
    auto start = static_cast<std::size_t>(characters.first());
    for (std::int32_t next = characters.next(); next != icu::BreakIterator::DONE;
         start = static_cast<std::size_t>(next), next = characters.next()) {
        const std::string_view cluster = all.substr(start, static_cast<std::size_t>(next) - start);
        if (cluster == "\n") {
            ++target;
            continue;
        }
        std::size_t offset = start;
        if (isWordCharacter(static_cast<UChar32>(nextCodePoint(all, offset))))
            targets[target]->extend(cluster);
        else
            targets[target]->close();
    }
}

namespace {
// A character of the text and how it folds.
struct Scanned {
    std::size_t end = 0; // where the next character starts
    unsigned char byte = 0; // the character, when ASCII
    const FoldedCharacter* character = nullptr; // its folding, when not ASCII
    bool simple = true; // it stands alone and folds alone
};
} // namespace

static Scanned scan(std::string_view text, std::size_t offset)
{
    Scanned result;
    result.byte = static_cast<unsigned char>(text[offset]);
    if (result.byte < 0x80) {
        result.end = offset + 1;
        return result;
    }
    result.character = &foldedCharacter(nextCodePoint(text, offset));
    result.end = offset;
    result.simple = result.character->simple;
    return result;
}

// Stretches folded together at most; fewer when the text's tokens reach the limit first.
static constexpr std::size_t stretchesPerPass = 64;

// The same tokens as folding the whole text, faster. Between two characters that stand alone
// and fold alone there is always a cluster boundary, before and after folding, so the text is
// cut there: such characters are folded one by one (ASCII directly, others through their
// memoised folding), and each stretch around a character that may join its neighbours (a
// combining mark, a joiner, a jamo, a regional indicator) is folded and segmented as a whole.
// Stretches kept in `memo` are not folded again; the others met in a pass are folded together.
static void appendTokens(
    std::string_view text, std::size_t limit, StretchMemo* memo, TokenList& out)
{
    std::size_t offset = 0;
    while (offset < text.size() && out.size() < limit) {
        // The characters that fold alone go to `simple`; each stretch leaves a hole there, filled
        // once the stretches met are folded together.
        struct Hole {
            std::size_t piece = 0;
            std::size_t end = 0;
            const Folding* folding = nullptr;
        };
        Folding simple;
        std::vector<Hole> holes;
        std::vector<PendingStretch> pending;
        std::deque<Folding> unkept;
        const std::size_t wanted = limit - out.size();
        // Each character is read once: `current` is the one at `offset`, `next` the one after.
        Scanned current = offset < text.size() ? scan(text, offset) : Scanned {};
        while (offset < text.size() && pending.size() < stretchesPerPass
            && simple.ends.size() < wanted) {
            const std::size_t start = offset;
            offset = current.end;
            Scanned next = offset < text.size() ? scan(text, offset) : Scanned {};
            if (current.simple && (offset == text.size() || next.simple)) {
                if (current.character == nullptr) {
                    const unsigned char byte = current.byte;
                    if (byte >= 'A' && byte <= 'Z')
                        simple.extend(static_cast<char>(byte - 'A' + 'a'));
                    else if ((byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9'))
                        simple.extend(static_cast<char>(byte));
                    else
                        simple.close();
                } else if (current.character->word) {
                    simple.extend(current.character->text);
                } else {
                    simple.close();
                }
                current = next;
                continue;
            }
            // A stretch that ends before the first pair of simple characters after `start`.
            bool previousSimple = current.simple;
            while (offset < text.size()) {
                if (previousSimple && next.simple)
                    break;
                offset = next.end;
                previousSimple = next.simple;
                next = offset < text.size() ? scan(text, offset) : Scanned {};
            }
            current = next;
            const std::string_view stretch = text.substr(start, offset - start);
            Folding* folding = nullptr;
            if (memo != nullptr && stretch.size() <= longestKeptStretch) {
                auto found = memo->find(stretch);
                if (found == memo->end()) {
                    found = memo->try_emplace(std::string(stretch)).first;
                    pending.push_back({ found->first, &found->second });
                }
                folding = &found->second;
            } else {
                folding = &unkept.emplace_back();
                pending.push_back({ stretch, folding });
            }
            holes.push_back({ simple.pieces.size(), simple.ends.size(), folding });
        }
        try {
            foldStretches(pending);
        } catch (...) {
            // Stretches kept unfolded would read as folded to nothing.
            for (const PendingStretch& stretch : pending) {
                if (memo == nullptr)
                    break;
                const auto kept = memo->find(stretch.text);
                if (kept != memo->end() && &kept->second == stretch.folding)
                    memo->erase(kept);
            }
            throw;
        }
        std::size_t piece = 0;
        std::size_t end = 0;
        for (const Hole& hole : holes) {
            simple.replay(piece, hole.piece, end, hole.end, out);
            hole.folding->replay(out);
            piece = hole.piece;
            end = hole.end;
        }
        simple.replay(piece, simple.pieces.size(), end, simple.ends.size(), out);
    }
    out.close();
    out.truncate(limit);
}

static std::vector<std::string> texts(const TokenList& list)
{
    std::vector<std::string> result;
    result.reserve(list.size());
    for (std::size_t i = 0; i < list.size(); ++i)
        result.emplace_back(list[i]);
    return result;
}

std::vector<std::string> tokens(std::string_view text, std::size_t limit)
{
    TokenList list;
    appendTokens(text, limit, nullptr, list);
    return texts(list);
}

std::vector<std::string> wholeTextTokens(std::string_view text)
{
    TokenList list;
    segmentTokens(text).replay(list);
    list.close();
    return texts(list);
}

namespace {

// Token texts numbered by their first appearance in the microphone line; the meeting side
// needs no numbers of its own, since a token the line lacks can match nothing. Keys point into
// the line's token list, which outlives the vocabulary.
class Vocabulary {
public:
    explicit Vocabulary(const TokenList& line)
    {
        m_line.reserve(line.size());
        for (std::size_t i = 0; i < line.size(); ++i)
            m_line.push_back(
                m_ids.try_emplace(line[i], static_cast<std::uint32_t>(m_ids.size())).first->second);
    }

    [[nodiscard]] const std::vector<std::uint32_t>& line() const noexcept { return m_line; }
    [[nodiscard]] std::size_t size() const noexcept { return m_ids.size(); }
    [[nodiscard]] std::optional<std::uint32_t> find(std::string_view token) const
    {
        const auto found = m_ids.find(token);
        if (found == m_ids.end())
            return std::nullopt;
        return found->second;
    }

private:
    std::unordered_map<std::string_view, std::uint32_t> m_ids;
    std::vector<std::uint32_t> m_line;
};

} // namespace

static constexpr std::uint32_t unknownToken = std::numeric_limits<std::uint32_t>::max();

// The table of the classic dynamic programme, computed one column per meeting token as a bit
// vector over the line (Crochemore et al.): the same length, in 1/64 of the steps, which keeps
// the largest comparison (600 × 6,000 tokens) well inside one frame of the main thread.
static std::size_t subsequenceLength(const std::vector<std::uint32_t>& line,
    std::size_t vocabularySize, const std::vector<std::uint32_t>& meeting)
{
    if (line.empty() || meeting.empty())
        return 0;
    const std::size_t words = (line.size() + 63) / 64;
    std::vector<std::uint64_t> masks(vocabularySize * words, 0);
    for (std::size_t i = 0; i < line.size(); ++i)
        masks[line[i] * words + i / 64] |= std::uint64_t { 1 } << (i % 64);
    std::vector<std::uint64_t> row(words, ~std::uint64_t { 0 });
    for (const std::uint32_t token : meeting) {
        if (token == unknownToken)
            continue; // matches no line token: the column equals the previous one
        const std::uint64_t* mask = &masks[token * words];
        std::uint64_t carry = 0;
        for (std::size_t w = 0; w < words; ++w) {
            const std::uint64_t value = row[w];
            const std::uint64_t matched = value & mask[w];
            const std::uint64_t withCarry = value + carry;
            const std::uint64_t sum = withCarry + matched;
            carry = (withCarry < carry || sum < matched) ? 1 : 0;
            row[w] = sum | (value & ~mask[w]);
        }
    }
    std::size_t length = 0;
    for (std::size_t i = 0; i < line.size(); ++i) {
        if ((row[i / 64] & (std::uint64_t { 1 } << (i % 64))) == 0)
            ++length;
    }
    return length;
}

std::size_t commonSubsequenceLength(
    const std::vector<std::string>& line, const std::vector<std::string>& meeting)
{
    TokenList lineTokens;
    for (const std::string& token : line) {
        lineTokens.extend(token);
        lineTokens.close();
    }
    const Vocabulary vocabulary(lineTokens);
    std::vector<std::uint32_t> meetingIDs;
    meetingIDs.reserve(meeting.size());
    for (const std::string& token : meeting)
        meetingIDs.push_back(vocabulary.find(token).value_or(unknownToken));
    return subsequenceLength(vocabulary.line(), vocabulary.size(), meetingIDs);
}

namespace {
struct Interval {
    double start = 0;
    double end = 0;
};
} // namespace

static bool timeOverlap(Interval line, std::vector<Interval> intervals)
{
    if (line.end - line.start > 0) {
        std::stable_sort(intervals.begin(), intervals.end(),
            [](const Interval& a, const Interval& b) { return a.start < b.start; });
        double reach = -std::numeric_limits<double>::infinity();
        double covered = 0;
        for (const Interval& interval : intervals) {
            const double from = std::max({ line.start, interval.start, reach });
            const double to = std::min(line.end, interval.end);
            if (to - from > 0)
                covered += to - from;
            reach = std::max(reach, interval.end);
        }
        return covered / (line.end - line.start) >= minimumTimeOverlap;
    }
    return std::any_of(intervals.begin(), intervals.end(), [&](const Interval& interval) {
        return interval.start <= line.start && line.start <= interval.end;
    });
}

static std::optional<Interval> captureInterval(const Source& source)
{
    if (!source.captureStartUptime || !source.captureEndUptime)
        return std::nullopt;
    const double start = *source.captureStartUptime;
    const double end = *source.captureEndUptime;
    if (!std::isfinite(start) || !std::isfinite(end) || start > end)
        return std::nullopt;
    return Interval { start, end };
}

namespace {
struct Candidate {
    const Source* source = nullptr;
    Interval capture;
};
} // namespace

static std::vector<Candidate> candidatesFor(
    const Source& line, Interval capture, const std::vector<const Source*>& against)
{
    std::vector<Candidate> result;
    for (const Source* entry : against) {
        const Source& other = *entry;
        if (other.channel != Channel::meeting || !other.finalized || other.isProbableEcho()
            || other.opportunityID != line.opportunityID || other.id == line.id)
            continue;
        // A line without a call id cannot be placed in another call, so it stays comparable.
        if (other.sessionID && line.sessionID && *other.sessionID != *line.sessionID)
            continue;
        const std::optional<Interval> interval = captureInterval(other);
        if (!interval)
            continue;
        if (capture.start <= interval->end + acousticDelay && interval->start <= capture.end)
            result.push_back({ &other, *interval });
    }
    return result;
}

static std::uint64_t pairKey(std::uint32_t first, std::uint32_t second) noexcept
{
    return (std::uint64_t { first } << 32) | second;
}

struct TokenCache::Entries {
    struct Folded {
        std::string text;
        std::vector<std::uint32_t> tokens; // token numbers
        std::size_t limit = 0; // the tokens are the first `limit` of the text, or all of them
    };
    // Keyed "id@revision".
    std::unordered_map<std::string, Folded> sources;
    // Every token text met in the call, numbered in order of appearance, so that comparing a
    // line with the meeting compares numbers and copies no text.
    std::unordered_map<std::string, std::uint32_t, TextHash, std::equal_to<>> numbers;
    StretchMemo stretches;
    // By token number: its number in the microphone line being judged, or `unknownToken`.
    // Entries are set for one judgement and reset after it.
    std::vector<std::uint32_t> lineNumbers;

    std::uint32_t numberOf(std::string_view token)
    {
        const auto found = numbers.find(token);
        if (found != numbers.end())
            return found->second;
        const auto number = static_cast<std::uint32_t>(numbers.size());
        numbers.emplace(std::string(token), number);
        return number;
    }

    // At least the first `limit` tokens of `source`, or all it has. The first tokens of a text
    // are the same whatever the limit, so a list folded under a larger limit serves a smaller one.
    // One id and revision name one text in a record; the kept text is compared all the same, so
    // that lines of another record under the same key are never judged by the wrong words.
    const std::vector<std::uint32_t>& tokensOf(const Source& source, std::size_t limit)
    {
        Folded& folded = sources[sourceRevisionKey(source.id, source.revision)];
        const bool cut = folded.tokens.size() >= folded.limit;
        if (folded.text != source.text || (folded.limit < limit && cut)) {
            TokenList list;
            appendTokens(source.text, limit, &stretches, list);
            std::vector<std::uint32_t> tokens;
            tokens.reserve(list.size());
            for (std::size_t i = 0; i < list.size(); ++i)
                tokens.push_back(numberOf(list[i]));
            folded.text = source.text;
            folded.tokens = std::move(tokens);
            folded.limit = limit;
        }
        return folded.tokens;
    }
};

std::vector<std::string> tokens(std::string_view text, std::size_t limit, TokenCache& cache)
{
    if (!cache.m_entries)
        cache.m_entries = std::make_unique<TokenCache::Entries>();
    TokenList list;
    appendTokens(text, limit, &cache.m_entries->stretches, list);
    return texts(list);
}

TokenCache::TokenCache()
    : m_entries(std::make_unique<Entries>())
{
}
TokenCache::~TokenCache() = default;
TokenCache::TokenCache(TokenCache&&) noexcept = default;
TokenCache& TokenCache::operator=(TokenCache&&) noexcept = default;

std::size_t TokenCache::size() const noexcept
{
    return m_entries ? m_entries->sources.size() : 0;
}

void TokenCache::clear() noexcept
{
    if (!m_entries)
        return;
    m_entries->sources.clear();
    m_entries->numbers.clear();
    m_entries->stretches.clear();
    m_entries->lineNumbers.clear();
}

bool isProbableEcho(const Source& line, const std::vector<Source>& against)
{
    TokenCache cache;
    return isProbableEcho(line, against, cache);
}

bool isProbableEcho(const Source& line, const std::vector<Source>& against, TokenCache& cache)
{
    std::vector<const Source*> pointers;
    pointers.reserve(against.size());
    for (const Source& source : against)
        pointers.push_back(&source);
    return isProbableEcho(line, pointers, cache);
}

namespace {

// The microphone line's tokens numbered by first appearance in the line, for one judgement: a
// meeting token the line lacks can match nothing, so it needs no number of its own.
class LineVocabulary {
public:
    LineVocabulary(std::vector<std::uint32_t>& slots, const std::vector<std::uint32_t>& line)
        : m_slots(slots)
    {
        // Everything that may fail to allocate comes first: once a slot is set, the destructor
        // must run to reset it.
        m_line.reserve(line.size());
        m_tokens.reserve(line.size());
        const auto largest = std::max_element(line.begin(), line.end());
        if (largest != line.end() && *largest >= m_slots.size())
            m_slots.resize(std::size_t { *largest } + 1, unknownToken);
        for (const std::uint32_t token : line) {
            std::uint32_t& slot = m_slots[token];
            if (slot == unknownToken) {
                slot = static_cast<std::uint32_t>(m_size++);
                m_tokens.push_back(token);
            }
            m_line.push_back(slot);
        }
    }
    ~LineVocabulary()
    {
        for (const std::uint32_t token : m_tokens)
            m_slots[token] = unknownToken;
    }
    LineVocabulary(const LineVocabulary&) = delete;
    LineVocabulary& operator=(const LineVocabulary&) = delete;

    [[nodiscard]] const std::vector<std::uint32_t>& line() const noexcept { return m_line; }
    [[nodiscard]] std::size_t size() const noexcept { return m_size; }
    [[nodiscard]] std::uint32_t find(std::uint32_t token) const noexcept
    {
        return token < m_slots.size() ? m_slots[token] : unknownToken;
    }

private:
    std::vector<std::uint32_t>& m_slots;
    std::vector<std::uint32_t> m_tokens; // the slots set, to reset
    std::vector<std::uint32_t> m_line;
    std::size_t m_size = 0;
};

} // namespace

bool isProbableEcho(
    const Source& line, const std::vector<const Source*>& against, TokenCache& cache)
{
    if (!cache.m_entries)
        cache.m_entries = std::make_unique<TokenCache::Entries>();
    TokenCache::Entries& entries = *cache.m_entries;
    if (line.channel != Channel::microphone || !line.finalized || line.isProbableEcho())
        return false;
    const std::vector<std::uint32_t>& folded = entries.tokensOf(line, maximumTokens);
    const std::vector<std::uint32_t> lineTokens(folded.begin(),
        folded.begin() + static_cast<std::ptrdiff_t>(std::min(folded.size(), maximumTokens)));
    if (lineTokens.size() < minimumTokens)
        return false;
    const std::optional<Interval> capture = captureInterval(line);
    if (!capture)
        return false;

    std::vector<Candidate> candidates = candidatesFor(line, *capture, against);
    if (candidates.empty())
        return false;
    std::vector<Interval> intervals;
    intervals.reserve(candidates.size());
    for (const Candidate& candidate : candidates)
        intervals.push_back({ candidate.capture.start, candidate.capture.end + acousticDelay });
    if (!timeOverlap(*capture, std::move(intervals)))
        return false;

    std::stable_sort(candidates.begin(), candidates.end(),
        [](const Candidate& a, const Candidate& b) { return a.capture.start < b.capture.start; });
    // Each line's tokens do not depend on the lines before it, so the tokens of the lines in
    // order, cut at the limit, are the tokens of the lines' texts read one after another.
    // Lists kept in the cache stay where they are while others are added.
    std::vector<const std::vector<std::uint32_t>*> meetingLists;
    std::size_t meetingCount = 0;
    for (const Candidate& candidate : candidates) {
        if (meetingCount >= maximumMeetingTokens)
            break;
        const std::vector<std::uint32_t>& tokens
            = entries.tokensOf(*candidate.source, maximumMeetingTokens);
        meetingLists.push_back(&tokens);
        meetingCount += tokens.size();
    }

    const LineVocabulary vocabulary(entries.lineNumbers, lineTokens);
    std::vector<std::uint32_t> meeting;
    meeting.reserve(std::min(meetingCount, maximumMeetingTokens));
    for (const std::vector<std::uint32_t>* tokens : meetingLists) {
        const std::size_t count = std::min(tokens->size(), maximumMeetingTokens - meeting.size());
        for (std::size_t i = 0; i < count; ++i)
            meeting.push_back(vocabulary.find((*tokens)[i]));
    }

    const std::size_t common = subsequenceLength(vocabulary.line(), vocabulary.size(), meeting);
    if (static_cast<double>(common) / static_cast<double>(lineTokens.size()) < minimumCoverage)
        return false;

    // A pair with a token the line lacks cannot equal a line pair, so only known pairs are kept.
    std::unordered_set<std::uint64_t> meetingPairs;
    for (std::size_t i = 0; i + 1 < meeting.size(); ++i) {
        if (meeting[i] != unknownToken && meeting[i + 1] != unknownToken)
            meetingPairs.insert(pairKey(meeting[i], meeting[i + 1]));
    }
    const std::vector<std::uint32_t>& ids = vocabulary.line();
    std::size_t found = 0;
    for (std::size_t i = 0; i + 1 < ids.size(); ++i) {
        if (meetingPairs.contains(pairKey(ids[i], ids[i + 1])))
            ++found;
    }
    const std::size_t pairs = ids.size() - 1;
    return static_cast<double>(found) / static_cast<double>(pairs) >= minimumBigramCoverage;
}

} // namespace norvail::EchoGuard
