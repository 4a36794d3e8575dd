/*
 * Builds fresh discovery entries and the fixed table of the record's seven text fields. Each make
 * function takes one identifier from `ids` per call and leaves every other member at its default.
 */
#include "core/record/discovery_record.h"

#include "core/record/record_field_key.h"

namespace norvail {

Stakeholder makeStakeholder(IdentifierSource& ids)
{
    Stakeholder stakeholder;
    stakeholder.id = ids.next();
    return stakeholder;
}

NextStep makeNextStep(IdentifierSource& ids)
{
    NextStep step;
    step.id = ids.next();
    return step;
}

// The table is a function-local static constexpr array, so the returned reference stays valid for
// the whole program. Its entry order is the order in which callers visit the fields, so reordering
// entries changes that visiting order.
const std::array<DiscoveryRecord::TextField, 7>& DiscoveryRecord::textFields() noexcept
{
    static constexpr std::array<TextField, 7> fields = { {
        { RecordFieldKey::useCase, &DiscoveryRecord::useCase },
        { RecordFieldKey::aiRole, &DiscoveryRecord::aiRole },
        { RecordFieldKey::humanReview, &DiscoveryRecord::humanReview },
        { RecordFieldKey::valueHypothesis, &DiscoveryRecord::valueHypothesis },
        { RecordFieldKey::assumptions, &DiscoveryRecord::assumptions },
        { RecordFieldKey::solutionSurface, &DiscoveryRecord::solutionSurface },
        { RecordFieldKey::operatingRequirements, &DiscoveryRecord::operatingRequirements },
    } };
    return fields;
}

} // namespace norvail
