#pragma once

#include "core/grounding/preparation_sources.h"
#include "core/record/opportunity_state.h"
#include "core/record/prepare_brief.h"
#include "core/record/source.h"
#include "tests/support/sample_record.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

// A prepared opportunity: the sample record ("OPP-1", "Acme" / "Invoice intake") with two
// typed notes to prepare from and a preparation brief built from exactly those, so that the
// brief is current until a note, the name or the profile changes. Header-only so no target has
// to list it.
namespace norvail::test {

inline constexpr const char* preparationNoteText = "They retype forty invoices a week by hand.";
inline constexpr const char* ownerNoteText = "Finance owns the ledger and signs off each batch.";

// The two preparation notes, "NOTE-1" and "NOTE-2".
inline std::vector<Source> preparationNotes()
{
    return { noteSource("NOTE-1", preparationNoteText), noteSource("NOTE-2", ownerNoteText) };
}

// An opening question that the question rule accepts against the preparation notes.
inline OpeningQuestion openingQuestion(std::string id, Checkpoint checkpoint, std::string text,
    std::string learns, std::vector<SourceRef> refs = {})
{
    return OpeningQuestion { std::move(id), checkpoint, std::move(text), std::move(learns),
        std::move(refs) };
}

// The two questions of the sample brief: "Q1" on workflow without citations, "Q2" on pain
// citing the first note.
inline std::vector<OpeningQuestion> sampleOpeningQuestions()
{
    return { openingQuestion("Q1", Checkpoint::workflow, "How do invoices reach the ledger today?",
                 "The current workflow"),
        openingQuestion("Q2", Checkpoint::pain, "What does retyping each invoice cost the team?",
            "How much it hurts", { ref("NOTE-1", 1, preparationNoteText) }) };
}

// A brief of `state` as it stands: its preparation keys and name digest, made without an
// expertise profile, holding `questions`.
inline PrepareBrief briefFor(const OpportunityState& state, std::vector<OpeningQuestion> questions)
{
    PrepareBrief brief;
    brief.id = "BRIEF-1";
    brief.opportunityID = state.id;
    brief.sourceKeys = preparationSourceKeys(state);
    brief.createdAt = 0;
    brief.questions = std::move(questions);
    brief.watchFor = { "The ledger batch sign-off" };
    brief.nameDigest = PrepareBrief::digest(nameText(state));
    return brief;
}

// The sample opportunity in `phase` with the preparation notes and the sample brief stored.
inline OpportunityState preparedState(ProcessingPhase phase = ProcessingPhase::active)
{
    OpportunityState state = stateWithSources(preparationNotes());
    state.phase = phase;
    state.prepareBrief = briefFor(state, sampleOpeningQuestions());
    return state;
}

} // namespace norvail::test
