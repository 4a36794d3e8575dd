#pragma once

#include "core/record/opportunity_state.h"

#include <optional>

namespace norvail {

// Where one opportunity's record is kept. Calls block until done, so they are made from a
// worker (the store's, or a job of the application's), never from the UI thread. Failures are
// the implementation's own errors, passed to the caller unchanged.
class OpportunityRepository {
public:
    virtual ~OpportunityRepository() = default;

    // The stored record of the repository's opportunity, or nothing when none is stored.
    [[nodiscard]] virtual std::optional<OpportunityState> load() = 0;

    // Stores `state` as its opportunity's current record, replacing any earlier one; when it
    // throws, the stored record is what it was before the call.
    virtual void save(const OpportunityState& state) = 0;
};

} // namespace norvail
