/*
 * Compares display names with one process-wide ICU collator for the default locale, or the root
 * locale when the default cannot be built, with numeric collation turned on. When no collator
 * exists at all, or a single comparison reports an error, plain byte order decides instead.
 */
#include "core/text/collation.h"

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/stringpiece.h>

#include <memory>

using namespace norvail;

static std::unique_ptr<icu::Collator> makeCollator()
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Collator> collator(
        icu::Collator::createInstance(icu::Locale::getDefault(), status));
    if (U_FAILURE(status) || collator == nullptr) {
        status = U_ZERO_ERROR;
        collator.reset(icu::Collator::createInstance(icu::Locale::getRoot(), status));
        if (U_FAILURE(status))
            return nullptr;
    }
    // Numeric collation is what puts "Mic 2" before "Mic 10": the digit runs 2 and 10 compare as
    // numbers, not as the characters '2' and '1'.
    collator->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
    return collator;
}

std::weak_ordering norvail::localizedStandardCompare(std::string_view a, std::string_view b)
{
    // ICU collators are safe for concurrent comparisons once built.
    static const std::unique_ptr<icu::Collator> collator = makeCollator();
    if (collator == nullptr)
        return a <=> b;
    UErrorCode status = U_ZERO_ERROR;
    const UCollationResult result
        = collator->compareUTF8(icu::StringPiece(a.data(), static_cast<int32_t>(a.size())),
            icu::StringPiece(b.data(), static_cast<int32_t>(b.size())), status);
    if (U_FAILURE(status))
        return a <=> b;
    if (result == UCOL_LESS)
        return std::weak_ordering::less;
    if (result == UCOL_GREATER)
        return std::weak_ordering::greater;
    return std::weak_ordering::equivalent;
}
