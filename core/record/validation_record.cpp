/*
 * Answers whether a validation record is agreed or reviewed by checking its text fields for
 * blanks. It also publishes a static table that pairs each text field's key with its member
 * pointer. agreed covers the six test fields, and reviewed first requires agreed and then the six
 * outcome fields, so a reviewed record is always agreed.
 */
#include "core/record/validation_record.h"

#include "core/record/record_field_key.h"
#include "core/text/text.h"

namespace norvail {

bool ValidationRecord::agreed() const
{
    // Pointers let the loop read each string without copying it. The first blank field ends the
    // check.
    for (const std::string* field :
        { &scope, &permittedInputs, &owner, &reviewer, &successCriteria, &agreedActivity }) {
        if (isBlank(*field))
            return false;
    }
    return true;
}

bool ValidationRecord::reviewed() const
{
    // Checked first, so a record with a blank test field is never reviewed even when all six
    // outcome fields are filled.
    if (!agreed())
        return false;
    for (const std::string* field : { &findings, &limitations, &deliveryScope, &commercialBasis,
             &responsibilities, &approvalPath }) {
        if (isBlank(*field))
            return false;
    }
    return true;
}

const std::array<ValidationRecord::TextField, 12>& ValidationRecord::textFields() noexcept
{
    // The table is a function-local static, so the returned reference stays valid after every
    // call. Adding a text field means changing the count 12 here and in the declaration.
    static constexpr std::array<TextField, 12> fields = { {
        { RecordFieldKey::scope, &ValidationRecord::scope },
        { RecordFieldKey::permittedInputs, &ValidationRecord::permittedInputs },
        { RecordFieldKey::owner, &ValidationRecord::owner },
        { RecordFieldKey::reviewer, &ValidationRecord::reviewer },
        { RecordFieldKey::successCriteria, &ValidationRecord::successCriteria },
        { RecordFieldKey::agreedActivity, &ValidationRecord::agreedActivity },
        { RecordFieldKey::findings, &ValidationRecord::findings },
        { RecordFieldKey::limitations, &ValidationRecord::limitations },
        { RecordFieldKey::deliveryScope, &ValidationRecord::deliveryScope },
        { RecordFieldKey::commercialBasis, &ValidationRecord::commercialBasis },
        { RecordFieldKey::responsibilities, &ValidationRecord::responsibilities },
        { RecordFieldKey::approvalPath, &ValidationRecord::approvalPath },
    } };
    return fields;
}

} // namespace norvail
