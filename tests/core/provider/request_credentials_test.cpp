#include "core/provider/request_credentials.h"

#include "core/provider/http_request.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace norvail {
namespace {

struct CheckCase {
    std::string_view name;
    std::string value;
    bool valid;
};

TEST(RequestCredentials, KeysArePrintableASCIIUpTo4096Bytes)
{
    const CheckCase cases[] = {
        { "typical", "AIzaSyD-abc_123", true },
        { "every printable character", "!~\"#$%&'()*+,-./09:;<=>?@AZ[\\]^_`az{|}", true },
        { "4096 bytes", std::string(4'096, 'k'), true },
        { "4097 bytes", std::string(4'097, 'k'), false },
        { "empty", "", false },
        { "space", "sk-abc def", false },
        { "tab", "sk-abc\tdef", false },
        { "line break could split a header", "sk-abc\r\nX-Injected: 1", false },
        { "non-ASCII letter", "sk-\xC3\xA9t\xC3\xA9", false },
        { "delete", "sk-abc\x7f", false },
    };
    for (const CheckCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(isValidAPIKey(c.value), c.valid);
    }
}

TEST(RequestCredentials, ModelIdsCannotCarryAPath)
{
    const CheckCase cases[] = {
        { "default", "gemini-3.8-flash", true },
        { "colon allowed", "ft:gpt-6-luna:org:1", true },
        { "127 bytes", std::string(127, 'm'), true },
        { "128 bytes", std::string(128, 'm'), false },
        { "empty", "", false },
        { "slash", "models/gemini-3.8-flash", false },
        { "space", "gpt 6", false },
        { "query", "gemini?alt=sse", false },
        { "percent", "gemini%2F..", false },
        { "accented", "g\xC3\xA9mini", false },
    };
    for (const CheckCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(isValidModelID(c.value), c.valid);
    }
}

TEST(RequestCredentials, GeminiModelIdsRefuseColonsAndLongIds)
{
    const CheckCase cases[] = {
        { "default", "gemini-3.8-flash", true },
        { "99 characters", std::string(99, 'g'), true },
        { "100 characters", std::string(100, 'g'), false },
        { "colon would change the method", "gemini-3.8-flash:streamGenerateContent", false },
        { "slash", "gemini/../files", false },
        { "empty", "", false },
    };
    for (const CheckCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(isValidGeminiModelID(c.value), c.valid);
    }
}

TEST(RequestCredentials, WorkspaceIds)
{
    const CheckCase cases[] = {
        { "letters and digits", "wrkspc_01AbC", true },
        { "128 bytes", "wrkspc_" + std::string(121, 'a'), true },
        { "129 bytes", "wrkspc_" + std::string(122, 'a'), false },
        { "prefix alone", "wrkspc_", false },
        { "hyphen", "wrkspc_ab-cd", false },
        { "accented letter", "wrkspc_\xC3\xA9", false },
        { "capital prefix", "WRKSPC_abc", false },
        { "no prefix", "abc", false },
    };
    for (const CheckCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(isValidWorkspaceID(c.value), c.valid);
    }
}

TEST(HTTPRequest, HeadersAreReplacedByCaseInsensitiveName)
{
    HTTPRequest request {
        .method = "POST", .url = "https://example.invalid/v1", .headers = {}, .body = "{}"
    };
    setHeader(request, "Content-Type", "text/plain");
    setHeader(request, "x-goog-api-key", "key-1");
    setHeader(request, "content-type", "application/json");
    ASSERT_EQ(request.headers.size(), 2u);
    EXPECT_EQ(request.headers[0].first, "Content-Type");
    EXPECT_EQ(headerValue(request, "CONTENT-TYPE"), "application/json");
    EXPECT_EQ(headerValue(request, "Authorization"), std::nullopt);
}

} // namespace
} // namespace norvail
