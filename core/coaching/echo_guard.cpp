#include "core/coaching/echo_guard.h"

#include "core/coaching/echo_guard_detail.h"
#include "core/coaching/echo_tokens.h"
#include "core/text/text.h"
#include "core/text/text_hash.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace norvail::EchoGuard {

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
