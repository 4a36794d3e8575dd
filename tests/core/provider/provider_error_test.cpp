#include "core/provider/gemini_error.h"
#include "core/provider/provider_error.h"

#include <gtest/gtest.h>

#include <string>

namespace norvail {
namespace {

TEST(ProviderError, CarriesTheConsultantSentenceAndPrintsItsCaseName)
{
    const ProviderError workspace(ProviderError::Kind::invalidWorkspace);
    EXPECT_EQ(workspace.message(), "Enter a valid Claude workspace ID or leave it empty.");
    EXPECT_STREQ(workspace.what(), "invalidWorkspace");

    const ProviderError pricing(ProviderError::Kind::unsupportedPricing);
    EXPECT_EQ(pricing.message(),
        "The provider reported usage outside the confirmed pricing limits. No advice was "
        "accepted.");
    EXPECT_STREQ(pricing.what(), "unsupportedPricing");
    EXPECT_EQ(ProviderError(ProviderError::Kind::unknownCompletion).message(),
        "The provider returned an unrecognized completion state.");
}

TEST(GeminiError, HttpErrorsAreEqualByStatusOnly)
{
    EXPECT_EQ(GeminiError::httpStatus(429), GeminiError::httpStatus(429));
    EXPECT_NE(GeminiError::httpStatus(429), GeminiError::httpStatus(500));
    EXPECT_EQ(GeminiError::httpStatus(503).status(), 503);
    EXPECT_EQ(GeminiError(GeminiError::Kind::budgetExceeded).status(), std::nullopt);
    EXPECT_NE(GeminiError(GeminiError::Kind::promptBlocked),
        GeminiError(GeminiError::Kind::responseBlocked));
    EXPECT_STREQ(GeminiError(GeminiError::Kind::outputLimitReached).what(), "outputLimitReached");
    EXPECT_STREQ(GeminiError::httpStatus(404).what(), "http");
}

} // namespace
} // namespace norvail
