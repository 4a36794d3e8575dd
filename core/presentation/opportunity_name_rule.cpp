#include "core/presentation/opportunity_name_rule.h"

#include "core/engine/opportunity_name_limits.h"
#include "core/text/text.h"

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

} // namespace norvail
