#pragma once

#include "core/clock/clock.h"
#include "core/record/source.h"

#include <array>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace norvail {

// How firm a next step is; the record screen offers the cases in this order.
enum class Agreement { proposed, agreed, scheduled, completed, cancelled };
constexpr std::array<std::pair<Agreement, std::string_view>, 5> rawValueTable(Agreement)
{
    return { { { Agreement::proposed, "proposed" }, { Agreement::agreed, "agreed" },
        { Agreement::scheduled, "scheduled" }, { Agreement::completed, "completed" },
        { Agreement::cancelled, "cancelled" } } };
}

// A person on the lead's side.
struct Stakeholder {
    std::string id;
    std::string name;
    std::string role;
    std::string access;

    friend bool operator==(const Stakeholder&, const Stakeholder&) = default;
};

// A next step discussed or agreed on a call; `originalDate` keeps the wording used on the call.
struct NextStep {
    std::string id;
    std::string purpose;
    std::string owner;
    Agreement agreement = Agreement::proposed;
    std::string originalDate;
    std::string prerequisites;

    friend bool operator==(const NextStep&, const NextStep&) = default;
};

struct OpenQuestion {
    std::string id;
    std::string text;

    friend bool operator==(const OpenQuestion&, const OpenQuestion&) = default;
};

// A fresh entry: a new identifier and empty texts (a next step starts `proposed`).
[[nodiscard]] Stakeholder makeStakeholder(IdentifierSource& ids);
[[nodiscard]] NextStep makeNextStep(IdentifierSource& ids);

// The consultant-confirmed discovery record. The default value is the empty record: no people,
// no next steps, seven empty text fields and every optional absent. An empty text field means
// the entry is not known yet.
struct DiscoveryRecord {
    std::vector<Stakeholder> people;
    std::vector<NextStep> nextSteps;
    std::string useCase;
    std::string aiRole;
    std::string humanReview;
    std::string valueHypothesis;
    std::string assumptions;
    std::string solutionSurface;
    std::string operatingRequirements;
    // Citations of the record as a whole; the fallback of every entry without its own key.
    std::optional<std::vector<SourceRef>> sourceRefs;
    std::optional<std::string> disposition;
    std::optional<Date> reviewedAt;
    // Per-entry citations keyed by `RecordFieldKey`; a key with an empty list stands on the
    // consultant's own word.
    std::optional<std::map<std::string, std::vector<SourceRef>>> fieldRefs;
    std::optional<std::vector<OpenQuestion>> openQuestions;

    struct TextField {
        std::string_view key;
        std::string DiscoveryRecord::*field;
    };
    // The seven text fields with their `RecordFieldKey`s, in the order acceptance and evidence
    // lapse visit them: useCase, aiRole, humanReview, valueHypothesis, assumptions,
    // solutionSurface, operatingRequirements.
    [[nodiscard]] static const std::array<TextField, 7>& textFields() noexcept;

    friend bool operator==(const DiscoveryRecord&, const DiscoveryRecord&) = default;
};

} // namespace norvail
