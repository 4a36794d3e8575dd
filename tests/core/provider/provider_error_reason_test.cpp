#include "core/provider/provider_error_reason.h"

#include "core/json/json_coding.h"
#include "core/text/text.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

namespace norvail {
namespace {

using Reason = ProviderHTTPError::Reason;

struct ErrorCase {
    std::string_view name;
    int status;
    std::string_view body;
    std::optional<Reason> reason;
    std::optional<std::string_view> providerType;
};

constexpr ErrorCase errorCases[] = {
    { "quota code beats the rate-limit status", 429,
        R"({"error":{"message":"You exceeded your current quota.","type":"insufficient_quota","code":"insufficient_quota"}})",
        Reason::creditBalance, "insufficient_quota" },
    { "payment required", 402, "", Reason::creditBalance, std::nullopt },
    { "overloaded type with 529", 529,
        R"({"type":"error","error":{"type":"overloaded_error","message":"Overloaded"}})",
        Reason::overloaded, "overloaded_error" },
    { "overloaded type before server error", 500,
        R"({"type":"error","error":{"type":"overloaded_error","message":"Overloaded"}})",
        Reason::overloaded, "overloaded_error" },
    { "Gemini numeric code and permission status", 400,
        R"({"error":{"code":400,"message":"The caller does not have access.","status":"PERMISSION_DENIED"}})",
        Reason::permission, "permission_denied" },
    { "invalid api key in any case", 400, R"({"error":{"message":"Invalid API Key provided."}})",
        Reason::authentication, std::nullopt },
    { "message not consulted for 500", 500, R"({"error":{"message":"Invalid API key provided."}})",
        Reason::serverError, std::nullopt },
    { "Anthropic key refused", 401,
        R"({"type":"error","error":{"type":"authentication_error","message":"invalid x-api-key"}})",
        Reason::authentication, "authentication_error" },
    { "prompt too long", 400,
        R"({"type":"error","error":{"type":"invalid_request_error","message":"prompt is too long: 210000 tokens > 200000 maximum"}})",
        Reason::requestTooLarge, "invalid_request_error" },
    { "setting before format", 400,
        R"({"error":{"message":"reasoning.effort is not supported with this schema","type":"invalid_request_error"}})",
        Reason::unsupportedSetting, "invalid_request_error" },
    { "response format", 400,
        R"({"error":{"message":"Invalid schema for response_format 'norvail_analysis'"}})",
        Reason::responseFormat, std::nullopt },
    { "model does not exist beats not found", 404,
        R"({"error":{"message":"The model `gpt-7` does not exist or you do not have access to it.","code":"model_not_found"}})",
        Reason::modelAccess, "model_not_found" },
    { "model named in a 404 message", 404,
        R"({"error":{"message":"models/gemini-9 is not found for API version v1beta"}})",
        Reason::modelAccess, std::nullopt },
    { "plain not found", 404, R"({"error":{"type":"not_found_error","message":"Not found"}})",
        Reason::notFound, "not_found_error" },
    { "billing message on 403", 403, R"({"error":{"message":"Your billing details are missing."}})",
        Reason::creditBalance, std::nullopt },
    { "billing message ignored on 429", 429,
        R"({"error":{"message":"Your billing details are missing."}})", Reason::rateLimited,
        std::nullopt },
    { "rate limit type", 400, R"({"error":{"type":"rate_limit_error","message":"slow down"}})",
        Reason::rateLimited, "rate_limit_error" },
    { "invalid argument on an unusual status", 422,
        R"({"error":{"status":"INVALID_ARGUMENT","message":"x"}})", Reason::invalidRequest,
        "invalid_argument" },
    { "teapot with empty body", 418, "", std::nullopt, std::nullopt },
    { "bad gateway with empty body", 502, "", Reason::serverError, std::nullopt },
    { "unavailable", 503, "<html>busy</html>", Reason::overloaded, std::nullopt },
    { "error not an object", 400, R"({"error":"bad"})", Reason::invalidRequest, std::nullopt },
    { "code is preferred as provider type", 400,
        R"({"error":{"type":"invalid_request_error","code":"Bad-Code.42"}})",
        Reason::invalidRequest, "badcode42" },
};

TEST(ProviderErrorReason, ClassifiesByStatusKindsAndMessage)
{
    for (const ErrorCase& c : errorCases) {
        SCOPED_TRACE(c.name);
        const ProviderHTTPError error = ProviderErrorReason::parse(
            c.body, c.status, AIProvider::openAI, /*includeDetail=*/false);
        EXPECT_EQ(error.status, c.status);
        EXPECT_EQ(error.reason, c.reason);
        EXPECT_EQ(error.providerType, c.providerType);
        EXPECT_EQ(error.detail, std::nullopt);
    }
}

TEST(ProviderErrorReason, ProviderDoesNotChangeTheResult)
{
    const std::string_view body
        = R"({"error":{"type":"overloaded_error","message":"Overloaded now"}})";
    const auto gemini = ProviderErrorReason::parse(body, 500, AIProvider::gemini, true);
    EXPECT_EQ(ProviderErrorReason::parse(body, 500, AIProvider::anthropic, true), gemini);
    EXPECT_EQ(gemini.detail, "Overloaded now");
}

TEST(ProviderErrorReason, ReasonTexts)
{
    const auto error = ProviderErrorReason::parse("", 429, AIProvider::gemini, false);
    EXPECT_EQ(error.reasonText(), "The provider rate or account quota limit was reached.");
    EXPECT_STREQ(error.what(), "rateLimited");
    EXPECT_EQ(
        ProviderErrorReason::parse("", 418, AIProvider::gemini, false).reasonText(), std::nullopt);
    EXPECT_EQ(reasonText(Reason::unsupportedSetting),
        "The selected model does not accept one of Norvail's request settings, such as reasoning "
        "effort.");
    EXPECT_EQ(fromRawValue<Reason>("serverError"), Reason::serverError);
    EXPECT_EQ(fromRawValue<Reason>("ServerError"), std::nullopt);
}

TEST(ProviderErrorReason, BodiesOf65536BytesAreNotRead)
{
    const std::string head
        = R"({"error":{"type":"authentication_error","message":"invalid api key","pad":")";
    std::string body = head + std::string(65'535 - head.size() - 3, 'x') + "\"}}";
    ASSERT_EQ(body.size(), 65'535u);
    const auto read = ProviderErrorReason::parse(body, 400, AIProvider::anthropic, true);
    EXPECT_EQ(read.reason, Reason::authentication);
    EXPECT_EQ(read.detail, "invalid api key");

    body.insert(head.size(), "x");
    const auto unread = ProviderErrorReason::parse(body, 400, AIProvider::anthropic, true);
    EXPECT_EQ(unread, ProviderHTTPError(400, Reason::invalidRequest, std::nullopt, std::nullopt));
}

TEST(ProviderErrorReason, DetailOnlyWhenAskedAndNotBlank)
{
    const std::string_view body = R"({"error":{"message":"Quota\n\n  exceeded\tfor   today. "}})";
    EXPECT_EQ(
        ProviderErrorReason::parse(body, 400, AIProvider::gemini, false).detail, std::nullopt);
    EXPECT_EQ(ProviderErrorReason::parse(body, 400, AIProvider::gemini, true).detail,
        "Quota exceeded for today.");
    EXPECT_EQ(ProviderErrorReason::parse(
                  R"({"error":{"message":" \n\r\n  "}})", 400, AIProvider::gemini, true)
                  .detail,
        std::nullopt);
}

struct DetailCase {
    std::string_view name;
    std::string_view message;
    std::string_view expected;
};

constexpr DetailCase detailCases[] = {
    { "Google key", "API key not valid: AIzaSyA1b2C3d4E5f6G7h8 (check it)",
        "API key not valid: [redacted] (check it)" },
    { "OpenAI project key", "Incorrect API key provided: sk-proj-Ab12_cd34-EF56gh.",
        "Incorrect API key provided: [redacted]." },
    { "Anthropic key", "key sk-ant-api03-abcdefghijklmnop is revoked",
        "key [redacted] is revoked" },
    { "prefix with too few characters", "sk-abc1234 and AIza12345", "sk-abc1234 and AIza12345" },
    { "prefix is case-sensitive", "SK-Abcdefghijklmnop aiza1234567890abc",
        "SK-Abcdefghijklmnop aiza1234567890abc" },
    { "hyphen after sk- is not a key", "sk--abcdefghijklmnop", "sk--abcdefghijklmnop" },
    { "control and format characters become spaces",
        "a\x01"
        "b\xE2\x80\x8B"
        "c\xE2\x80\xA8"
        "d",
        "a b c d" },
    { "tabs, breaks and runs collapse", "\t one \r\n two   three \n", "one two three" },
};

TEST(ProviderErrorReason, SanitizedDetail)
{
    for (const DetailCase& c : detailCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ProviderErrorReason::sanitizedDetail(c.message), c.expected);
    }
}

TEST(ProviderErrorReason, DetailIsCutTo240Characters)
{
    const std::string exact(240, 'a');
    EXPECT_EQ(ProviderErrorReason::sanitizedDetail(exact), exact);
    const std::string longer = std::string(238, 'a') + "b\u00e9c"; // 241 characters
    EXPECT_EQ(ProviderErrorReason::sanitizedDetail(longer), std::string(238, 'a') + "b\u2026");
    // Clusters are never split: each flag is one character of two scalars.
    std::string flags;
    for (int i = 0; i < 241; ++i)
        flags += "\U0001F1EA\U0001F1F8";
    const std::string cut = ProviderErrorReason::sanitizedDetail(flags);
    EXPECT_EQ(graphemeCount(cut), 240u);
    EXPECT_TRUE(cut.ends_with("\U0001F1EA\U0001F1F8\u2026"));
}

TEST(ProviderErrorReason, ConfiguredKeyIsRedactedWherePresent)
{
    // A key that does not look like any published key shape is still never shown.
    const std::string key = "Custom.Key!42";
    const std::string body
        = R"({"error":{"message":"Key Custom.Key!42 was refused; Custom.Key!42 is unknown."}})";
    const auto error = ProviderErrorReason::parse(body, 401, AIProvider::anthropic, true, key);
    EXPECT_EQ(error.detail, "Key [redacted] was refused; [redacted] is unknown.");
    EXPECT_EQ(ProviderErrorReason::sanitizedDetail("no key here", key), "no key here");
    // A key found at the cut is redacted before the cut, so no part of it survives.
    const std::string nearCut = std::string(230, 'a') + " " + key;
    EXPECT_EQ(ProviderErrorReason::sanitizedDetail(nearCut, key),
        std::string(230, 'a') + " [redacte\u2026");
}

// Normalising first would join a key's last letter with the accent after it ("e" and U+0301
// become "é"), and neither the configured key nor its shape would then match in full.
TEST(ProviderErrorReason, AKeyFollowedByACombiningAccentIsRedactedWhole)
{
    const std::string custom = "Custom.Key!e";
    EXPECT_EQ(ProviderErrorReason::sanitizedDetail("Key Custom.Key!e\u0301 refused", custom),
        "Key [redacted]\u0301 refused");
    const std::string shaped = "sk-proj-Ab12cd34EF56ghe";
    EXPECT_EQ(ProviderErrorReason::sanitizedDetail("Key " + shaped + "\u0301 refused", shaped),
        "Key [redacted]\u0301 refused");
    // Without the configured key the shape alone still takes every key character.
    EXPECT_EQ(ProviderErrorReason::sanitizedDetail("Key " + shaped + "\u0301 refused"),
        "Key [redacted]\u0301 refused");
    // A configured key stored in decomposed form is found in the composed message too.
    EXPECT_EQ(
        ProviderErrorReason::sanitizedDetail("Key Custom.Key!\u00e9 refused", custom + "\u0301"),
        "Key [redacted] refused");
}

TEST(ProviderErrorReason, SanitizedType)
{
    EXPECT_EQ(ProviderErrorReason::sanitizedType("Invalid-Request.Error!"), "invalidrequesterror");
    EXPECT_EQ(ProviderErrorReason::sanitizedType("RESOURCE_EXHAUSTED"), "resource_exhausted");
    EXPECT_EQ(
        ProviderErrorReason::sanitizedType(std::string(50, 'Z') + "_x"), std::string(48, 'z'));
    EXPECT_EQ(ProviderErrorReason::sanitizedType("\u00e9\u00e8"), "");
}

} // namespace
} // namespace norvail
