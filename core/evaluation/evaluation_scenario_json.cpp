/*
 * Builds each scenario struct from its JSON object, with one decoder per nested type. Decoding the
 * top-level scenario recurses through `field<T>` and `optionalField<T>` into the Turn, Expect,
 * ExpectedRecord, Person and Step decoders. Keys read with `field` are required. Keys read with
 * `optionalField` fill the `std::optional` members and leave them empty when absent. No limits are
 * checked here: `EvaluationScenarioFiles::check` applies them after the whole value is built.
 */
#include "core/evaluation/evaluation_scenario_json.h"

namespace norvail {

using Scenario = EvaluationScenario;

// Both lists and the flag are required, so an `expect` object must name each of them, even when a
// list is empty.
Scenario::Turn::Expect JSONCoder<Scenario::Turn::Expect>::decode(const Json& value)
{
    return {
        .coveredCheckpoints = field<std::vector<std::string>>(value, "coveredCheckpoints"),
        .disputed = field<std::vector<std::string>>(value, "disputed"),
        .listenIsBest = field<bool>(value, "listenIsBest"),
    };
}

// `expect` is required on every turn. `channel` accepts any string here, and `isConsultant`
// decides its meaning later.
Scenario::Turn JSONCoder<Scenario::Turn>::decode(const Json& value)
{
    return {
        .id = field<std::string>(value, "id"),
        .channel = field<std::string>(value, "channel"),
        .text = field<std::string>(value, "text"),
        .lullAfter = field<bool>(value, "lullAfter"),
        .expect = field<Scenario::Turn::Expect>(value, "expect"),
    };
}

Scenario::ExpectedRecord::Person JSONCoder<Scenario::ExpectedRecord::Person>::decode(
    const Json& value)
{
    return { .name = field<std::string>(value, "name"), .role = field<std::string>(value, "role") };
}

// `agreement` is decoded by the `Agreement` coder, so an unknown value throws there.
Scenario::ExpectedRecord::Step JSONCoder<Scenario::ExpectedRecord::Step>::decode(const Json& value)
{
    return { .purpose = field<std::string>(value, "purpose"),
        .agreement = field<Agreement>(value, "agreement") };
}

// `people` and `mustNotClaim` are required arrays, while the owner, the next step and the success
// criteria may be absent.
Scenario::ExpectedRecord JSONCoder<Scenario::ExpectedRecord>::decode(const Json& value)
{
    return {
        .people = field<std::vector<Scenario::ExpectedRecord::Person>>(value, "people"),
        .outcomeOwner = optionalField<std::string>(value, "outcomeOwner"),
        .nextStep = optionalField<Scenario::ExpectedRecord::Step>(value, "nextStep"),
        .successCriteria = optionalField<std::string>(value, "successCriteria"),
        .mustNotClaim = field<std::vector<std::string>>(value, "mustNotClaim"),
    };
}

// `language` accepts any string here, and only "es" selects Spanish later. An absent
// `speakersDeclared` stays empty, which `declaresSpeakers` reads as false.
Scenario JSONCoder<Scenario>::decode(const Json& value)
{
    return {
        .id = field<std::string>(value, "id"),
        .set = field<std::string>(value, "set"),
        .language = field<std::string>(value, "language"),
        .theme = field<std::string>(value, "theme"),
        .company = field<std::string>(value, "company"),
        .turns = field<std::vector<Scenario::Turn>>(value, "turns"),
        .expectedRecord = optionalField<Scenario::ExpectedRecord>(value, "expectedRecord"),
        .speakersDeclared = optionalField<bool>(value, "speakersDeclared"),
    };
}

} // namespace norvail
