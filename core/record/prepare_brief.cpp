/*
 * Implements the brief's helpers: recasting an opening question as a model question, hashing texts
 * into the digests that pin a brief to its inputs, and checking the brief's own limits.
 */
#include "core/record/prepare_brief.h"

#include "core/record/consultant_profile.h"

#include "core/text/digest.h"
#include "core/text/text.h"

#include <set>

namespace norvail {

ModelQuestion OpeningQuestion::question() const
{
    return ModelQuestion { checkpoint, text, refs, learns };
}

std::string PrepareBrief::digest(std::string_view text)
{
    return fnv1a64Hex(text);
}

std::optional<std::string> PrepareBrief::profileDigestOf(const std::optional<std::string>& profile)
{
    if (!profile)
        return std::nullopt;
    // Cleaning runs before hashing, so two profiles that clean to the same text get the same
    // digest.
    const std::string cleaned = ConsultantProfile::sanitized(*profile);
    // A profile that cleaning empties yields no digest, the same as no profile at all.
    if (cleaned.empty())
        return std::nullopt;
    return digest(cleaned);
}

bool PrepareBrief::isWellFormed() const
{
    if (questions.size() > static_cast<std::size_t>(maxQuestions))
        return false;
    // Views into each question's own id, so nothing is copied; the questions are not touched while
    // the set lives.
    std::set<std::string_view> ids;
    for (const OpeningQuestion& question : questions) {
        // insert reports false for a repeat, so ids "a", "b", "a" fail at the third question.
        if (!ids.insert(question.id).second)
            return false;
    }
    if (watchFor.size() > static_cast<std::size_t>(maxWatchFor))
        return false;
    for (const std::string& caution : watchFor) {
        if (isBlank(caution)
            || graphemeCount(caution) > static_cast<std::size_t>(maxWatchForLength))
            return false;
    }
    // Only the fit text's length is bounded, so an empty fit text passes.
    return graphemeCount(likelyFit.text) <= static_cast<std::size_t>(maxFitLength);
}

} // namespace norvail
