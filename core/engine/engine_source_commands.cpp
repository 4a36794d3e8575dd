#include "core/engine/engine_commands_detail.h"

#include <stdexcept>

// TODO: placeholder until these commands are built; every one of them fails loudly.
namespace norvail::engine_detail {

[[noreturn]] static void notBuilt()
{
    throw std::logic_error("engine command not built yet");
}

Outcome apply(Context&, const commands::CaptureSource&)
{
    notBuilt();
}

Outcome apply(Context&, const commands::Source&)
{
    notBuilt();
}

Outcome apply(Context&, const commands::CorrectSource&)
{
    notBuilt();
}

Outcome apply(Context&, const commands::CorrectSourceAtRevision&)
{
    notBuilt();
}

Outcome apply(Context&, const commands::MarkEcho&)
{
    notBuilt();
}

}  // namespace norvail::engine_detail
