#pragma once

#include "core/clock/clock.h"
#include "core/record/discovery_record.h"
#include "core/record/source.h"

#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace norvail {

// The record field a draft item targets; `allCases` keeps this order.
enum class DraftField {
    person,
    nextStep,
    useCase,
    aiRole,
    humanReview,
    valueHypothesis,
    successCriteria,
    scope,
    outcomeOwner,
    reviewer,
    openQuestion
};
constexpr std::array<std::pair<DraftField, std::string_view>, 11> rawValueTable(DraftField)
{
    return { { { DraftField::person, "person" }, { DraftField::nextStep, "nextStep" },
        { DraftField::useCase, "useCase" }, { DraftField::aiRole, "aiRole" },
        { DraftField::humanReview, "humanReview" },
        { DraftField::valueHypothesis, "valueHypothesis" },
        { DraftField::successCriteria, "successCriteria" }, { DraftField::scope, "scope" },
        { DraftField::outcomeOwner, "outcomeOwner" }, { DraftField::reviewer, "reviewer" },
        { DraftField::openQuestion, "openQuestion" } } };
}

// A draft holds at most one item of such a field.
[[nodiscard]] bool isSingle(DraftField field) noexcept;
// An item of such a field must cite a line from the lead's side.
[[nodiscard]] bool needsLeadSide(DraftField field) noexcept;
// The item states something about the lead: every field but nextStep and openQuestion.
[[nodiscard]] bool isLeadClaim(DraftField field) noexcept;
// The `RecordFieldKey` of the record field the item fills ("owner" for outcomeOwner); nothing
// for person, nextStep and openQuestion, whose items add list entries instead.
[[nodiscard]] std::optional<std::string_view> recordKey(DraftField field) noexcept;

enum class DraftItemStatus { pending, approved, dismissed };
constexpr std::array<std::pair<DraftItemStatus, std::string_view>, 3> rawValueTable(DraftItemStatus)
{
    return { { { DraftItemStatus::pending, "pending" }, { DraftItemStatus::approved, "approved" },
        { DraftItemStatus::dismissed, "dismissed" } } };
}

struct DraftPerson {
    std::string name;
    std::string role;

    friend bool operator==(const DraftPerson&, const DraftPerson&) = default;
};

// `owner` and `originalDate` are empty when not said; drafts use only proposed, agreed and
// scheduled.
struct DraftNextStep {
    std::string purpose;
    std::string owner;
    Agreement agreement = Agreement::proposed;
    std::string originalDate;

    friend bool operator==(const DraftNextStep&, const DraftNextStep&) = default;
};

// One drafted entry awaiting the consultant's decision.
struct DraftItem {
    std::string id;
    DraftField field = DraftField::openQuestion;
    std::string text;
    std::vector<SourceRef> refs;
    std::optional<DraftPerson> person;
    std::optional<DraftNextStep> nextStep;
    // The field an open question had before the checks turned it into one.
    std::optional<DraftField> convertedFrom;
    // True on a next step whose agreement was lowered to proposed.
    std::optional<bool> downgraded;
    DraftItemStatus status = DraftItemStatus::pending;

    friend bool operator==(const DraftItem&, const DraftItem&) = default;
};

// A draft of record entries for one call. `sourceKeys` holds one "id@revision" per source
// revision the request carried, each once, in request order.
struct RecordDraft {
    static constexpr int maxPeople = 6;
    static constexpr int maxNextSteps = 4;
    static constexpr int maxOpenQuestions = 5;
    static constexpr int maxTextLength = 400;
    static constexpr int maxRefs = 3;
    static constexpr int maxItems = 23;

    std::string id;
    std::string opportunityID;
    std::string sessionID;
    std::vector<std::string> sourceKeys;
    Date createdAt = 0;
    std::vector<DraftItem> items;
    std::int64_t droppedCount = 0;

    // True when the items respect the draft limits, counting each item by its current field:
    // at most 23 items, 6 people, 4 next steps, 5 open questions and one of each single field.
    [[nodiscard]] static bool withinLimits(const std::vector<DraftItem>& items);

    friend bool operator==(const RecordDraft&, const RecordDraft&) = default;
};

// The 22 lower-case honorifics the name checks ignore.
[[nodiscard]] const std::set<std::string, std::less<>>& nameHonorifics();

} // namespace norvail
