/*
 * Checks how EvaluationFailure sorts caught exceptions and values built directly. Provider, Gemini
 * and engine errors keep their own case and a category string, anything else becomes Other, and
 * only a cancelled task or a cancelled transport counts as cancellation. The thrown helper sends
 * each value through a real throw, so from() sees it the way a catch site would.
 */
#include "core/evaluation/evaluation_failure.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace norvail {
namespace {

// Throws by value and captures with std::current_exception, so from() receives an exception_ptr; a
// type that is not an exception, such as int, goes through the same path.
template <typename Error> EvaluationFailure thrown(const Error& error)
{
    try {
        throw error;
    } catch (...) {
        return EvaluationFailure::from(std::current_exception());
    }
}

TEST(EvaluationFailure, CoreErrorsKeepTheirCaseAndEverythingElseIsOther)
{
    const ProviderHTTPError overloaded(
        529, ProviderHTTPError::Reason::overloaded, "overloaded_error", std::nullopt);
    EXPECT_EQ(thrown(overloaded), EvaluationFailure { overloaded });
    EXPECT_EQ(thrown(overloaded).category(), "http-529-overloaded");
    EXPECT_EQ(thrown(ProviderError(ProviderError::Kind::refusal)).category(), "provider-refusal");
    EXPECT_EQ(thrown(GeminiError(GeminiError::Kind::contextTooLarge)).category(),
        "request-contextTooLarge");
    EXPECT_EQ(thrown(GeminiError::httpStatus(500)).category(), "http-500");
    EXPECT_EQ(
        thrown(EngineError(EngineError::Kind::invalidSource)).category(), "evidence-invalidSource");
    EXPECT_EQ(
        thrown(std::runtime_error("disk full")), EvaluationFailure { EvaluationFailure::Other {} });
    EXPECT_EQ(thrown(42).category(), "other");
}

TEST(EvaluationFailure, OnlyOurCancelAndTheTransportsCountAsCancellation)
{
    using Transport = EvaluationFailure::Transport;
    EXPECT_TRUE(EvaluationFailure { EvaluationFailure::CancelledTask {} }.isCancellation());
    EXPECT_TRUE(EvaluationFailure { Transport::cancelled }.isCancellation());
    EXPECT_FALSE(EvaluationFailure { Transport::timedOut }.isCancellation());
    EXPECT_FALSE(EvaluationFailure { Transport::network }.isCancellation());
    EXPECT_FALSE(EvaluationFailure { EvaluationFailure::Other {} }.isCancellation());
    EXPECT_EQ(EvaluationFailure { Transport::timedOut }.category(), "timeout");
    // A transport cancellation reports the category network even though isCancellation is true;
    // the run tests record the same failure with outcome cancelled.
    EXPECT_EQ(EvaluationFailure { Transport::cancelled }.category(), "network");
}

} // namespace
} // namespace norvail
