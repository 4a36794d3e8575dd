#include "core/engine/engine_commands_detail.h"

#include <stdexcept>

// TODO: placeholder until these commands are built; every one of them fails loudly.
namespace norvail::engine_detail {

[[noreturn]] static void notBuilt()
{
    throw std::logic_error("engine command not built yet");
}

Outcome apply(Context&, const commands::PrepareQuestions&)
{
    notBuilt();
}

Outcome apply(Context&, const commands::RecordDraft&)
{
    notBuilt();
}

Outcome apply(Context&, const commands::ApplyDraftItem&)
{
    notBuilt();
}

Outcome apply(Context&, const commands::DismissDraftItem&)
{
    notBuilt();
}

}  // namespace norvail::engine_detail
