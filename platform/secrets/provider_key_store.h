#pragma once

#include "core/provider/ai_provider.h"

#include <optional>
#include <string>
#include <string_view>

namespace norvail {

// Where the provider API keys are kept. Calls may block (an unlock prompt, D-Bus), so they run
// on a worker, never on the UI thread. Tests replace it.
class ProviderKeyStore {
public:
    virtual ~ProviderKeyStore() = default;

    // Whether the provider has a saved key; the key itself is not read. Throws when the store
    // cannot be reached.
    [[nodiscard]] virtual bool contains(AIProvider provider) = 0;

    // Stores `key` as the provider's key, replacing an earlier one; an empty `key` removes it,
    // and removing a missing key succeeds. Throws when the store cannot be reached or refuses.
    virtual void save(std::string_view key, AIProvider provider) = 0;

    // The provider's saved key, or nothing when none is saved or it cannot be unlocked. Throws
    // when the store cannot be reached.
    [[nodiscard]] virtual std::optional<std::string> read(AIProvider provider) = 0;
};

} // namespace norvail
