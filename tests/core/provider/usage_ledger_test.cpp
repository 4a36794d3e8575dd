/*
 * Exercises UsageLedger, which reserves an estimated cost for each provider request before it is
 * sent, refuses any reservation that lacks confirmed current rates or would pass a session, day or
 * request-count limit, and later settles each charge with the token counts the provider reported.
 * Tests build policies with confirmedPolicy and requests with Reservation, pass them through
 * reserve, and check refusals with expectRefused, which also demands that the ledger be left
 * unchanged. Totals are checked against a plain in-order sum. The JSON tests compare the direct
 * text writer and reader with the generic tree ones and pin the strict reading rules for stored
 * ledgers and policies.
 */
#include "core/provider/usage_ledger.h"

#include "core/clock/date_format.h"
#include "core/provider/gemini_error.h"
#include "core/provider/provider_usage.h"
#include "core/provider/usage_ledger_json.h"
#include "core/provider/usage_policy_json.h"
#include "tests/support/provider_fixtures.h"
#include "tests/support/sample_usage_ledger.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

namespace norvail {
namespace {

// A fixed instant shared by every Reservation default and by the rate expiry set in
// confirmedPolicy.
constexpr Date now = 800'000'000;
constexpr std::string_view flashModelID = "gemini-3.8-flash";
// The day key every Reservation uses unless a test names another; the limit and settle tests read
// totals for it.
constexpr std::string_view day = "2026-05-06";

// Builds a policy that confirms the Gemini flash model at the given per-million rates until 86,400
// after now. Its session, day and request-count limits stay at the UsagePolicy defaults, which the
// policy JSON test shows as 2.0, 10.0 and 300.
UsagePolicy confirmedPolicy(double inputRate = 0.30, double outputRate = 2.50)
{
    UsagePolicy policy;
    policy.inputPerMillion = inputRate;
    policy.outputPerMillion = outputRate;
    policy.ratesConfirmed = true;
    policy.confirmedModelID = std::string(flashModelID);
    policy.confirmedProviderID = "gemini";
    policy.rateValidUntil = now + 86'400;
    return policy;
}

// One reservation with the usual arguments; each test changes only what it is about.
struct Reservation {
    std::string id = "charge-1";
    std::string sessionID = "session-1";
    std::string dayKey = std::string(day);
    std::int64_t inputBytes = 40'000;
    std::int64_t outputLimit = 4'096;
    std::optional<std::string_view> model = flashModelID;
    AIProvider provider = AIProvider::gemini;
    Date asOf = now;
};

using test::storedCharge;

// Unpacks a Reservation into the argument order of UsageLedger::reserve, so each test names only
// the fields it changes.
void reserve(UsageLedger& ledger, const Reservation& r, const UsagePolicy& policy)
{
    ledger.reserve(r.id, r.sessionID, r.dayKey, r.inputBytes, r.outputLimit, policy, r.model,
        r.provider, r.asOf);
}

// Refused with `budgetExceeded` and the ledger left exactly as it was.
void expectRefused(UsageLedger& ledger, const Reservation& r, const UsagePolicy& policy)
{
    // The copy is compared afterwards, so a refusal that added or altered any charge fails even
    // when the right error was thrown.
    const UsageLedger before = ledger;
    try {
        reserve(ledger, r, policy);
        // Reached only when reserve returned normally; an exception other than GeminiError leaves
        // the helper and fails the test.
        ADD_FAILURE() << "reservation accepted";
    } catch (const GeminiError& error) {
        EXPECT_EQ(error.kind(), GeminiError::Kind::budgetExceeded);
    }
    EXPECT_EQ(ledger, before);
}

TEST(UsageLedger, ReservesTheEstimatedCost)
{
    UsageLedger ledger;
    reserve(ledger, {}, confirmedPolicy());
    ASSERT_EQ(ledger.charges().size(), 1u);
    const UsageCharge& charge = ledger.charges().front();
    // An unsettled cost is an estimate with one token per input byte and the whole output limit
    // priced: 40,000 × 0.30 / 1e6 + 4,096 × 2.50 / 1e6 = 0.012 + 0.01024.
    EXPECT_DOUBLE_EQ(charge.cost, 0.02224);
    EXPECT_TRUE(charge.estimated);
    EXPECT_EQ(charge.inputTokens, std::nullopt);
    EXPECT_EQ(charge.providerID, "gemini");
    EXPECT_EQ(charge.modelID, "gemini-3.8-flash");
    EXPECT_EQ(charge.sessionID, "session-1");
    EXPECT_EQ(charge.day, "2026-05-06");
}

TEST(UsageLedger, RefusesWithoutConfirmedRatesForProviderAndModel)
{
    UsageLedger ledger;
    // A default UsagePolicy confirms nothing, so even the default request is refused.
    expectRefused(ledger, {}, UsagePolicy {});
    // Confirmation is checked against both the model and the provider of the request, and a
    // mismatch in either one refuses it.
    expectRefused(ledger, { .model = "gemini-3.8-pro" }, confirmedPolicy());
    expectRefused(ledger, { .provider = AIProvider::anthropic }, confirmedPolicy());
    // Rates are confirmed per model, so a request that names none is never priced against them.
    expectRefused(ledger, { .model = std::nullopt }, confirmedPolicy());
    // An empty model name is refused just like a missing one.
    expectRefused(ledger, { .model = "" }, confirmedPolicy());

    UsagePolicy unconfirmed = confirmedPolicy();
    unconfirmed.ratesConfirmed = false;
    // A matching model and provider are not enough while ratesConfirmed is false.
    expectRefused(ledger, {}, unconfirmed);

    UsagePolicy anthropic = confirmedPolicy();
    anthropic.confirmedProviderID = "anthropic";
    anthropic.confirmedModelID = "claude-haiku-5-5";
    // The Anthropic model under the Gemini policy is refused. Only the request whose provider and
    // model both match the Anthropic policy goes through, and it takes the id charge-1.
    expectRefused(ledger, { .model = "claude-haiku-5-5" }, confirmedPolicy());
    reserve(ledger, { .model = "claude-haiku-5-5", .provider = AIProvider::anthropic }, anthropic);

    UsagePolicy legacy = confirmedPolicy();
    legacy.confirmedProviderID.reset(); // policies stored before providers were named are Gemini's
    // A new id is needed because the Anthropic charge already holds charge-1.
    reserve(ledger, { .id = "charge-2" }, legacy);
    EXPECT_EQ(ledger.charges().size(), 2u);
}

TEST(UsageLedger, RatesExpireAtTheirInstant)
{
    UsageLedger ledger;
    const UsagePolicy policy = confirmedPolicy();
    // Validity ends at rateValidUntil itself: a request at exactly that instant is refused, while
    // one 0.001 earlier is accepted.
    expectRefused(ledger, { .asOf = *policy.rateValidUntil }, policy);
    // A NaN time compares false with the expiry, and it must still be refused.
    expectRefused(ledger, { .asOf = std::numeric_limits<double>::quiet_NaN() }, policy);
    UsagePolicy negativeRate = policy;
    negativeRate.inputPerMillion = -0.1;
    // A negative rate is refused rather than allowed to lower the totals.
    expectRefused(ledger, {}, negativeRate);
    reserve(ledger, { .asOf = *policy.rateValidUntil - 0.001 }, policy);
}

TEST(UsageLedger, RefusesInsaneLimitsAndRequests)
{
    UsageLedger ledger;
    UsagePolicy noSessionLimit = confirmedPolicy();
    // A zero session limit, an infinite daily limit, a zero output limit and negative input bytes
    // are each refused before anything is recorded.
    noSessionLimit.sessionLimit = 0;
    expectRefused(ledger, {}, noSessionLimit);
    UsagePolicy infiniteDay = confirmedPolicy();
    infiniteDay.dailyLimit = std::numeric_limits<double>::infinity();
    expectRefused(ledger, {}, infiniteDay);
    expectRefused(ledger, { .outputLimit = 0 }, confirmedPolicy());
    expectRefused(ledger, { .inputBytes = -1 }, confirmedPolicy());
    // Zero input bytes is allowed, so only the output limit is priced: 4,096 × 2.50 / 1e6 =
    // 0.01024.
    reserve(ledger, { .inputBytes = 0 }, confirmedPolicy());
    EXPECT_DOUBLE_EQ(ledger.charges().back().cost, 0.01024);
}

TEST(UsageLedger, DayKeysAreGregorianASCIIDates)
{
    UsageLedger ledger;
    // Each key breaks the YYYY-MM-DD shape: another separator, another field order, unpadded
    // fields, an empty key, and one written in non-ASCII characters.
    for (const std::string_view other : { "2026/05/06", "06-05-2026", "2026-5-6", "",
             "\u0662\u0660\u0662\u0666-\u0660\u0665-\u0660\u0666" }) {
        SCOPED_TRACE(other);
        expectRefused(ledger, { .dayKey = std::string(other) }, confirmedPolicy());
    }
    // The key that dayKey produces for now is accepted, which ties the ledger's format to the
    // clock's formatter.
    reserve(ledger, { .dayKey = norvail::dayKey(now) }, confirmedPolicy());
    EXPECT_EQ(ledger.charges().size(), 1u);
}

TEST(UsageLedger, AnEstimateThatOverflowsNeverEntersTheLedger)
{
    UsageLedger ledger;
    UsagePolicy huge = confirmedPolicy(1e308, 1e308);
    // With limits as high as a double allows, the overflow of the estimate itself is the only
    // reason left to refuse.
    huge.sessionLimit = std::numeric_limits<double>::max();
    huge.dailyLimit = std::numeric_limits<double>::max();
    expectRefused(ledger, {}, huge);
}

TEST(UsageLedger, SessionAndDayLimitsMayBeReachedButNotExceeded)
{
    // Half a dollar per byte of request, nothing for output.
    UsagePolicy policy = confirmedPolicy(500'000, 0);
    // At 0.5 per byte, charge a reaches 1.5 and b is refused at 2.5, then accepted at exactly 2.0.
    // Charge c is refused in session-1 but fits in session-2, which brings the day to 3.0. Charge
    // d is refused at 3.5 until it moves to the next day.
    policy.sessionLimit = 2.0;
    policy.dailyLimit = 3.0;
    UsageLedger ledger;
    reserve(ledger, { .id = "a", .inputBytes = 3 }, policy); // 1.5 in the session
    // The refused ids are reserved again afterwards, so a refusal does not use up its id.
    expectRefused(ledger, { .id = "b", .inputBytes = 2 }, policy); // 2.5 > 2.0
    reserve(ledger, { .id = "b", .inputBytes = 1 }, policy); // exactly 2.0
    expectRefused(ledger, { .id = "c", .inputBytes = 1 }, policy);
    reserve(ledger, { .id = "c", .sessionID = "session-2", .inputBytes = 2 }, policy); // day at 3.0
    expectRefused(ledger, { .id = "d", .sessionID = "session-3", .inputBytes = 1 }, policy);
    reserve(ledger,
        { .id = "d", .sessionID = "session-3", .dayKey = "2026-05-07", .inputBytes = 1 }, policy);
    // Both totals sit exactly on their limits, which shows that reaching a limit is allowed.
    EXPECT_EQ(ledger.total("session-1", std::nullopt), 2.0);
    EXPECT_EQ(ledger.total(std::nullopt, day), 3.0);
}

TEST(UsageLedger, The301stRequestOfADayIsRefused)
{
    // Free rates keep every cost at zero, so only the default limit of 300 requests a day can
    // refuse.
    const UsagePolicy freeRates = confirmedPolicy(0, 0);
    UsageLedger ledger;
    for (int i = 0; i < 300; ++i)
        reserve(ledger, { .id = "r" + std::to_string(i) }, freeRates);
    // The request count is kept per day key: the same id is refused on the full day and accepted
    // on the next.
    expectRefused(ledger, { .id = "r300" }, freeRates);
    reserve(ledger, { .id = "r300", .dayKey = "2026-05-07" }, freeRates);
    EXPECT_EQ(ledger.charges().size(), 301u);
}

TEST(UsageLedger, IdsAreNeverReused)
{
    UsageLedger ledger;
    reserve(ledger, {}, confirmedPolicy());
    // After charge-1 is settled, its id stays taken even for a different session.
    ledger.settle("charge-1", 100, 10, confirmedPolicy());
    expectRefused(ledger, { .sessionID = "session-2" }, confirmedPolicy());
}

TEST(UsageLedger, SettleReplacesTheEstimateWithTheReportedCost)
{
    UsageLedger ledger;
    reserve(ledger, {}, confirmedPolicy());
    // Reported counts are priced with the policy, 1,000 × 0.30 / 1e6 + 500 × 2.50 / 1e6 = 0.0003 +
    // 0.00125 = 0.00155, and the totals follow the new cost.
    ledger.settle("charge-1", 1'000, 500, confirmedPolicy());
    const UsageCharge& charge = ledger.charges().front();
    EXPECT_DOUBLE_EQ(charge.cost, 0.00155);
    EXPECT_FALSE(charge.estimated);
    EXPECT_EQ(charge.inputTokens, 1'000);
    EXPECT_EQ(charge.outputTokens, 500);
    EXPECT_DOUBLE_EQ(ledger.total("session-1", std::nullopt), 0.00155);

    // A second report replaces the first.
    ledger.settle("charge-1", 0, 0, confirmedPolicy());
    EXPECT_EQ(ledger.charges().front().cost, 0.0);
    EXPECT_EQ(ledger.total(std::nullopt, day), 0.0);

    // Expired rates still price an answer that arrives late.
    UsagePolicy expired = confirmedPolicy();
    expired.rateValidUntil = now - 1;
    expired.ratesConfirmed = false;
    // The price is still applied with ratesConfirmed set to false: 2,000 × 0.30 / 1e6 = 0.0006.
    ledger.settle("charge-1", 2'000, 0, expired);
    EXPECT_DOUBLE_EQ(ledger.charges().front().cost, 0.0006);
}

TEST(UsageLedger, AnswersThatFailedAreStillSettledWithTheirCounts)
{
    // Each fixture holds a provider answer that did not succeed, and its usage counts must still
    // be read and priced.
    struct FailedAnswer {
        std::string_view fixture;
        AIProvider provider;
        std::string_view model;
        double cost;
    };
    const FailedAnswer answers[] = {
        { "gemini/response-prompt-blocked.json", AIProvider::gemini, "gemini-3.8-flash",
            0.0000036 },
        { "gemini/response-max-tokens-thoughts-only.json", AIProvider::gemini, "gemini-3.8-flash",
            0.0012857 },
        { "anthropic/response-refusal.json", AIProvider::anthropic, "claude-haiku-5-5", 0.000015 },
        { "openai/response-incomplete-max-output-tokens.json", AIProvider::openAI, "gpt-6-luna",
            0.0000643 },
    };
    for (const FailedAnswer& answer : answers) {
        SCOPED_TRACE(answer.fixture);
        UsagePolicy policy = confirmedPolicy();
        // The policy is rebuilt for each provider, so that settle's model and provider check
        // passes for every fixture.
        policy.confirmedProviderID = std::string(rawValue(answer.provider));
        policy.confirmedModelID = std::string(answer.model);
        UsageLedger ledger;
        reserve(ledger, { .model = answer.model, .provider = answer.provider }, policy);
        // Yields the reported input and output counts for that provider and model, which settle
        // then prices.
        const auto counts = ProviderRequest::usage(
            test::providerFixture(answer.fixture), answer.provider, answer.model);
        ASSERT_TRUE(counts.has_value());
        ledger.settle("charge-1", counts->input, counts->output, policy);
        EXPECT_FALSE(ledger.charges().front().estimated);
        EXPECT_DOUBLE_EQ(ledger.charges().front().cost, answer.cost);
    }
}

TEST(UsageLedger, SettleLeavesTheEstimateWhenItCannotPrice)
{
    UsageLedger ledger;
    reserve(ledger, {}, confirmedPolicy());
    // Every call below must leave the ledger equal to this copy: settle returns without throwing
    // and keeps the estimate.
    const UsageLedger reserved = ledger;

    UsagePolicy otherModel = confirmedPolicy();
    otherModel.confirmedModelID = "gemini-3.8-pro";
    UsagePolicy otherProvider = confirmedPolicy();
    otherProvider.confirmedProviderID = "openai";
    UsagePolicy overflowing = confirmedPolicy(1e308, 1e308);

    // Negative counts, an unknown id, a policy for another model or provider, and a price that
    // overflows are each ignored. 1,000,000 tokens each way at 1e308 per million add up to 2e308,
    // which is more than a double holds.
    ledger.settle("charge-1", -1, 10, confirmedPolicy());
    ledger.settle("charge-1", 10, -1, confirmedPolicy());
    ledger.settle("charge-2", 10, 10, confirmedPolicy());
    ledger.settle("charge-1", 10, 10, otherModel);
    ledger.settle("charge-1", 10, 10, otherProvider);
    ledger.settle("charge-1", 1'000'000, 1'000'000, overflowing);
    EXPECT_EQ(ledger, reserved);
}

TEST(UsageLedger, StoredChargesWithoutModelOrProviderStillSettle)
{
    // A ledger built from stored charges settles them like reserved ones: 1,000,000 input tokens
    // at 0.30 per million replace the stored 0.5 with 0.3.
    UsageLedger ledger({ storedCharge("old", "s", "2025-01-02", 0.5) });
    ledger.settle("old", 1'000'000, 0, confirmedPolicy());
    EXPECT_DOUBLE_EQ(ledger.charges().front().cost, 0.3);
    EXPECT_FALSE(ledger.charges().front().estimated);
}

TEST(UsageLedger, Totals)
{
    // An empty ledger totals zero.
    EXPECT_EQ(UsageLedger().total(std::nullopt, std::nullopt), 0.0);
    const UsageLedger ledger({
        storedCharge("1", "a", "2026-05-06", 0.25),
        storedCharge("2", "b", "2026-05-06", 0.5),
        storedCharge("3", "a", "2026-05-07", 1.0, /*estimated=*/false),
        storedCharge("4", "a", "2026-05-07", 2.0),
    });
    // Estimated and settled charges count alike, and a missing filter matches every charge. For
    // example, session a on 2026-05-07 sums 1.0 + 2.0 = 3.0, and filters that match nothing give
    // 0.
    EXPECT_EQ(ledger.total(std::nullopt, std::nullopt), 3.75);
    EXPECT_EQ(ledger.total("a", std::nullopt), 3.25);
    EXPECT_EQ(ledger.total(std::nullopt, "2026-05-06"), 0.75);
    EXPECT_EQ(ledger.total("a", "2026-05-07"), 3.0);
    EXPECT_EQ(ledger.total("b", "2026-05-07"), 0.0);
    EXPECT_EQ(ledger.total("c", std::nullopt), 0.0);
}

// The plain definition of a total: the costs of the matching charges added in ledger order.
double inOrderSum(const UsageLedger& ledger, std::optional<std::string_view> session,
    std::optional<std::string_view> dayKey)
{
    // Adding from zero in ledger order is the reference that UsageLedger::total must match
    // exactly.
    double sum = 0;
    for (const UsageCharge& charge : ledger.charges()) {
        if ((!session || charge.sessionID == *session) && (!dayKey || charge.day == *dayKey))
            sum += charge.cost;
    }
    return sum;
}

TEST(UsageLedger, IndexedTotalsEqualInOrderSumsAfterSettlingEarlierCharges)
{
    // Costs of very different sizes make the result depend on the order of the additions.
    UsagePolicy policy = confirmedPolicy(0.1, 0.7);
    // The raised limits keep the 60 reservations from being refused on cost, and 30 per day stays
    // under the request limit.
    policy.sessionLimit = 1e9;
    policy.dailyLimit = 1e9;
    UsageLedger ledger;
    for (int i = 0; i < 60; ++i) {
        // Sessions cycle through s0, s1 and s2, days alternate, and sizes are scattered so costs
        // differ in magnitude. For example, i = 1 reserves 7,920 input bytes and a 4,730 output
        // limit.
        reserve(ledger,
            { .id = "c" + std::to_string(i),
                .sessionID = "s" + std::to_string(i % 3),
                .dayKey = i % 2 == 0 ? "2026-05-06" : "2026-05-07",
                .inputBytes = 1 + (i * 7919) % 100'003,
                .outputLimit = 1 + (i * 104'729) % 5'000 },
            policy);
    }
    // Settles every seventh charge, c0 through c56, which changes costs spread through the middle
    // of the ledger.
    for (int i = 0; i < 60; i += 7)
        ledger.settle("c" + std::to_string(i), (i * 31) % 977, 1 + i * 13, policy);
    for (const std::optional<std::string_view> session : { std::optional<std::string_view>(),
             std::optional<std::string_view>("s0"), std::optional<std::string_view>("s1") }) {
        for (const std::optional<std::string_view> dayKey :
            { std::optional<std::string_view>(), std::optional<std::string_view>("2026-05-06"),
                std::optional<std::string_view>("2026-05-07") }) {
            // EXPECT_EQ with no tolerance requires the total to come out exactly as the in-order
            // addition does.
            EXPECT_EQ(ledger.total(session, dayKey), inOrderSum(ledger, session, dayKey));
        }
    }
}

TEST(UsageLedgerJSON, WritesFieldNamesAndLeavesAbsentOptionalsOut)
{
    UsageLedger ledger;
    // Keys come out in alphabetical order, and the unset inputTokens and outputTokens are left out
    // rather than written as null.
    reserve(ledger, { .id = "A", .sessionID = "S" }, confirmedPolicy());
    EXPECT_EQ(encodeJSONText(ledger),
        R"({"charges":[{"cost":0.02224,"day":"2026-05-06","estimated":true,"id":"A",)"
        R"("modelID":"gemini-3.8-flash","providerID":"gemini","sessionID":"S"}]})");
    ledger.settle("A", 10, 20, confirmedPolicy());
    // Once the charge is settled, its token counts are written and read back along with the rest
    // of it.
    const UsageLedger read = decodeJSONText<UsageLedger>(encodeJSONText(ledger));
    EXPECT_EQ(read, ledger);
    EXPECT_EQ(read.charges().front().outputTokens, 20);
}

TEST(UsageLedgerJSON, DirectTextEqualsTheTreeWriting)
{
    // Costs in every layout the writer uses: whole, fixed, small fixed, and exponent forms.
    const double costs[] = { 0.0, 2.0, 0.5, 1e15, 123456.789, 0.0001, 0.00001, 1.5e-7, 0.02224,
        0.1 + 0.2, 1e16, 2.5e17, 5e-324, 1.7976931348623157e308, 0.00155 };
    std::vector<UsageCharge> charges;
    for (const double cost : costs)
        charges.push_back(
            storedCharge("id-" + std::to_string(charges.size()), "s/1", "2026-05-06", cost));
    // An id with a quote, a backslash, a control byte, a tab and a non-ASCII letter, plus
    // outputTokens at the largest int64, tests escaping and integer writing in both writers.
    UsageCharge escaped
        = storedCharge("quote \" back\\slash \x01 tab\t \u00e9", "s", "d", 0.25, false);
    escaped.inputTokens = 0;
    escaped.outputTokens = 9'223'372'036'854'775'807;
    escaped.providerID = "openai";
    escaped.modelID = "gpt-6-luna";
    charges.push_back(escaped);
    const UsageLedger ledger(std::move(charges));
    // The direct text writer must match the generic writer of the encoded tree byte for byte.
    EXPECT_EQ(encodeJSONText(ledger), writeJSON(encodeJSON(ledger)));
    EXPECT_EQ(decodeJSONText<UsageLedger>(encodeJSONText(ledger)), ledger);

    // Costs of real requests: both writers give each cost its shortest digits, so the texts are
    // the same; the direct and the generic reader read them back alike.
    const UsageLedger sample = test::sampleUsageLedger(5'000);
    const std::string text = encodeJSONText(sample);
    EXPECT_EQ(text, writeJSON(encodeJSON(sample)));
    EXPECT_EQ(decodeJSONText<UsageLedger>(text), sample);
    EXPECT_EQ(decodeJSON<UsageLedger>(parseJSON(text)), sample);

    // A reused string is replaced whole: after a longer text, after a shorter one, after itself.
    std::string reused = "stale text that is not JSON";
    // Writes sample over stale text, the smaller ledger over sample, ledger over itself, then
    // sample over ledger, so no leftover of a longer earlier text can survive.
    for (const UsageLedger* written : { &sample, &ledger, &ledger, &sample }) {
        encodeJSONText(*written, reused);
        EXPECT_EQ(reused, writeJSON(encodeJSON(*written)));
    }
}

TEST(UsageLedgerJSON, RefusesToWriteTextThatIsNotUTF8)
{
    // The id's bytes are not valid UTF-8, so writing throws JSONError instead of emitting them.
    EXPECT_THROW(
        (void)encodeJSONText(UsageLedger({ storedCharge("a\xC3", "s", "d", 0.5) })), JSONError);
}

TEST(UsageLedgerJSON, ReadsStrictly)
{
    const std::string_view charge = R"("id":"A","sessionID":"S","day":"2026-05-06")";
    // Wraps the three required string keys and the given fields in a one-charge ledger, and
    // reports whether decoding succeeded.
    const auto decodes = [&](std::string_view rest) {
        try {
            (void)decodeJSONText<UsageLedger>(
                "{\"charges\":[{" + std::string(charge) + std::string(rest) + "}]}");
            return true;
        } catch (const JSONError&) {
            return false;
        }
    };
    // Unknown keys are skipped, a token count of 10.0 reads as an integer, and null reads as
    // absent. A missing cost, a cost given as a string, a non-boolean estimated, fractional or
    // negative tokens, a negative cost and a cost beyond the double range are all refused.
    EXPECT_TRUE(decodes(R"(,"cost":0.5,"estimated":true,"note":"unknown keys are ignored")"));
    EXPECT_TRUE(decodes(R"(,"cost":0.5,"estimated":false,"inputTokens":10.0,"outputTokens":null)"));
    EXPECT_FALSE(decodes(R"(,"estimated":true)"));
    EXPECT_FALSE(decodes(R"(,"cost":"0.5","estimated":true)"));
    EXPECT_FALSE(decodes(R"(,"cost":0.5,"estimated":1)"));
    EXPECT_FALSE(decodes(R"(,"cost":0.5,"estimated":false,"inputTokens":1.5)"));
    EXPECT_FALSE(decodes(R"(,"cost":0.5,"estimated":false,"inputTokens":-1)"));
    EXPECT_FALSE(decodes(R"(,"cost":-0.5,"estimated":true)"));
    EXPECT_FALSE(decodes(R"(,"cost":1e999,"estimated":true)"));
    // The charges key is required and must be an array.
    EXPECT_THROW((void)decodeJSONText<UsageLedger>("{}"), JSONError);
    EXPECT_THROW((void)decodeJSONText<UsageLedger>(R"({"charges":{}})"), JSONError);
}

TEST(UsagePolicyJSON, RoundTripAndRequiredKeys)
{
    const UsagePolicy policy = confirmedPolicy();
    EXPECT_EQ(decodeJSONText<UsagePolicy>(encodeJSONText(policy)), policy);
    // A default policy writes only its six required keys, sorted, and leaves out the confirmation
    // fields while they are unset.
    EXPECT_EQ(encodeJSONText(UsagePolicy {}),
        R"({"dailyLimit":10.0,"dailyRequestLimit":300,"inputPerMillion":0.0,"outputPerMillion":0.0,)"
        R"("ratesConfirmed":false,"sessionLimit":2.0})");
    // Without the request limit the stored policy is refused as a whole.
    EXPECT_THROW((void)decodeJSONText<UsagePolicy>(
                     R"({"sessionLimit":2,"dailyLimit":10,"inputPerMillion":0,)"
                     R"("outputPerMillion":0,"ratesConfirmed":false})"),
        JSONError);
}

TEST(UsagePolicy, ConfirmationNeedsProviderModelAndCurrentRates)
{
    const UsagePolicy policy = confirmedPolicy();
    // Confirmation needs the exact model string, so a trailing space fails it. It also needs the
    // same provider and an instant strictly before a finite rateValidUntil; a policy with no
    // expiry or an infinite one is never confirmed.
    EXPECT_TRUE(isConfirmed(policy, flashModelID, AIProvider::gemini, now));
    EXPECT_FALSE(isConfirmed(policy, "", AIProvider::gemini, now));
    EXPECT_FALSE(isConfirmed(policy, "gemini-3.8-flash ", AIProvider::gemini, now));
    EXPECT_FALSE(isConfirmed(policy, flashModelID, AIProvider::openAI, now));
    EXPECT_FALSE(isConfirmed(policy, flashModelID, AIProvider::gemini, *policy.rateValidUntil));
    UsagePolicy noExpiry = policy;
    noExpiry.rateValidUntil.reset();
    EXPECT_FALSE(isConfirmed(noExpiry, flashModelID, AIProvider::gemini, now));
    UsagePolicy infiniteExpiry = policy;
    infiniteExpiry.rateValidUntil = std::numeric_limits<double>::infinity();
    EXPECT_FALSE(isConfirmed(infiniteExpiry, flashModelID, AIProvider::gemini, now));
}

} // namespace
} // namespace norvail
