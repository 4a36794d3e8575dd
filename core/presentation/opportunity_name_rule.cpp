/*
 * Checks typed company and title text against the stored-name limits and builds the length notes
 * shown under each field. Every count is taken in graphemes on the normalised text, so what is
 * checked matches what would be stored.
 */
#include "core/presentation/opportunity_name_rule.h"

#include "core/engine/opportunity_name_limits.h"
#include "core/text/text.h"

#include <fmt/format.h>

namespace norvail {

bool nameIsAcceptable(std::string_view company, std::string_view title)
{
    // Typed text is normalised when stored, so it is counted the way it will be stored.
    const std::string storedCompany = normalizedText(company);
    const std::string storedTitle = normalizedText(title);
    return !isBlank(storedCompany) && !isBlank(storedTitle)
        && graphemeCount(storedCompany) <= maxCompanyCharacters
        && graphemeCount(storedTitle) <= maxTitleCharacters;
}

std::optional<std::string> nameLengthNote(
    std::string_view field, std::string_view text, std::size_t limit)
{
    const std::size_t count = graphemeCount(normalizedText(text));
    // This is the integer form of count < 0.9 × limit. With limit 200, 179 stays silent (1790 <
    // 1800) and 180 shows a note (1800 ≥ 1800).
    if (count * 10 < limit * 9)
        return std::nullopt;
    // At exactly the limit the note has no suffix; only a count above it asks to shorten.
    return fmt::format("{}: {} of {} characters.{}", field, count, limit,
        count > limit ? " Shorten it to save." : "");
}

std::optional<std::string> companyLengthNote(std::string_view company)
{
    return nameLengthNote("Company", company, maxCompanyCharacters);
}

std::optional<std::string> titleLengthNote(std::string_view title)
{
    return nameLengthNote("Title", title, maxTitleCharacters);
}

std::string nameLengthNotes(std::string_view company, std::string_view title)
{
    std::string notes;
    for (const std::optional<std::string>& note :
        { companyLengthNote(company), titleLengthNote(title) }) {
        if (!note)
            continue;
        // A newline goes between the notes only when both are present.
        if (!notes.empty())
            notes += '\n';
        notes += *note;
    }
    return notes;
}

} // namespace norvail
