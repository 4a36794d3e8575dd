#pragma once

#include "core/record/claim.h"
#include "core/record/enumerations.h"
#include "core/record/insights.h"
#include "core/record/opportunity_state.h"
#include "core/record/source.h"
#include "core/review/latest_sources.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The rules of the After the call page that need no widget: which proposals may be confirmed
// together, how a citation and a classification read, and the export sheet's names and checks.
namespace norvail {

// The proposals of `queue` (in its order) that rest only on the lead's own uncorrected lines:
// no contest, at least one citation, and every citation names revision 1 of a line whose newest
// revision in `latest` is 1, spoken by the lead's side and not a probable echo. Of proposals
// whose replacement chains overlap only the first is kept.
[[nodiscard]] std::vector<Proposal> proposalsFromTheLead(const OpportunityState& state,
    const std::vector<Proposal>& queue, const std::vector<Source>& latest);
// The same over the state's index of latest lines, which the page already holds.
[[nodiscard]] std::vector<Proposal> proposalsFromTheLead(const OpportunityState& state,
    const std::vector<Proposal>& queue, const LatestSourceIndex& latest);

// The line with `id` among the latest sources; null when there is none.
[[nodiscard]] const Source* latestSource(const std::vector<Source>& latest, std::string_view id);

// Whether any line is labelled as the lead's.
[[nodiscard]] bool hasDeclaredLeadLines(const std::vector<Source>& latest);

// Where a citation comes from: the line's label ("Source" when the line is gone), the trimmed
// quote in curly quotes when there is one, and the cited revision when the line was corrected
// since: "Them · “we lose hours” · earlier revision 1".
[[nodiscard]] std::string citationOrigin(const std::vector<Source>& latest, const SourceRef& ref);
// The same with the cited line already found (null when it is gone).
[[nodiscard]] std::string citationOrigin(const Source* line, const SourceRef& ref);

// "Source S1 · revision 1".
[[nodiscard]] std::string citationHelp(const SourceRef& ref);

// One entry of a proposal's classification menu.
struct ClassificationChoice {
    std::string title;
    Attribution attribution = Attribution::unknown;
    bool sufficient = false;

    friend bool operator==(const ClassificationChoice&, const ClassificationChoice&) = default;
};

// The five classifications a proposal about `checkpoint` can be given, in menu order.
[[nodiscard]] std::vector<ClassificationChoice> classificationChoices(Checkpoint checkpoint);

// The menu's label for a claim: "Said by the lead · counts toward Problem" or
// "Your assumption · needs validation".
[[nodiscard]] std::string classificationLabel(const Claim& claim);

// The first claim about the lead's pain, in list order.
[[nodiscard]] const Claim* firstPainClaim(const std::vector<Claim>& claims);

// One supporting-source line of a recommendation: "“quote” · S1 revision 2".
[[nodiscard]] std::string supportingSourceLine(const SourceRef& ref);

// The recommendation card's detail lines.
[[nodiscard]] std::string alternativesLine(const std::vector<std::string>& alternatives);

// What a recommendation update would send.
[[nodiscard]] std::string recommendationScopeLine(bool hasProfile);

// The discovery record a reviewed recommendation writes: the stored record (or a new one) with
// the five reviewed texts, each of them citing the recommendation's quotes, the citations of
// every other field as stored, and `reviewedAt`.
struct RecommendationReview {
    std::string approach;
    std::string humanReview;
    std::string valueHypothesis;
    std::string validation;
};
[[nodiscard]] DiscoveryRecord reviewedDiscoveryRecord(const std::optional<DiscoveryRecord>& stored,
    const Recommendation& recommendation, const RecommendationReview& review, Date now);

// The export sheet's heading: "Review the customer recap.", "Review your export." or, for an
// export with its own file name, "Review the call notes.".
[[nodiscard]] std::string_view exportHeading(bool customerFacing, bool hasFileName);

// The name proposed for an export without its own: "Norvail-", "FICTIONAL-" for the demo,
// "customer-recap" or "brief", then ".json" or ".md".
[[nodiscard]] std::string defaultExportName(bool fictional, bool customerFacing, bool json);

// Why an edited JSON export may not be saved: nothing when it parses to an object or an array,
// else the reader's message (which names a position or path, never the text).
[[nodiscard]] std::optional<std::string> jsonExportRefusal(std::string_view text);

} // namespace norvail
