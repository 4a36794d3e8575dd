#include "core/presentation/profile_measure.h"

#include "core/record/consultant_profile.h"
#include "core/text/text.h"

#include <string>

namespace norvail {

ProfileMeasure measureProfile(std::string_view text)
{
    const std::string clean = ConsultantProfile::cleaned(text);
    // The byte test first: past the byte limit no grapheme pass over the whole text is needed.
    const bool tooLong = utf8ByteCount(clean) > ConsultantProfile::maxBytes
        || graphemeCount(clean) > ConsultantProfile::maxCharacters;
    const std::string sent = ConsultantProfile::fitted(clean);
    return { graphemeCount(sent), utf8ByteCount(sent), tooLong };
}

} // namespace norvail
