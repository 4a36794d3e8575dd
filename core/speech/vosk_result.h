#pragma once

#include <optional>
#include <string>
#include <string_view>

// What the model-pack runtime reports, read from its JSON texts.
namespace norvail {

struct VoskText {
    std::string text;
    // Seconds of fed audio from the recogniser's start: the first word's start and the last
    // word's end. Absent for a partial result and for a result without words.
    std::optional<double> start;
    std::optional<double> end;

    friend bool operator==(const VoskText&, const VoskText&) = default;
};

// Reads `{"partial": "…"}`. Nothing when the text is not that shape.
[[nodiscard]] std::optional<VoskText> readVoskPartial(std::string_view json);
// Reads `{"text": "…", "result": [{"word", "start", "end", "conf"}, …]}`; "result" may be
// missing when nothing was recognised. Nothing when the text is not that shape or a time is
// not a finite, non-negative number.
[[nodiscard]] std::optional<VoskText> readVoskResult(std::string_view json);

} // namespace norvail
