#pragma once

#include "core/clock/clock.h"
#include "core/engine/command.h"
#include "core/engine/opportunity_engine.h"
#include "core/record/engine_error.h"
#include "core/record/opportunity_state.h"
#include "core/record/source.h"
#include "core/review/current_record.h"
#include "core/review/latest_sources.h"

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

// Shared by the engine's frame and its command files only. Every command is one overload of
// `apply`, defined in the file of its group:
//   engine_call_commands.cpp        life cycle and settings
//   engine_source_commands.cpp      sources
//   engine_proposal_commands.cpp    proposals and their review
//   engine_cue_commands.cpp         cues
//   engine_record_commands.cpp      stage, validation, discovery, brief import
//   engine_analysis_commands.cpp    analysis results and quick picks
//   engine_preparation_commands.cpp preparation brief and record draft
//
// An `apply` works on the frame's working copy of the record: it makes every check before its
// first write where it can, but it may also throw after writing, because a refused command's
// copy is thrown away. It returns whether the command was applied or was a no-op; only an
// applied command is followed by the re-check of lanes and cue.
namespace norvail::detail {

enum class Outcome { applied, noOp };

// The latest-source index of the working copy, built once for a command and shared by every
// review it makes, those of its inner commands and of the re-checks included. It is built again
// only after the sources changed, which every write to them shows in their stamp.
class SourceIndexCache {
public:
    [[nodiscard]] std::shared_ptr<const LatestSourceIndex> latest(const OpportunityState& state)
    {
        if (!m_index || &m_index->state() != &state || !m_index->isCurrent())
            m_index = std::make_shared<const LatestSourceIndex>(state);
        return m_index;
    }

private:
    std::shared_ptr<const LatestSourceIndex> m_index;
};

// What a command sees: the working copy and the injected services.
class Context {
public:
    Context(OpportunityState& working, const EngineEnvironment& environment,
        SourceIndexCache& sources) noexcept
        : state(working)
        , m_environment(environment)
        , m_sources(sources)
    {
    }

    OpportunityState& state;

    // The review state of the working copy as it is now. Asked again after a change to the
    // record: a review does not follow the changes made after it was taken.
    [[nodiscard]] CurrentRecord review() const
    {
        return CurrentRecord(state, m_sources.latest(state));
    }
    [[nodiscard]] std::shared_ptr<const LatestSourceIndex> latest() const
    {
        return m_sources.latest(state);
    }

    // The wall-clock time, read anew at each call.
    [[nodiscard]] Date now() const { return m_environment.wallClock->now(); }
    [[nodiscard]] double uptime() const { return m_environment.captureClock->now(); }
    // A new random-UUID text: identifiers and generations.
    [[nodiscard]] std::string newIdentifier() const { return m_environment.ids->next(); }
    [[nodiscard]] const EngineEnvironment& environment() const noexcept { return m_environment; }

    // An inner command of a composite (`beginCall`, `proposalBatch`, `analysis`): the whole frame,
    // re-check included, applied to this working copy. The composite's own copy is the frame's,
    // so an inner refusal discards everything the composite did.
    Outcome send(const Command& command);

private:
    const EngineEnvironment& m_environment;
    SourceIndexCache& m_sources;
};

[[noreturn]] inline void refuse(EngineError::Kind kind)
{
    throw EngineError(kind);
}

// Runs the frame on `state` in place: deleted check, the command, and the re-check when it was
// applied. On a refusal `state` may be half changed; callers work on a copy.
Outcome applyInPlace(OpportunityState& state, const Command& command,
    const EngineEnvironment& environment, SourceIndexCache& sources);

// Every reviewed set of the call notes takes `refs` in; nothing without notes or refs.
void markReviewedInNotes(OpportunityState& state, const std::vector<SourceRef>& refs);
// Insights computed on `previous` now carry the record's working revision.
void rebaseInsights(OpportunityState& state, std::int64_t previous);

// Life cycle and settings.
Outcome apply(Context& context, const commands::Start& command);
Outcome apply(Context& context, const commands::BeginCall& command);
Outcome apply(Context& context, const commands::Pause& command);
Outcome apply(Context& context, const commands::Resume& command);
Outcome apply(Context& context, const commands::EndCall& command);
Outcome apply(Context& context, const commands::Stop& command);
Outcome apply(Context& context, const commands::Session& command);
Outcome apply(Context& context, const commands::Gap& command);
Outcome apply(Context& context, const commands::Activity& command);
Outcome apply(Context& context, const commands::Quiet& command);
Outcome apply(Context& context, const commands::Language& command);
Outcome apply(Context& context, const commands::Rename& command);
Outcome apply(Context& context, const commands::Delete& command);
Outcome apply(Context& context, const commands::ForgetTranscript& command);

// Sources.
Outcome apply(Context& context, const commands::CaptureSource& command);
Outcome apply(Context& context, const commands::Source& command);
Outcome apply(Context& context, const commands::CorrectSource& command);
Outcome apply(Context& context, const commands::CorrectSourceAtRevision& command);
Outcome apply(Context& context, const commands::MarkEcho& command);

// Proposals and review.
Outcome apply(Context& context, const commands::Proposal& command);
Outcome apply(Context& context, const commands::ProposalBatch& command);
Outcome apply(Context& context, const commands::Accept& command);
Outcome apply(Context& context, const commands::AcceptGroup& command);
Outcome apply(Context& context, const commands::Reject& command);
Outcome apply(Context& context, const commands::ReviseProposal& command);
Outcome apply(Context& context, const commands::ResolveConflict& command);

// Cues.
Outcome apply(Context& context, const commands::Cue& command);
Outcome apply(Context& context, const commands::CueNow& command);
Outcome apply(Context& context, const commands::OpeningCue& command);
Outcome apply(Context& context, const commands::CueAction& command);

// Record edits and brief import.
Outcome apply(Context& context, const commands::DecideStage& command);
Outcome apply(Context& context, const commands::Validation& command);
Outcome apply(Context& context, const commands::Discovery& command);
Outcome apply(Context& context, const commands::ImportBrief& command);

// Model output.
Outcome apply(Context& context, const commands::Analysis& command);
Outcome apply(Context& context, const commands::QuickPick& command);

// Preparation and record drafts.
Outcome apply(Context& context, const commands::PrepareQuestions& command);
Outcome apply(Context& context, const commands::RecordDraft& command);
Outcome apply(Context& context, const commands::ApplyDraftItem& command);
Outcome apply(Context& context, const commands::DismissDraftItem& command);

} // namespace norvail::detail
