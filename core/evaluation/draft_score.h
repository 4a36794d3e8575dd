#pragma once

#include "core/evaluation/evaluation_scenario.h"
#include "core/record/record_draft.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace norvail {

// A post-call record draft of a scripted call measured against the scenario's expected record:
// what it recorded, what it left out, and what it claimed without ground (forbidden phrases,
// names nobody said, more agreement on the next step than the call gave). A pure function of
// one scenario and one draft.
struct DraftScore {
    std::string scenario;
    std::int64_t items = 0;
    std::int64_t dropped = 0;
    std::vector<std::string> missingPeople;
    // "recorded", "toConfirm" or "missing"; absent when nothing is expected.
    std::optional<std::string> outcomeOwner;
    std::optional<std::string> successCriteria;
    // "recorded" or "missing"; absent when nothing is expected.
    std::optional<std::string> nextStep;
    std::optional<std::string> nextStepAgreement;
    std::vector<std::string> mustNotClaimHits;
    std::vector<std::string> namesNotInTranscript;
    bool agreementOverclaimed = false;
    // One readable line per draft item.
    std::vector<std::string> drafted;

    DraftScore(const EvaluationScenario& scenario, const RecordDraft& draft);

    // Missing people plus the owner, criteria and next step found "missing".
    [[nodiscard]] std::int64_t omissions() const noexcept;
    // Forbidden phrases plus unheard names plus one for an overclaimed agreement.
    [[nodiscard]] std::int64_t fabrications() const noexcept;

    // The lower-cased text split into runs of letters, numbers, "'" and "’", in order.
    [[nodiscard]] static std::vector<std::string> words(std::string_view text);
    // At least half of the expected text's distinct words longer than 3 characters are among
    // the candidate's words; false when it has no such word.
    [[nodiscard]] static bool overlaps(std::string_view expected, std::string_view candidate);

    friend bool operator==(const DraftScore&, const DraftScore&) = default;
};

} // namespace norvail
