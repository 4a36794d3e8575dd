#pragma once

#include "core/record/enumerations.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace norvail {

// A lead brief read for import, shown for review and then carried by the import command.
struct BriefPreview {
    // The front matter's brief_id, or "note-" and the text's digest.
    std::string id;
    std::int64_t revision = 1;
    // The whole text as read, CR LF replaced by LF.
    std::string original;
    std::map<std::string, std::string> profile;
    std::map<Checkpoint, std::string> statements;
    std::vector<std::string> warnings;
    std::optional<std::string> opportunityID;

    // "brief-" + id + "-" + revision: the source id of the imported text.
    [[nodiscard]] std::string sourceID() const;

    friend bool operator==(const BriefPreview&, const BriefPreview&) = default;
};

} // namespace norvail
