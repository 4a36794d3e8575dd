/*
 * Builds the answer schemas for the live, plan, full and deep coaching profiles out of small
 * shared pieces: plain and nullable strings, enums, citations and bounded arrays. Each profile's
 * schema is one object whose properties and required list decide what the model must return. The
 * nested question and answered-question objects are nullable, so the model can return null for
 * them. planSchema is handed the shared refs and checkpoint schemas, so plan citations and
 * checkpoints take the same shape as the others.
 */
#include "core/coaching_request/coaching_schema.h"

#include "core/coaching_request/plan_request.h"
#include "core/record/claim.h"
#include "core/record/enumerations.h"

#include <cassert>
#include <utility>

namespace norvail {

Json CoachRequest::stringSchema()
{
    return { { "type", "STRING" } };
}

Json CoachRequest::nullableStringSchema()
{
    return { { "type", "STRING" }, { "nullable", true } };
}

// Every array built here carries a maxItems bound. Citations are capped at 4 per list,
// recommendation alternatives at 3, and observations at 6 or 10 depending on the profile.
static Json arrayOf(Json items, int maxItems)
{
    return { { "type", "ARRAY" }, { "items", std::move(items) }, { "maxItems", maxItems } };
}

Json CoachRequest::citationSchema()
{
    return {
        { "type", "OBJECT" },
        { "properties",
            { { "id", CoachRequest::stringSchema() }, { "revision", { { "type", "INTEGER" } } },
                { "quote", CoachRequest::stringSchema() } } },
        { "required", { "id", "revision", "quote" } },
    };
}

Json CoachRequest::refsSchema()
{
    return arrayOf(citationSchema(), 4);
}

Json CoachRequest::checkpointSchema()
{
    return enumSchema<Checkpoint>();
}

// An observation must name its checkpoint and one cited source revision with its quote. operation
// and targetClaimID are optional, and targetClaimID may also be null.
static Json observationSchema()
{
    return {
        { "type", "OBJECT" },
        { "properties",
            { { "checkpoint", CoachRequest::checkpointSchema() },
                { "sourceID", CoachRequest::stringSchema() },
                { "sourceRevision", { { "type", "INTEGER" } } },
                { "quote", CoachRequest::stringSchema() },
                { "operation", CoachRequest::enumSchema<ProposalOperation>() },
                { "targetClaimID", CoachRequest::nullableStringSchema() } } },
        { "required", { "checkpoint", "sourceID", "sourceRevision", "quote" } },
    };
}

static Json recommendationSchema()
{
    return {
        { "type", "OBJECT" },
        { "properties",
            { { "title", CoachRequest::stringSchema() },
                { "approach", CoachRequest::stringSchema() },
                { "humanReview", CoachRequest::stringSchema() },
                { "valueHypothesis", CoachRequest::stringSchema() },
                { "validation", CoachRequest::stringSchema() },
                { "alternatives", arrayOf(CoachRequest::stringSchema(), 3) },
                { "refs", CoachRequest::refsSchema() } } },
        { "required",
            { "title", "approach", "humanReview", "valueHypothesis", "validation", "alternatives",
                "refs" } },
    };
}

// The whole question may be null. When it is present, its checkpoint, text, reason and citations
// are all required.
static Json questionSchema()
{
    return {
        { "type", "OBJECT" },
        { "nullable", true },
        { "properties",
            { { "checkpoint", CoachRequest::checkpointSchema() },
                { "text", CoachRequest::stringSchema() }, { "why", CoachRequest::stringSchema() },
                { "refs", CoachRequest::refsSchema() } } },
        { "required", { "checkpoint", "text", "why", "refs" } },
    };
}

// Null when the answer marks no question as answered. Otherwise it carries a cueID and the
// citations that support it.
static Json answeredSchema()
{
    return {
        { "type", "OBJECT" },
        { "nullable", true },
        { "properties",
            { { "cueID", CoachRequest::stringSchema() }, { "refs", CoachRequest::refsSchema() } } },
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
    // Live answers must include question, which may be null, and up to six observations.
    // keepCurrentQuestion and answeredQuestion may be omitted or null.
    case ReasoningProfile::live:
        return objectSchema(
            {
                { "question", questionSchema() },
                { "keepCurrentQuestion", { { "type", "BOOLEAN" }, { "nullable", true } } },
                { "answeredQuestion", answeredSchema() },
                { "observations", arrayOf(observationSchema(), 6) },
            },
            { "question", "observations" });
    // Plan answers require observations and the plan; answeredQuestion is optional.
    case ReasoningProfile::plan:
        return objectSchema(
            {
                { "observations", arrayOf(observationSchema(), 6) },
                { "answeredQuestion", answeredSchema() },
                { "plan", planSchema(refsSchema(), checkpointSchema()) },
            },
            { "observations", "plan" });
    // Full and deep share one schema. It allows ten observations instead of six and up to three
    // recommendations, each with its own citations.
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
    // Only the pick, draft and prepare profiles reach this line. With assertions compiled out,
    // they get an empty object instead of a stop.
    assert(false && "pick, draft and prepare requests carry their own contract's schema");
    return Json::object();
}

} // namespace norvail
