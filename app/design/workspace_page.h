#pragma once

#include "app/design/symbol.h"
#include "app/values/workspace_page.h"

namespace norvail {

// The sidebar symbol of a page.
[[nodiscard]] Symbol symbol(WorkspacePage page) noexcept;

} // namespace norvail
