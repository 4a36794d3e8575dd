/*
 * Reduces a FakeCommand to a new OpportunityState by copying the input and changing one field. It
 * throws EngineError for refusal and for any kind value outside the listed ones.
 */
#include "tests/support/fake_store_command.h"

#include "core/record/engine_error.h"

namespace norvail::test {

OpportunityState applyFakeCommand(const OpportunityState& state, const FakeCommand& command)
{
    switch (command.kind) {
    case FakeCommand::Kind::refuse:
        throw EngineError(EngineError::Kind::staleSelection);
    case FakeCommand::Kind::rename: {
        // The input state is left untouched; each case works on a copy.
        OpportunityState next = state;
        next.title = command.text;
        return next;
    }
    case FakeCommand::Kind::addNote: {
        OpportunityState next = state;
        // The id counts the sources before the append, e.g. two existing sources give "note-2".
        next.sources.push_back(
            makeSource(next.id, 1, command.text, Channel::note, SourceFinality::finalized,
                800'000'000.0, "note-" + std::to_string(next.sources.size())));
        // Only addNote raises the working revision; rename leaves it as it was.
        next.workingRevision += 1;
        return next;
    }
    }
    // Reached only by a Kind value outside the enumerators.
    throw EngineError(EngineError::Kind::invalidSource);
}

} // namespace norvail::test
