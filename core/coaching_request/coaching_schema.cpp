#include "core/coaching_request/coaching_schema.h"

#include "core/coaching_request/plan_request.h"
#include "core/domain/claim.h"
#include "core/domain/enumerations.h"

#include <cassert>
#include <utility>

namespace norvail {

static Json text()
{
    return { { "type", "STRING" } };
}

static Json arrayOf(Json items, int maxItems)
{
    return { { "type", "ARRAY" }, { "items", std::move(items) }, { "maxItems", maxItems } };
}

template <typename E> static Json rawValues()
{
    Json values = Json::array();
    for (const E value : allCases<E>())
        values.push_back(std::string(rawValue(value)));
    return values;
}

Json CoachRequest::refsSchema()
{
    const Json ref = {
        { "type", "OBJECT" },
        { "properties",
            { { "id", text() }, { "revision", { { "type", "INTEGER" } } }, { "quote", text() } } },
        { "required", { "id", "revision", "quote" } },
    };
    return arrayOf(ref, 4);
}

Json CoachRequest::checkpointSchema()
{
    return { { "type", "STRING" }, { "enum", rawValues<Checkpoint>() } };
}

static Json observationSchema()
{
    return {
        { "type", "OBJECT" },
        { "properties",
            { { "checkpoint", CoachRequest::checkpointSchema() }, { "sourceID", text() },
                { "sourceRevision", { { "type", "INTEGER" } } }, { "quote", text() },
                { "operation",
                    { { "type", "STRING" }, { "enum", rawValues<ProposalOperation>() } } },
                { "targetClaimID", { { "type", "STRING" }, { "nullable", true } } } } },
        { "required", { "checkpoint", "sourceID", "sourceRevision", "quote" } },
    };
}

static Json recommendationSchema()
{
    return {
        { "type", "OBJECT" },
        { "properties",
            { { "title", text() }, { "approach", text() }, { "humanReview", text() },
                { "valueHypothesis", text() }, { "validation", text() },
                { "alternatives", arrayOf(text(), 3) }, { "refs", CoachRequest::refsSchema() } } },
        { "required",
            { "title", "approach", "humanReview", "valueHypothesis", "validation", "alternatives",
                "refs" } },
    };
}

static Json questionSchema()
{
    return {
        { "type", "OBJECT" },
        { "nullable", true },
        { "properties",
            { { "checkpoint", CoachRequest::checkpointSchema() }, { "text", text() },
                { "why", text() }, { "refs", CoachRequest::refsSchema() } } },
        { "required", { "checkpoint", "text", "why", "refs" } },
    };
}

static Json answeredSchema()
{
    return {
        { "type", "OBJECT" },
        { "nullable", true },
        { "properties", { { "cueID", text() }, { "refs", CoachRequest::refsSchema() } } },
        { "required", { "cueID", "refs" } },
    };
}

static Json objectSchema(Json properties, Json required)
{
    return { { "type", "OBJECT" }, { "properties", std::move(properties) },
        { "required", std::move(required) } };
}

Json CoachRequest::responseSchema(ReasoningProfile profile)
{
    switch (profile) {
    case ReasoningProfile::live:
        return objectSchema(
            {
                { "question", questionSchema() },
                { "keepCurrentQuestion", { { "type", "BOOLEAN" }, { "nullable", true } } },
                { "answeredQuestion", answeredSchema() },
                { "observations", arrayOf(observationSchema(), 6) },
            },
            { "question", "observations" });
    case ReasoningProfile::plan:
        return objectSchema(
            {
                { "observations", arrayOf(observationSchema(), 6) },
                { "answeredQuestion", answeredSchema() },
                { "plan", planSchema(refsSchema(), checkpointSchema()) },
            },
            { "observations", "plan" });
    case ReasoningProfile::full:
    case ReasoningProfile::deep:
        return objectSchema(
            {
                { "observations", arrayOf(observationSchema(), 10) },
                { "question", questionSchema() },
                { "answeredQuestion", answeredSchema() },
                { "recommendations", arrayOf(recommendationSchema(), 3) },
            },
            { "observations", "question", "recommendations" });
    case ReasoningProfile::pick:
    case ReasoningProfile::draft:
    case ReasoningProfile::prepare:
        break;
    }
    assert(false && "pick, draft and prepare requests carry their own contract's schema");
    return Json::object();
}

} // namespace norvail
