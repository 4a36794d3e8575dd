#pragma once

#include <string>
#include <string_view>

// The keys under which the discovery and validation records keep per-entry citations
// (`fieldRefs`); record drafts name their target entries with the same keys.
namespace norvail::RecordFieldKey {

inline constexpr std::string_view useCase = "useCase";
inline constexpr std::string_view aiRole = "aiRole";
inline constexpr std::string_view humanReview = "humanReview";
inline constexpr std::string_view valueHypothesis = "valueHypothesis";
inline constexpr std::string_view assumptions = "assumptions";
inline constexpr std::string_view solutionSurface = "solutionSurface";
inline constexpr std::string_view operatingRequirements = "operatingRequirements";
inline constexpr std::string_view scope = "scope";
inline constexpr std::string_view permittedInputs = "permittedInputs";
inline constexpr std::string_view owner = "owner";
inline constexpr std::string_view reviewer = "reviewer";
inline constexpr std::string_view successCriteria = "successCriteria";
inline constexpr std::string_view agreedActivity = "agreedActivity";
inline constexpr std::string_view findings = "findings";
inline constexpr std::string_view limitations = "limitations";
inline constexpr std::string_view deliveryScope = "deliveryScope";
inline constexpr std::string_view commercialBasis = "commercialBasis";
inline constexpr std::string_view responsibilities = "responsibilities";
inline constexpr std::string_view approvalPath = "approvalPath";

// "people." + id, "nextSteps." + id, "openQuestions." + id: the keys of list entries.
[[nodiscard]] inline std::string person(std::string_view id)
{
    return std::string("people.").append(id);
}
[[nodiscard]] inline std::string nextStep(std::string_view id)
{
    return std::string("nextSteps.").append(id);
}
[[nodiscard]] inline std::string openQuestion(std::string_view id)
{
    return std::string("openQuestions.").append(id);
}

} // namespace norvail::RecordFieldKey
