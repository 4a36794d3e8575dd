/*
 * Builds the JSON pieces that coaching request payloads carry: compact sources, the stretch of
 * conversation just before a window, and citation rows. recentTranscript finds where the window
 * starts in the ordered list and walks backward, collecting admitted entries while a character
 * budget lasts. It then emits them in reverse so the payload reads oldest first.
 */
#include "core/coaching_request/coaching_payload.h"

#include "core/record/enumerations.h"
#include "core/text/text.h"

#include <algorithm>
#include <set>
#include <string_view>

namespace norvail {

Json CoachRequest::compactSource(const Source& source)
{
    Json out = {
        { "id", source.id },
        { "revision", source.revision },
        { "channel", std::string(rawValue(source.channel)) },
        { "text", source.text },
    };
    if (source.speaker)
        out["speaker"] = std::string(rawValue(*source.speaker));
    return out;
}

Json CoachRequest::recentTranscript(const std::vector<Source>& ordered,
    const std::vector<Source>& window, const std::function<bool(const Source&)>& admitted)
{
    std::set<std::string_view> windowIDs;
    for (const Source& source : window)
        windowIDs.insert(source.id);
    // The window is located by id only, so any revision of a window source marks where the walk
    // starts.
    const auto first = std::ranges::find_if(
        ordered, [&](const Source& source) { return windowIDs.contains(source.id); });

    std::vector<const Source*> collected;
    std::size_t budget = recentTranscriptCharacters;
    for (auto entry = first; entry != ordered.begin();) {
        --entry;
        if (!admitted(*entry))
            continue;
        // The budget is counted in graphemes. For example, with 3,000 left and entries of 1,200
        // and then 1,900 characters going backward, the first is taken and the second stops the
        // walk, even if older, shorter entries would still fit.
        const std::size_t length = graphemeCount(entry->text);
        if (length > budget)
            break;
        collected.push_back(&*entry);
        budget -= length;
    }
    Json out = Json::array();
    // Entries were collected newest first; iterating in reverse sends them oldest first.
    for (auto source = collected.rbegin(); source != collected.rend(); ++source)
        out.push_back(compactSource(**source));
    return out;
}

Json CoachRequest::refRows(const std::vector<SourceRef>& refs)
{
    Json rows = Json::array();
    for (const SourceRef& ref : refs)
        rows.push_back({ { "id", ref.id }, { "revision", ref.revision }, { "quote", ref.quote } });
    return rows;
}

} // namespace norvail
