#include "core/storage/backup_archive.h"

#include "core/engine/opportunity_name_limits.h"
#include "core/grounding/preparation_sources.h"
#include "core/json/json_coding.h"
#include "core/record/engine_error.h"
#include "core/record/opportunity_state_json.h"
#include "core/record/prepare_brief.h"
#include "core/storage/opportunity_payload.h"
#include "core/text/text.h"

namespace norvail::BackupArchive {

static constexpr std::string_view restoredSuffix = " (restored copy)";

// The title with the suffix, cut between whole characters first where the two would pass the
// title limit, since a record whose title is too long can never be saved again.
static std::string restoredTitle(const std::string& title)
{
    const std::size_t room = maxTitleCharacters - graphemeCount(restoredSuffix);
    std::string result = graphemeCount(title) > room ? graphemePrefix(title, room) : title;
    result += restoredSuffix;
    return result;
}

std::string encode(const OpportunityState& state)
{
    // Json objects keep their keys sorted at every depth, which is the backup's layout.
    Json archive = Json::object();
    put(archive, "format", std::string(format));
    put(archive, "version", version);
    put(archive, "state", state);
    return writePrettyJSON(archive);
}

OpportunityState restoreCopy(std::string_view data, IdentifierSource& ids)
{
    if (data.size() > maximumBytes)
        throw EngineError(EngineError::Kind::invalidImport);
    const Json archive = parseJSON(data);
    const auto archiveFormat = field<std::string>(archive, "format");
    const auto archiveVersion = field<std::int64_t>(archive, "version");
    OpportunityState copy = field<OpportunityState>(archive, "state");
    if (archiveFormat != format || archiveVersion != version
        || copy.schemaVersion != OpportunityPayload::supportedSchemaVersion || copy.deleted)
        throw EngineError(EngineError::Kind::unsupportedSchema);

    const std::string originalID = copy.id;
    const std::string originalNameDigest = PrepareBrief::digest(nameText(copy));
    copy.phase = ProcessingPhase::stopped;
    copy.generation = ids.next();
    copy.cue.reset();
    copy.id = ids.next();
    copy.title = restoredTitle(copy.title);
    copy.insights.reset();
    for (Source& source : copy.sources)
        source.opportunityID = copy.id;
    for (Proposal& proposal : copy.proposals)
        proposal.opportunityID = copy.id;
    // The last call's draft and the preparation brief move with the record they were made for,
    // so the copy can still use them; one that no longer belonged to it stays as it was. The
    // title's suffix alone does not make the brief stale.
    if (copy.recordDraft && copy.recordDraft->opportunityID == originalID)
        copy.recordDraft->opportunityID = copy.id;
    if (copy.prepareBrief && copy.prepareBrief->opportunityID == originalID) {
        copy.prepareBrief->opportunityID = copy.id;
        if (copy.prepareBrief->nameDigest == originalNameDigest)
            copy.prepareBrief->nameDigest = PrepareBrief::digest(nameText(copy));
    }
    return copy;
}

} // namespace norvail::BackupArchive
