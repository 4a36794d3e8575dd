#pragma once

#include "core/clock/clock.h"
#include "core/record/enumerations.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace norvail {

// One revision of one text of an opportunity: a finalized transcript line, a note or an
// imported statement. A correction appends a new revision with the same id; the record never
// edits text in place.
struct Source {
    std::string id;
    std::string opportunityID;
    std::int64_t revision = 1;
    std::string text;
    Channel channel = Channel::note;
    bool finalized = false;
    Date createdAt = 0;
    std::optional<double> captureStartUptime;
    std::optional<double> captureEndUptime;
    std::optional<std::string> sessionID;
    std::optional<double> finalizedUptime;
    std::optional<Speaker> speaker;
    std::optional<bool> probableEcho;
    std::optional<SourceOrigin> origin;

    // Absent counts as false.
    [[nodiscard]] bool isProbableEcho() const noexcept { return probableEcho.value_or(false); }

    friend bool operator==(const Source&, const Source&) = default;
};

// Whether a new source's text is final, or may still change as a live transcript line does.
enum class SourceFinality { open, finalized };

// A new source with a fresh id (when `id` is empty) and the given creation date; the optional
// fields start absent.
[[nodiscard]] Source makeSource(std::string opportunityID, std::int64_t revision, std::string text,
    Channel channel, SourceFinality finality, Date createdAt, std::string id = {});

// Cites one revision of one source with a verbatim quote.
struct SourceRef {
    std::string id;
    std::int64_t revision = 0;
    std::string quote;

    friend bool operator==(const SourceRef&, const SourceRef&) = default;
    friend auto operator<=>(const SourceRef&, const SourceRef&) = default;
};

// "id@revision": names one revision of one source in keys and applied-input ids.
[[nodiscard]] std::string sourceRevisionKey(std::string_view id, std::int64_t revision);

} // namespace norvail

template <> struct std::hash<norvail::SourceRef> {
    std::size_t operator()(const norvail::SourceRef& ref) const noexcept;
};
