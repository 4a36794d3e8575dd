#include "core/presentation/profile_measure.h"

#include "core/record/consultant_profile.h"
#include "core/text/text.h"

#include <string>

namespace norvail {

namespace {

// How much of a long text is cleaned before the rest is known not to matter: well past the byte
// limit, since cleaning only removes or composes characters.
constexpr std::size_t lookahead = 4 * ConsultantProfile::maxBytes;

ProfileMeasure measured(const std::string& clean)
{
    // The byte test first: past the byte limit no grapheme pass over the whole text is needed.
    const bool tooLong = utf8ByteCount(clean) > ConsultantProfile::maxBytes
        || graphemeCount(clean) > ConsultantProfile::maxCharacters;
    const std::string sent = ConsultantProfile::fitted(clean);
    return { graphemeCount(sent), utf8ByteCount(sent), tooLong };
}

} // namespace

ProfileMeasure measureProfile(std::string_view text)
{
    // A long text is cut after a line feed past the look-ahead: nothing composes across a line
    // feed, so the cleaned head is the start of the cleaned whole. When the head alone is over
    // the byte limit, the part that is sent lies inside it and the whole is too long.
    if (text.size() > lookahead) {
        const std::size_t feed = text.find('\n', lookahead);
        if (feed != std::string_view::npos) {
            const std::string head = ConsultantProfile::cleaned(text.substr(0, feed + 1));
            if (utf8ByteCount(head) > ConsultantProfile::maxBytes)
                return measured(head);
        }
    }
    return measured(ConsultantProfile::cleaned(text));
}

} // namespace norvail
