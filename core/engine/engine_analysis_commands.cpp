#include "core/engine/engine_commands_detail.h"

#include <stdexcept>

// TODO: placeholder until these commands are built; every one of them fails loudly.
namespace norvail::engine_detail {

[[noreturn]] static void notBuilt()
{
    throw std::logic_error("engine command not built yet");
}

Outcome apply(Context&, const commands::Analysis&)
{
    notBuilt();
}

Outcome apply(Context&, const commands::QuickPick&)
{
    notBuilt();
}

}  // namespace norvail::engine_detail
