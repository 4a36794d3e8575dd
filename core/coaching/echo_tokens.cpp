#include "core/coaching/echo_tokens.h"

#include "core/coaching/echo_guard_detail.h"
#include "core/text/text.h"

#include <unicode/brkiter.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>

namespace norvail::EchoGuard {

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
void appendTokens(std::string_view text, std::size_t limit, StretchMemo* memo, TokenList& out)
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

std::vector<std::string> texts(const TokenList& list)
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

} // namespace norvail::EchoGuard
