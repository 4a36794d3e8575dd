#include "core/review/latest_sources.h"

#include "core/text/text.h"
#include "core/text/utf8.h"

#include <algorithm>
#include <stdexcept>

namespace norvail {

namespace {

bool isAsciiByte(char c) noexcept
{
    return static_cast<unsigned char>(c) < 0x80;
}

// Between two ASCII characters there is a character boundary, except inside CR LF.
bool asciiBoundaryAt(std::string_view text, std::size_t offset) noexcept
{
    if (offset == 0 || offset == text.size())
        return true;
    return isAsciiByte(text[offset - 1]) && isAsciiByte(text[offset])
        && !(text[offset - 1] == '\r' && text[offset] == '\n');
}

// Canonically equivalent spellings must match, so the general case compares in NFC. Grounding
// runs for every citation after every command, so the common case (an ASCII quote found
// between ASCII characters, which NFC leaves as they are) is settled on the raw bytes.
bool textContainsQuote(const std::string& text, const std::string& quote)
{
    if (isAscii(quote)) {
        const std::size_t at = text.find(quote);
        if (at != std::string::npos && !quote.empty() && asciiBoundaryAt(text, at)
            && asciiBoundaryAt(text, at + quote.size()))
            return true;
        if (at == std::string::npos && isAscii(text))
            return false;
    }
    return containsText(normalizedText(text), normalizedText(quote));
}

// The index is open addressing; it is built after every command, so it avoids a node allocation
// per source and, by keeping 32 bits of each id's hash in its slot, most visits to other
// sources' ids. A slot holds those hash bits above the source's position plus one (0 is an
// empty slot); the table's size is a power of two.
std::size_t positionIn(std::uint64_t slot) noexcept
{
    return static_cast<std::size_t>(slot & 0xffff'ffffU) - 1;
}

std::uint64_t slotFor(std::size_t hash, std::size_t position) noexcept
{
    return (static_cast<std::uint64_t>(hash >> 32U) << 32U)
        | static_cast<std::uint64_t>(position + 1);
}

// The slot holding `id`, or the empty slot where it would go.
std::size_t slotOf(const std::vector<std::uint64_t>& slots, const SharedList<Source>& sources,
    std::string_view id, std::size_t hash)
{
    const std::size_t mask = slots.size() - 1;
    const std::uint64_t bits = static_cast<std::uint64_t>(hash >> 32U);
    std::size_t at = hash & mask;
    while (
        slots[at] != 0 && ((slots[at] >> 32U) != bits || sources[positionIn(slots[at])].id != id))
        at = (at + 1) & mask;
    return at;
}

} // namespace

std::vector<Source> latestSources(const OpportunityState& state)
{
    const LatestSourceIndex index(state);
    std::vector<Source> latest;
    latest.reserve(index.ordered().size());
    for (const Source* source : index.ordered())
        latest.push_back(*source);
    return latest;
}

LatestSourceIndex::LatestSourceIndex(const OpportunityState& state)
    : m_state(&state)
    , m_sourcesStamp(state.sources.stamp())
{
    const SharedList<Source>& sources = state.sources;
    if (sources.size() >= 0xffff'ffffU)
        throw std::length_error("too many sources to index");
    std::size_t capacity = 8;
    while (capacity < 2 * sources.size())
        capacity *= 2;
    m_slots.assign(capacity, 0);
    // The highest revision wins; between equal highest revisions the later element.
    for (std::size_t position = 0; position < sources.size(); ++position) {
        const std::size_t hash = std::hash<std::string_view> {}(sources[position].id);
        std::uint64_t& slot = m_slots[slotOf(m_slots, sources, sources[position].id, hash)];
        if (slot == 0 || sources[position].revision >= sources[positionIn(slot)].revision)
            slot = slotFor(hash, position);
    }
    std::vector<bool> chosen(sources.size(), false);
    std::size_t count = 0;
    for (std::uint64_t slot : m_slots) {
        if (slot != 0) {
            chosen[positionIn(slot)] = true;
            ++count;
        }
    }
    m_ordered.reserve(count);
    for (std::size_t position = 0; position < sources.size(); ++position) {
        if (chosen[position])
            m_ordered.push_back(&sources[position]);
    }
}

const Source* LatestSourceIndex::find(std::string_view id) const
{
    const std::uint64_t slot
        = m_slots[slotOf(m_slots, m_state->sources, id, std::hash<std::string_view> {}(id))];
    return slot == 0 ? nullptr : &m_state->sources[positionIn(slot)];
}

bool LatestSourceIndex::grounds(const SourceRef& ref) const
{
    const Source* source = find(ref.id);
    return source != nullptr && source->revision == ref.revision
        && source->opportunityID == m_state->id && source->finalized && !source->isProbableEcho()
        && !ref.quote.empty() && textContainsQuote(source->text, ref.quote);
}

bool LatestSourceIndex::supports(const std::vector<SourceRef>& refs) const
{
    if (refs.empty())
        return false;
    return std::all_of(
        refs.begin(), refs.end(), [this](const SourceRef& ref) { return grounds(ref); });
}

std::optional<Source> sourceFor(const LatestSourceIndex& latest, const SourceRef& ref)
{
    const Source* source = latest.find(ref.id);
    if (source == nullptr || source->revision != ref.revision)
        return std::nullopt;
    return *source;
}

std::optional<Source> sourceFor(const OpportunityState& state, const SourceRef& ref)
{
    return sourceFor(LatestSourceIndex(state), ref);
}

bool citesLeadSide(const LatestSourceIndex& latest, const std::vector<SourceRef>& refs)
{
    return std::any_of(refs.begin(), refs.end(), [&latest](const SourceRef& ref) {
        const Source* source = latest.find(ref.id);
        return source != nullptr && source->revision == ref.revision
            && source->speaker == Speaker::leadSide;
    });
}

bool citesLeadSide(const OpportunityState& state, const std::vector<SourceRef>& refs)
{
    return citesLeadSide(LatestSourceIndex(state), refs);
}

bool citesConsultantOnly(const LatestSourceIndex& latest, const std::vector<SourceRef>& refs)
{
    if (refs.empty())
        return false;
    return std::all_of(refs.begin(), refs.end(), [&latest](const SourceRef& ref) {
        const Source* source = latest.find(ref.id);
        return source != nullptr && source->revision == ref.revision
            && source->speaker == Speaker::consultant;
    });
}

bool citesConsultantOnly(const OpportunityState& state, const std::vector<SourceRef>& refs)
{
    return citesConsultantOnly(LatestSourceIndex(state), refs);
}

} // namespace norvail
