#pragma once

#include "core/clock/clock.h"
#include "core/record/call_plan.h"
#include "core/record/enumerations.h"
#include "core/record/insights.h"
#include "core/record/source.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace norvail {

// A question to open the call with; its refs cite preparation sources for every premise the
// question takes from them (may be none).
struct OpeningQuestion {
    std::string id;
    Checkpoint checkpoint = Checkpoint::workflow;
    std::string text;
    std::string learns;
    std::vector<SourceRef> refs;

    // The same checkpoint, text and refs, with `why` set to `learns`.
    [[nodiscard]] ModelQuestion question() const;

    friend bool operator==(const OpeningQuestion&, const OpeningQuestion&) = default;
};

// The fit between the lead's needs and the consultant's expertise profile.
struct LikelyFit {
    FitVerdict verdict = FitVerdict::unknown;
    std::string text;

    // Verdict unknown, empty text.
    [[nodiscard]] static LikelyFit unknown() { return LikelyFit {}; }

    friend bool operator==(const LikelyFit&, const LikelyFit&) = default;
};

// The stored result of a preparation: opening questions, likely fit and things to watch for,
// pinned to its inputs by the source keys and the two digests.
struct PrepareBrief {
    static constexpr int maxQuestions = 5;
    static constexpr int maxQuestionLength = 300;
    static constexpr int maxLearnsLength = 200;
    static constexpr int maxWatchFor = 3;
    static constexpr int maxWatchForLength = 200;
    static constexpr int maxFitLength = 300;
    static constexpr int maxRefs = 3;

    std::string id;
    std::string opportunityID;
    std::vector<std::string> sourceKeys;
    Date createdAt = 0;
    std::vector<OpeningQuestion> questions;
    LikelyFit likelyFit;
    std::vector<std::string> watchFor;
    std::int64_t droppedCount = 0;
    // `digest` of the name text (company, line feed, title).
    std::string nameDigest;
    // Absent when no expertise profile was sent.
    std::optional<std::string> profileDigest;

    // FNV-1a 64-bit of the text's UTF-8 bytes, lower-case hexadecimal without leading zeros
    // (1 to 16 digits); digests are compared as exact texts.
    [[nodiscard]] static std::string digest(std::string_view text);

    // The `profileDigest` of a brief made for this profile: `digest` of the cleaned profile
    // (`ConsultantProfile::sanitized`); absent without a profile or when cleaning leaves nothing.
    [[nodiscard]] static std::optional<std::string> profileDigestOf(
        const std::optional<std::string>& profile);

    // The brief keeps its own limits: at most 5 questions with pairwise different ids, at most 3
    // watch-for texts each non-blank and at most 200 characters, a fit text of at most 300
    // characters. Question texts and refs are not looked at.
    [[nodiscard]] bool isWellFormed() const;

    friend bool operator==(const PrepareBrief&, const PrepareBrief&) = default;
};

} // namespace norvail
