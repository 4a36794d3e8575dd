/*
 * Turns a failed provider answer into a ProviderHTTPError. parse reads the body's "error" object
 * once, sanitizes its type, code and status into lower-case kinds, and passes them with the HTTP
 * status and message to classify, which tries an ordered list of rules and returns the first
 * reason that matches. When a detail is requested, the message is collapsed to one line, stripped
 * of the configured key and of key-shaped text by an ICU pattern compiled once, normalised and cut
 * to a bounded number of graphemes. An oversized or unparsable body gives empty members, so only
 * the status decides.
 */
#include "core/provider/provider_error_reason.h"

#include "core/json/json_coding.h"
#include "core/text/text.h"

#include <unicode/regex.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <cassert>
#include <initializer_list>
#include <memory>

namespace norvail {

using HTTPReason = ProviderHTTPError::Reason;

static constexpr std::size_t maxTypeLength = 48;
static constexpr std::size_t maxDetailCharacters = 240;
static constexpr std::string_view redacted = "[redacted]";

// Lower-cases first, then keeps only a–z, 0–9 and "_"; the 48 limit counts kept characters, so
// "Invalid-Request Error" becomes "invalidrequesterror", and an all-symbol input gives an empty
// string, which parse drops.
std::string ProviderErrorReason::sanitizedType(std::string_view text)
{
    const std::string lower = lowercased(text);
    std::string out;
    for (const char c : lower) {
        if (out.size() == maxTypeLength)
            break;
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')
            out.push_back(c);
    }
    return out;
}

// Control characters (Cc, Cf) and line separators read as spaces.
static bool becomesSpace(char32_t codePoint) noexcept
{
    // LF, VT, FF, CR, NEL and the Unicode line and paragraph separators are listed directly; every
    // other Cc or Cf character is found through ICU's general category.
    if ((codePoint >= 0x0A && codePoint <= 0x0D) || codePoint == 0x85 || codePoint == 0x2028
        || codePoint == 0x2029)
        return true;
    const auto category = u_charType(static_cast<UChar32>(codePoint));
    return category == U_CONTROL_CHAR || category == U_FORMAT_CHAR;
}

// Each run of whitespace or control characters becomes one space, and runs at the start and end
// vanish: pendingSpace is set only once something has been written and is emitted only before the
// next kept character. For example "  a\n\tb  " becomes "a b".
static std::string collapsedToOneLine(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    bool pendingSpace = false;
    std::size_t offset = 0;
    while (offset < text.size()) {
        const char32_t codePoint = nextCodePoint(text, offset);
        if (becomesSpace(codePoint) || isWhitespaceOrNewline(codePoint)) {
            pendingSpace = !out.empty();
            continue;
        }
        if (pendingSpace)
            out.push_back(' ');
        pendingSpace = false;
        appendCodePoint(out, codePoint);
    }
    return out;
}

// Resumes the search after each inserted replacement, so a replacement that contains the needle is
// not replaced again. An empty needle, such as an empty configured key, leaves the text unchanged,
// since it would match at every position.
static void replaceAll(std::string& text, std::string_view needle, std::string_view replacement)
{
    if (needle.empty())
        return;
    std::size_t at = text.find(needle);
    while (at != std::string::npos) {
        text.replace(at, needle.size(), replacement);
        at = text.find(needle, at + replacement.size());
    }
}

// OpenAI secret keys begin "sk-" and a letter or digit (project and admin keys too); Google API
// keys begin "AIza".
static const icu::RegexPattern& keyPattern()
{
    // Compiled once, on first use, as a function-local static, whose initialisation C++ makes
    // thread-safe; each call builds its own matcher from it.
    static const std::unique_ptr<icu::RegexPattern> pattern = [] {
        UErrorCode status = U_ZERO_ERROR;
        UParseError parseError {};
        std::unique_ptr<icu::RegexPattern> compiled(icu::RegexPattern::compile(
            icu::UnicodeString::fromUTF8("(?:sk-[A-Za-z0-9]|AIza)[A-Za-z0-9_-]{10,}"), 0,
            parseError, status));
        assert(U_SUCCESS(status) && "the key pattern is a fixed, valid expression");
        return compiled;
    }();
    return *pattern;
}

// ICU matches on UTF-16, so the text is converted in and back to UTF-8. "AIza" followed by nine
// key characters is left as it is; with ten or more, the whole run becomes "[redacted]".
static std::string withKeyShapesRedacted(const std::string& text)
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString input = icu::UnicodeString::fromUTF8(text);
    const std::unique_ptr<icu::RegexMatcher> matcher(keyPattern().matcher(input, status));
    if (U_FAILURE(status))
        return std::string(redacted);
    const icu::UnicodeString replaced
        = matcher->replaceAll(icu::UnicodeString::fromUTF8(redacted), status);
    // A detail that cannot be checked is not shown at all rather than shown unredacted.
    if (U_FAILURE(status))
        return std::string(redacted);
    std::string out;
    replaced.toUTF8String(out);
    return out;
}

std::string ProviderErrorReason::sanitizedDetail(
    std::string_view message, std::string_view configuredKey)
{
    // Keys are redacted before the text is normalised: normalising could join a key's last
    // character with a combining mark after it, and the key would no longer be found. They are
    // looked for once more in the normalised text, in case the key itself was not in NFC. Keys
    // are printable ASCII, but a key typed with stray spaces is matched in its collapsed form.
    const std::string key = collapsedToOneLine(configuredKey);
    std::string text = collapsedToOneLine(message);
    replaceAll(text, key, redacted);
    text = normalizedText(withKeyShapesRedacted(text));
    replaceAll(text, normalizedText(key), redacted);
    text = withKeyShapesRedacted(text);
    // Length is counted in graphemes, not bytes: a 300-grapheme message keeps its first 239 and
    // gains "…", giving exactly 240.
    if (graphemeCount(text) > maxDetailCharacters)
        text = graphemePrefix(text, maxDetailCharacters - 1) + "\u2026";
    return text;
}

static bool containsAny(std::string_view text, std::initializer_list<std::string_view> words)
{
    return std::ranges::any_of(
        words, [&](std::string_view word) { return text.find(word) != std::string_view::npos; });
}

// Rules run in a fixed order and the first match wins, so the order sets priority. A 400 whose
// message contains "credit balance" is creditBalance, not invalidRequest. Kinds are always
// consulted, but the message only for 400, 402, 403, 404 and 413, so a 500 whose message says
// "model not found" is still serverError.
std::optional<HTTPReason> ProviderErrorReason::classify(
    int status, const std::vector<std::string>& kinds, std::optional<std::string_view> message)
{
    // Lower-cased so message matches ignore case; the kinds are already lower case from
    // sanitizedType.
    const std::string lowerMessage = message ? lowercased(*message) : std::string();
    const bool messageConsulted
        = status == 400 || status == 402 || status == 403 || status == 404 || status == 413;
    const auto kindHas = [&](std::initializer_list<std::string_view> words) {
        return std::ranges::any_of(
            kinds, [&](const std::string& kind) { return containsAny(kind, words); });
    };
    const auto messageHas = [&](std::initializer_list<std::string_view> words) {
        return messageConsulted && containsAny(lowerMessage, words);
    };

    if (status == 402)
        return HTTPReason::creditBalance;
    if (kindHas({ "billing", "insufficient_quota", "credit_balance", "spend_limit", "usage_limit" })
        || messageHas(
            { "credit balance", "insufficient credit", "billing", "exceeded your current quota",
                "spend limit", "spending limit", "usage limit", "payment" }))
        return HTTPReason::creditBalance;
    if (status == 401 || kindHas({ "authentication", "invalid_api_key", "unauthenticated" })
        || messageHas({ "api key not valid", "invalid api key", "invalid x-api-key" }))
        return HTTPReason::authentication;
    if (status == 413 || kindHas({ "request_too_large" })
        || messageHas({ "too long", "too large", "context window", "maximum context" }))
        return HTTPReason::requestTooLarge;
    // Setting and format checks read only the message and run before the model checks, so
    // "temperature is not available for this model" is unsupportedSetting rather than modelAccess.
    if (messageHas(
            { "thinking", "effort", "reasoning", "temperature", "service_tier", "top_p", "top_k" }))
        return HTTPReason::unsupportedSetting;
    if (messageHas({ "output_config.format", "json_schema", "schema", "response_format",
            "text.format", "structured output" }))
        return HTTPReason::responseFormat;
    if (kindHas({ "model_not_found" }))
        return HTTPReason::modelAccess;
    // Both word lists must match: a 404 saying only "endpoint not found" has no "model", falls
    // through, and ends at notFound.
    if (messageHas({ "model" })
        && messageHas(
            { "not found", "does not exist", "not have access", "not available", "invalid model" }))
        return HTTPReason::modelAccess;
    if (status == 403 || kindHas({ "permission" }))
        return HTTPReason::permission;
    if (status == 429 || kindHas({ "rate_limit" }))
        return HTTPReason::rateLimited;
    if (status == 503 || status == 529 || kindHas({ "overloaded" }))
        return HTTPReason::overloaded;
    if (status == 404 || kindHas({ "not_found" }))
        return HTTPReason::notFound;
    // Statuses of 500 and up that no earlier rule caught become serverError, and an unmatched 400
    // becomes invalidRequest; any other status, such as 418, gets a reason only from an
    // invalid_request or invalid_argument kind.
    if (status >= 500)
        return HTTPReason::serverError;
    if (status == 400)
        return HTTPReason::invalidRequest;
    if (kindHas({ "invalid_request", "invalid_argument" }))
        return HTTPReason::invalidRequest;
    return std::nullopt;
}

struct ErrorMembers {
    std::optional<std::string> code, type, status, message;
};

// Only string members count, each normalised; a member of any other JSON type, such as a numeric
// "code", is treated as absent.
static std::optional<std::string> stringMember(const Json& object, std::string_view key)
{
    const auto found = object.find(key);
    if (found == object.end() || !found->is_string())
        return std::nullopt;
    return normalizedText(found->get_ref<const std::string&>());
}

static ErrorMembers errorMembers(std::string_view body)
{
    // The size is checked before parsing, so a body at or above the limit is never parsed.
    if (body.size() >= ProviderErrorReason::maxBodyBytes)
        return {};
    Json parsed;
    try {
        parsed = parseJSON(body);
    } catch (const JSONError&) {
        return {};
    }
    if (!parsed.is_object())
        return {};
    const auto error = parsed.find("error");
    if (error == parsed.end() || !error->is_object())
        return {};
    return { .code = stringMember(*error, "code"),
        .type = stringMember(*error, "type"),
        .status = stringMember(*error, "status"),
        .message = stringMember(*error, "message") };
}

// Kinds are collected in the order type, code, status, and members that sanitize to nothing are
// skipped. providerType prefers the sanitized code, otherwise the first kind, so a type of
// "invalid_request_error" with no code gives that type. The provider argument is not used. A
// detail that sanitizes to an empty string is left out.
ProviderHTTPError ProviderErrorReason::parse(std::string_view body, int status,
    AIProvider /*provider*/, bool includeDetail, std::string_view configuredKey)
{
    const ErrorMembers members = errorMembers(body);

    std::vector<std::string> kinds;
    for (const auto* member : { &members.type, &members.code, &members.status }) {
        if (!*member)
            continue;
        std::string kind = sanitizedType(**member);
        if (!kind.empty())
            kinds.push_back(std::move(kind));
    }

    std::optional<std::string> providerType;
    if (std::string code = members.code ? sanitizedType(*members.code) : std::string();
        !code.empty())
        providerType = std::move(code);
    else if (!kinds.empty())
        providerType = kinds.front();

    const auto reason = classify(status, kinds, members.message);

    std::optional<std::string> detail;
    if (includeDetail && members.message) {
        if (std::string cleaned = sanitizedDetail(*members.message, configuredKey);
            !cleaned.empty())
            detail = std::move(cleaned);
    }
    return ProviderHTTPError(status, reason, std::move(providerType), std::move(detail));
}

} // namespace norvail
