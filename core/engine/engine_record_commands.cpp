#include "core/engine/engine_commands_detail.h"

#include "core/record/quoted_proposal.h"
#include "core/record/stage_decision.h"
#include "core/review/coverage.h"
#include "core/review/current_record.h"
#include "core/text/text.h"

#include <array>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace norvail::detail {

Outcome apply(Context& context, const commands::DecideStage& command)
{
    OpportunityState& state = context.state;
    // A stage is judged on the confirmed record only, never on proposals still under review.
    const CurrentRecord record = context.review();
    if (!eligible(record, command.stage, CountedClaims::acceptedOnly))
        refuse(EngineError::Kind::stageUnsupported);
    StageDecision decision;
    decision.stage = command.stage;
    for (const Claim* claim : record.currentAccepted())
        decision.claimIDs.push_back(claim->id);
    decision.rubricID = std::string(defaultRubricID);
    decision.rubricVersion = defaultRubricVersion;
    decision.reason = normalizedText(command.reason);
    decision.date = context.now();
    state.decisions.push_back(std::move(decision));
    state.acceptedRevision += 1;
    return Outcome::applied;
}

// The consultant's own edit of a record: both counters move, and insights computed on the
// revision just left follow the record to the new one.
static void raiseForRecordEdit(OpportunityState& state)
{
    const std::int64_t previous = state.workingRevision;
    state.acceptedRevision += 1;
    state.workingRevision += 1;
    rebaseInsights(state, previous);
}

// Texts and quotes of a record the consultant edited, in NFC as the stored record reads back.
static void normalizeQuotes(std::vector<SourceRef>& refs)
{
    for (SourceRef& ref : refs)
        ref.quote = normalizedText(ref.quote);
}

static void normalizeQuotes(std::optional<std::map<std::string, std::vector<SourceRef>>>& fieldRefs)
{
    if (!fieldRefs)
        return;
    for (auto& [key, refs] : *fieldRefs)
        normalizeQuotes(refs);
}

static ValidationRecord storedForm(ValidationRecord record)
{
    for (const ValidationRecord::TextField& text : ValidationRecord::textFields())
        record.*text.field = normalizedText(record.*text.field);
    if (record.sourceRefs)
        normalizeQuotes(*record.sourceRefs);
    normalizeQuotes(record.fieldRefs);
    return record;
}

static DiscoveryRecord storedForm(DiscoveryRecord record)
{
    for (const DiscoveryRecord::TextField& text : DiscoveryRecord::textFields())
        record.*text.field = normalizedText(record.*text.field);
    for (Stakeholder& person : record.people) {
        for (std::string* text : { &person.name, &person.role, &person.access })
            *text = normalizedText(*text);
    }
    for (NextStep& step : record.nextSteps) {
        for (std::string* text :
            { &step.purpose, &step.owner, &step.originalDate, &step.prerequisites })
            *text = normalizedText(*text);
    }
    if (record.disposition)
        record.disposition = normalizedText(*record.disposition);
    if (record.openQuestions) {
        for (OpenQuestion& question : *record.openQuestions)
            question.text = normalizedText(question.text);
    }
    if (record.sourceRefs)
        normalizeQuotes(*record.sourceRefs);
    normalizeQuotes(record.fieldRefs);
    return record;
}

Outcome apply(Context& context, const commands::Validation& command)
{
    context.state.validation = storedForm(command.record);
    raiseForRecordEdit(context.state);
    return Outcome::applied;
}

Outcome apply(Context& context, const commands::Discovery& command)
{
    context.state.discovery = storedForm(command.record);
    raiseForRecordEdit(context.state);
    return Outcome::applied;
}

static constexpr std::array<Checkpoint, 6> checkpointOrder { Checkpoint::workflow, Checkpoint::pain,
    Checkpoint::ownership, Checkpoint::assistance, Checkpoint::importance, Checkpoint::commitment };

// An unreviewed claim of the brief: it cites its own statement in the imported text.
static Proposal briefProposal(
    Context& context, const Source& imported, Checkpoint checkpoint, const std::string& statement)
{
    std::string id = context.newIdentifier();
    std::string claimID = context.newIdentifier();
    return quotedProposal(context.state, std::move(id), std::move(claimID), checkpoint,
        SourceRef { .id = imported.id, .revision = imported.revision, .quote = statement });
}

// The preview's texts as they are stored: in NFC, as the stored record reads back.
static BriefPreview storedForm(const BriefPreview& preview)
{
    BriefPreview stored = preview;
    stored.original = normalizedText(preview.original);
    stored.profile.clear();
    for (const auto& [name, value] : preview.profile)
        stored.profile.insert_or_assign(normalizedText(name), normalizedText(value));
    for (auto& [checkpoint, statement] : stored.statements)
        statement = normalizedText(statement);
    return stored;
}

Outcome apply(Context& context, const commands::ImportBrief& command)
{
    OpportunityState& state = context.state;
    const BriefPreview preview = storedForm(command.preview);
    if (preview.opportunityID && *preview.opportunityID != state.id)
        refuse(EngineError::Kind::invalidImport);
    std::string key = sourceRevisionKey(preview.id, preview.revision);
    if (const auto stored = state.importedBriefs.find(key); stored != state.importedBriefs.end()) {
        // One brief id and revision names one text for good.
        if (stored->second == preview.original)
            return Outcome::noOp;
        refuse(EngineError::Kind::invalidImport);
    }

    state.importedBriefs.emplace(std::move(key), preview.original);
    // The record's own profile entries win over the brief's.
    for (const auto& [name, value] : preview.profile)
        state.profile.try_emplace(name, value);

    Source imported;
    imported.id = preview.sourceID();
    imported.opportunityID = state.id;
    imported.revision = 1;
    imported.text = preview.original;
    imported.channel = Channel::imported;
    imported.finalized = true;
    imported.createdAt = context.now();
    state.sources.push_back(imported);

    // Straight into review, without the proposal command's checks: the statement is its own quote
    // in a source added just now.
    for (const Checkpoint checkpoint : checkpointOrder) {
        const auto statement = preview.statements.find(checkpoint);
        if (statement == preview.statements.end()
            || !containsText(preview.original, statement->second))
            continue;
        state.proposals.push_back(briefProposal(context, imported, checkpoint, statement->second));
    }
    state.workingRevision += 1;
    return Outcome::applied;
}

} // namespace norvail::detail
