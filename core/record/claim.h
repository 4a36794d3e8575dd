#pragma once

#include "core/record/enumerations.h"
#include "core/record/source.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace norvail {

// One statement of the record about one checkpoint, with the quotes it rests on. The value
// checks nothing: text limits and grounding belong to the engine.
struct Claim {
    std::string id;
    std::int64_t revision = 1;
    Checkpoint checkpoint = Checkpoint::workflow;
    std::string text;
    std::vector<SourceRef> refs;
    Attribution attribution = Attribution::unknown;
    bool sufficient = false;

    friend bool operator==(const Claim&, const Claim&) = default;
};

// A claim with a fresh random id when `id` is empty.
[[nodiscard]] Claim makeClaim(std::int64_t revision, Checkpoint checkpoint, std::string text,
    std::vector<SourceRef> refs, Attribution attribution, bool sufficient, std::string id = {});

// A suggested change to the record, waiting for the consultant's review. It remembers the
// generation and both revisions of the record it was made against, so a stale one can be refused.
struct Proposal {
    std::string id;
    std::int64_t revision = 1;
    std::string opportunityID;
    std::string generation;
    std::int64_t baseAcceptedRevision = 0;
    std::int64_t baseWorkingRevision = 0;
    ProposalOperation operation = ProposalOperation::add;
    Claim claim;
    // The accepted claim a replace, contest or withdraw aims at; absent for add.
    std::optional<std::string> targetClaimID {};

    friend bool operator==(const Proposal&, const Proposal&) = default;
};

// Proposals the consultant accepts together in one step; order matters for equality.
struct ReviewGroup {
    std::vector<Proposal> proposals;

    friend bool operator==(const ReviewGroup&, const ReviewGroup&) = default;
};

} // namespace norvail
