#include "core/record/consultant_profile.h"

#include "core/text/text.h"

#include <algorithm>
#include <vector>

namespace norvail::ConsultantProfile {

namespace {

// Carriage returns become line feeds (a CR LF pair one line feed) and every other control
// character except the tab disappears.
std::string withoutControls(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    std::size_t offset = 0;
    while (offset < text.size()) {
        const char32_t scalar = nextCodePoint(text, offset);
        if (scalar == U'\r') {
            if (offset < text.size() && text[offset] == '\n')
                ++offset;
            out.push_back('\n');
        } else if (scalar == U'\t' || scalar == U'\n' || !isControl(scalar)) {
            appendCodePoint(out, scalar);
        }
    }
    return out;
}

// The longest run of whole leading characters that fits in `limit` bytes.
std::string byteFitted(std::string text, std::size_t limit)
{
    if (text.size() <= limit)
        return text;
    const std::vector<std::size_t> bounds = graphemeBoundaries(text);
    const auto past = std::upper_bound(bounds.begin(), bounds.end(), limit);
    text.resize(past == bounds.begin() ? 0 : *(past - 1));
    return text;
}

} // namespace

std::string cleaned(std::string_view text)
{
    // Controls go first: one between a letter and its combining mark would otherwise keep the
    // pair apart through normalisation and leave the text decomposed.
    return trimmed(normalizedText(withoutControls(text)));
}

std::string fitted(std::string_view cleanedText)
{
    return trimmed(byteFitted(graphemePrefix(cleanedText, maxCharacters), maxBytes));
}

std::string sanitized(std::string_view text)
{
    return fitted(cleaned(text));
}

} // namespace norvail::ConsultantProfile
