#pragma once

#include "core/clock/clock.h"
#include "core/consent/consent_vocabulary.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace norvail {

// One entry of the append-only decision log.
struct ConsentRecord {
    std::string id; // non-empty and unique within the book
    std::string personID;
    ConsentDecision decision = ConsentDecision::agreed;
    ConsentChannel channel = ConsentChannel::email;
    std::int64_t noticeVersion = 1;
    std::vector<ConsentSignal> signals; // at least one, each covered by that notice version
    Date recordedAt = 0;
    std::optional<std::string> opportunityID; // at most 200 characters
    std::optional<std::string> callID; // at most 200 characters
    std::string note; // at most 200 characters, may be empty
    std::optional<std::string> personName; // the person's name when the record was made

    friend bool operator==(const ConsentRecord&, const ConsentRecord&) = default;
};

} // namespace norvail
