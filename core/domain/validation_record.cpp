/*
 * Judges a validation record in two steps: it is agreed once its six agreement fields are
 * non-blank, and reviewed only when it is also agreed and its six review fields are non-blank.
 */
#include "core/domain/validation_record.h"

#include "core/text/text.h"

namespace norvail {

bool ValidationRecord::agreed() const
{
    for (const std::string* field : {&scope, &permittedInputs, &owner, &reviewer, &successCriteria, &agreedActivity}) {
        if (isBlank(*field))
            return false;
    }
    return true;
}

bool ValidationRecord::reviewed() const
{
    if (!agreed())
        return false;
    for (const std::string* field :
        {&findings, &limitations, &deliveryScope, &commercialBasis, &responsibilities, &approvalPath}) {
        if (isBlank(*field))
            return false;
    }
    return true;
}

}  // namespace norvail
