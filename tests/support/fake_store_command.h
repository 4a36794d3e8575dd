#pragma once

#include "core/record/opportunity_state.h"

#include <string>

namespace norvail::test {

// A stand-in for the engine's commands while a store is tested on its own.
struct FakeCommand {
    enum class Kind {
        addNote, // appends a finalized note source with `text`, raising the working revision
        rename, // sets the title to `text`
        refuse, // throws EngineError::staleSelection
    };
    Kind kind = Kind::addNote;
    std::string text;
};

[[nodiscard]] inline FakeCommand addNote(std::string text)
{
    return { FakeCommand::Kind::addNote, std::move(text) };
}
[[nodiscard]] inline FakeCommand rename(std::string title)
{
    return { FakeCommand::Kind::rename, std::move(title) };
}
[[nodiscard]] inline FakeCommand refusal()
{
    return { FakeCommand::Kind::refuse, {} };
}

// The reducer of `FakeCommand`: a new state, or an `EngineError` for `refuse`. Note ids are
// "note-" and the count of sources before it.
[[nodiscard]] OpportunityState applyFakeCommand(
    const OpportunityState& state, const FakeCommand& command);

} // namespace norvail::test
