/*
 * Builds new source revisions, forms the "id@revision" keys that name one revision, and hashes
 * source citations so that SourceRef can key unordered containers.
 */
#include "core/record/source.h"

#include <charconv>
#include <iterator>

#include <functional>

namespace norvail {

Source makeSource(std::string opportunityID, std::int64_t revision, std::string text,
    Channel channel, SourceFinality finality, Date createdAt, std::string id)
{
    Source source;
    // An empty id asks for a fresh random one. Otherwise the caller's id is kept, which lets a
    // correction add a new revision under an existing id.
    source.id = id.empty() ? randomUUIDString() : std::move(id);
    source.opportunityID = std::move(opportunityID);
    source.revision = revision;
    source.text = std::move(text);
    source.channel = channel;
    source.finalized = finality == SourceFinality::finalized;
    source.createdAt = createdAt;
    return source;
}

std::string sourceRevisionKey(std::string_view id, std::int64_t revision)
{
    // Built by hand: review and window walks make one key per source and call.
    char digits[24];
    // Twenty-four bytes hold any int64 in decimal, sign included. For example, id "a1" at revision
    // 3 gives "a1@3".
    const auto [end, error] = std::to_chars(std::begin(digits), std::end(digits), revision);
    std::string key;
    key.reserve(id.size() + 1 + static_cast<std::size_t>(end - digits));
    key.append(id);
    key.push_back('@');
    key.append(digits, end);
    return key;
}

} // namespace norvail

std::size_t std::hash<norvail::SourceRef>::operator()(const norvail::SourceRef& ref) const noexcept
{
    std::size_t seed = std::hash<std::string>()(ref.id);
    // Folds in id, revision and quote, the same three fields that operator== compares, so equal
    // refs always hash equal.
    seed ^= std::hash<std::int64_t>()(ref.revision) + 0x9e3779b97f4a7c15ULL + (seed << 6)
        + (seed >> 2);
    seed ^= std::hash<std::string>()(ref.quote) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
    return seed;
}
