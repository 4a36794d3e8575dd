#include "core/evaluation/draft_score_json.h"

#include "core/json/json_coding.h"

#include <fmt/format.h>

#include <string_view>

namespace norvail {

namespace {
// Compact JSON members in the order they are added; the shared writer keeps object keys
// sorted, so each value is written alone and the object is joined here.
class OrderedObject {
public:
    template <typename T> void add(std::string_view key, const T& value)
    {
        m_text += fmt::format("{}{}:{}", m_text.empty() ? "" : ",", writeJSON(Json(key)),
            writeJSON(encodeJSON(value)));
    }
    template <typename T> void add(std::string_view key, const std::optional<T>& value)
    {
        if (value)
            add(key, *value);
    }
    [[nodiscard]] std::string text() const { return "{" + m_text + "}"; }

private:
    std::string m_text;
};
} // namespace

std::string DraftScoreFormat::encode(const DraftScore& score)
{
    OrderedObject out;
    out.add("scenario", score.scenario);
    out.add("items", score.items);
    out.add("dropped", score.dropped);
    out.add("missingPeople", score.missingPeople);
    out.add("outcomeOwner", score.outcomeOwner);
    out.add("successCriteria", score.successCriteria);
    out.add("nextStep", score.nextStep);
    out.add("nextStepAgreement", score.nextStepAgreement);
    out.add("mustNotClaimHits", score.mustNotClaimHits);
    out.add("namesNotInTranscript", score.namesNotInTranscript);
    out.add("agreementOverclaimed", score.agreementOverclaimed);
    out.add("drafted", score.drafted);
    return out.text();
}

} // namespace norvail
