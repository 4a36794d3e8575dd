#include "core/engine/engine_commands_detail.h"

#include <stdexcept>

// TODO: placeholder until these commands are built; every one of them fails loudly.
namespace norvail::engine_detail {

[[noreturn]] static void notBuilt()
{
    throw std::logic_error("engine command not built yet");
}

Outcome apply(Context&, const commands::Proposal&)
{
    notBuilt();
}

Outcome apply(Context&, const commands::ProposalBatch&)
{
    notBuilt();
}

Outcome apply(Context&, const commands::Accept&)
{
    notBuilt();
}

Outcome apply(Context&, const commands::AcceptGroup&)
{
    notBuilt();
}

Outcome apply(Context&, const commands::Reject&)
{
    notBuilt();
}

Outcome apply(Context&, const commands::ReviseProposal&)
{
    notBuilt();
}

Outcome apply(Context&, const commands::ResolveConflict&)
{
    notBuilt();
}

}  // namespace norvail::engine_detail
