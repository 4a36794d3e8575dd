#include "core/brief/brief_json.h"

#include "core/clock/date_format.h"
#include "core/json/json_coding.h"
#include "core/record/claim_json.h"
#include "core/record/discovery_record_json.h"
#include "core/record/source_json.h"
#include "core/record/validation_record_json.h"

#include <set>
#include <stdexcept>

namespace norvail::BriefFormat {

// The brief writes dates as ISO 8601 text where the stored form has seconds since 2001.
static void writeDateAsText(Json& object, std::string_view key)
{
    const auto found = object.find(std::string(key));
    if (found == object.end())
        return;
    const std::optional<std::string> text = iso8601(found->get<double>());
    if (!text)
        throw JSONError("a date is not a finite number", std::string(key));
    *found = *text;
}

// Every latest source revision that a listed citation names by id, in stored order, with its
// text replaced by the cited quotes of exactly that revision; the rest of the transcript is
// never written. A source cited only at an older revision is listed with an empty text.
static Json citedSources(const BriefContent& content)
{
    std::set<std::string_view> citedIDs;
    for (const SourceRef& ref : content.references)
        citedIDs.insert(ref.id);
    Json sources = Json::array();
    for (const Source& latest : content.latestSources) {
        if (!citedIDs.contains(latest.id))
            continue;
        Source copy = latest;
        copy.text.clear();
        bool first = true;
        for (const SourceRef& ref : content.references) {
            if (ref.id != latest.id || ref.revision != latest.revision)
                continue;
            if (!first)
                copy.text += '\n';
            copy.text += ref.quote;
            first = false;
        }
        Json encoded = encodeJSON(copy);
        writeDateAsText(encoded, "createdAt");
        sources.push_back(std::move(encoded));
    }
    return sources;
}

std::string json(const BriefContent& content)
{
    const OpportunityState& view = content.view;
    // Json objects keep their keys sorted, which is the brief's layout.
    Json brief = Json::object();
    brief["format"] = "opportunity-brief";
    brief["format_version"] = 1;
    brief["brief_id"] = view.id;
    brief["opportunity_id"] = view.id;
    brief["company"] = view.company;
    brief["title"] = view.title;
    brief["revision"] = view.acceptedRevision + 1;
    brief["fictional"] = view.isDemo;
    brief["stage"] = static_cast<int>(content.stage);
    brief["profile"] = encodeJSON(view.profile);
    brief["claims"] = encodeJSON(content.claims);
    brief["sources"] = citedSources(content);
    brief["support_needs_review"] = content.stageNeedsReview;
    if (content.discovery) {
        Json discovery = encodeJSON(*content.discovery);
        writeDateAsText(discovery, "reviewedAt");
        brief["discovery"] = std::move(discovery);
    }
    if (content.validation) {
        Json validation = encodeJSON(*content.validation);
        writeDateAsText(validation, "reviewedAt");
        brief["validation"] = std::move(validation);
    }
    if (!content.customerFacing && !view.decisions.empty())
        brief["stage_rationale"] = view.decisions.back().reason;
    brief["profile_provenance"] = "Imported profile values are unverified.";
    brief["rubric_id"] = "opportunity-coach-qualification";
    brief["rubric_version"] = 2;
    return writePrettyJSON(brief);
}

std::string json(const OpportunityState& state, BriefAudience audience)
{
    return json(briefContent(state, audience));
}

} // namespace norvail::BriefFormat
