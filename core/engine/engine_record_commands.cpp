#include "core/engine/engine_commands_detail.h"

#include <stdexcept>

// TODO: placeholder until these commands are built; every one of them fails loudly.
namespace norvail::engine_detail {

[[noreturn]] static void notBuilt()
{
    throw std::logic_error("engine command not built yet");
}

Outcome apply(Context&, const commands::DecideStage&)
{
    notBuilt();
}

Outcome apply(Context&, const commands::Validation&)
{
    notBuilt();
}

Outcome apply(Context&, const commands::Discovery&)
{
    notBuilt();
}

Outcome apply(Context&, const commands::ImportBrief&)
{
    notBuilt();
}

}  // namespace norvail::engine_detail
