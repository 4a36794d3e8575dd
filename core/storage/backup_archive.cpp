#include "core/storage/backup_archive.h"

#include "core/record/engine_error.h"
#include "core/record/opportunity_state_json.h"
#include "core/json/json_coding.h"
#include "core/storage/opportunity_payload.h"

namespace norvail::BackupArchive {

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

    copy.phase = ProcessingPhase::stopped;
    copy.generation = ids.next();
    copy.cue.reset();
    copy.id = ids.next();
    copy.title += " (restored copy)";
    copy.insights.reset();
    for (Source& source : copy.sources)
        source.opportunityID = copy.id;
    for (Proposal& proposal : copy.proposals)
        proposal.opportunityID = copy.id;
    return copy;
}

} // namespace norvail::BackupArchive
