#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace norvail {

// An export waiting for review in the export sheet. `id` identifies the sheet; a new draft gets
// a new one.
struct ExportDraft {
    std::string id;
    std::string opportunityID;
    std::int64_t acceptedRevision = 0;
    std::int64_t workingRevision = 0;
    std::string text;
    bool customerFacing = false;
    bool json = false;
    bool fictional = false;
    // Absent: the export sheet's default name.
    std::optional<std::string> fileName;

    friend bool operator==(const ExportDraft&, const ExportDraft&) = default;
};

} // namespace norvail
