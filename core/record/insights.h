#pragma once

#include "core/clock/clock.h"
#include "core/record/enumerations.h"
#include "core/record/source.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace norvail {

// A question a model suggests asking next, with the quotes that motivate it (may be none).
struct ModelQuestion {
    Checkpoint checkpoint = Checkpoint::workflow;
    std::string text;
    std::vector<SourceRef> refs;
    std::optional<std::string> why;

    // "model-" + checkpoint + "-" + FNV-1a hex of checkpoint | normalised text | sorted
    // citations. Letter case and runs of white space do not change the key; punctuation, the
    // quotes and their revisions do, the order of the citations does not.
    [[nodiscard]] std::string deduplicationKey() const;

    // Lower-cased, punctuation and white space trimmed at both ends, words joined by single
    // spaces: two question texts are the same question when these are equal.
    [[nodiscard]] static std::string comparableText(std::string_view text);

    friend bool operator==(const ModelQuestion&, const ModelQuestion&) = default;
};

// One way an AI system could help the lead, as the model sees it.
struct Recommendation {
    std::string id;
    std::string title;
    std::string approach;
    std::string humanReview;
    std::string valueHypothesis;
    std::string validation;
    std::vector<std::string> alternatives;
    std::vector<SourceRef> refs;

    friend bool operator==(const Recommendation&, const Recommendation&) = default;
};

// The model's next question and recommendations of one analysis, valid for one working
// revision. The capture-clock times serve latency measurement only.
struct InsightBundle {
    std::string opportunityID;
    std::string generation;
    std::int64_t workingRevision = 0;
    std::optional<ModelQuestion> question;
    std::vector<Recommendation> recommendations;
    Date createdAt = 0;
    std::optional<double> candidateReadyUptime;
    std::optional<double> inputEndUptime;
    std::optional<double> inputFinalizedUptime;

    // A bundle made now, without capture-clock times.
    [[nodiscard]] static InsightBundle make(std::string opportunityID, std::string generation,
        std::int64_t workingRevision, std::optional<ModelQuestion> question,
        std::vector<Recommendation> recommendations, const WallClock& clock);

    friend bool operator==(const InsightBundle&, const InsightBundle&) = default;
};

} // namespace norvail
