#include "core/storage/opportunity_payload.h"

#include "core/json/json_coding.h"
#include "core/storage/opportunity_summary.h"

#include "tests/support/sample_state.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

using namespace norvail;

namespace {

// What the list shows of a payload when the whole record is decoded.
std::optional<OpportunitySummary> listedWhole(std::string_view payload)
{
    const OpportunityState state = OpportunityPayload::decode(payload);
    if (state.deleted)
        return std::nullopt;
    return summaryOf(state);
}

// The message of the error `operation` throws, or nothing when it succeeds.
template <typename Operation> std::optional<std::string> errorOf(Operation&& operation)
{
    try {
        (void)operation();
    } catch (const JSONError& error) {
        return std::string(error.what());
    }
    return std::nullopt;
}

// `payload` with the first occurrence of `from` replaced by `to`.
std::string replaced(std::string payload, std::string_view from, std::string_view to)
{
    const std::size_t at = payload.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos)
        payload.replace(at, from.size(), to);
    return payload;
}

OpportunityState plain(std::string company, std::string title)
{
    return makeOpportunityState("OPP-1", std::move(company), std::move(title), Language::spanish,
        /*isDemo=*/false);
}

std::string encoded(const OpportunityState& state)
{
    return OpportunityPayload::encode(state);
}

std::vector<std::string> validPayloads()
{
    OpportunityState deleted = test::fullSampleState();
    deleted.deleted = true;
    OpportunityState escaped = plain("Quote \" backslash \\ slash / tab \t line\nend \x01",
        "\xF0\x9F\x98\x80 \xE4\xB8\xAD\xE6\x96\x87 \xD9\x85\xD8\xB1\xD8\xAD\xD8\xA8\xD8\xA7");
    // Decomposed accents are read back composed by both readers.
    OpportunityState decomposed = plain("Cre\xCC\x81"
                                        "dito Andino",
        "Revisio\xCC\x81n");
    const std::string minimal = encoded(plain("", ""));
    return {
        encoded(test::fullSampleState()),
        encoded(test::sampleStateWithSources(45)),
        encoded(deleted),
        encoded(escaped),
        encoded(decomposed),
        minimal,
        // Members the record leaves out when absent, written as null instead.
        replaced(minimal, "\"company\"", "\"cue\":null,\"callPlan\":null,\"company\""),
        // Escapes, white space and member order as another writer might give them; an unknown
        // member; the flag written twice (the last one counts).
        replaced(minimal, "\"company\":\"\"",
            "\"deleted\": true ,\n \"company\" : \"Caf\\u00e9 \\ud83d\\ude00\\/\\\"\","
            "\"later\":{\"a\":[1,2.5e3,null,\"x\"]}"),
        // A byte-order mark: a form the direct scan leaves to the whole decoder, which reads it.
        "\xEF\xBB\xBF" + minimal,
    };
}

} // namespace

TEST(OpportunityPayloadSummary, ListsWhatTheWholeDecodeListsForVariedRecords)
{
    for (const std::string& payload : validPayloads()) {
        SCOPED_TRACE(payload.substr(0, 120));
        const std::optional<OpportunitySummary> whole = listedWhole(payload);
        EXPECT_EQ(OpportunityPayload::decodeSummary(payload), whole);
    }
    // The table covers both outcomes and text that needed decoding.
    const auto rows = validPayloads();
    EXPECT_EQ(OpportunityPayload::decodeSummary(rows[2]), std::nullopt);
    EXPECT_EQ(OpportunityPayload::decodeSummary(rows[0])->company,
        "Cl\xC3\xADnica A\xC3\xB1o Nuevo / Norte");
    EXPECT_EQ(OpportunityPayload::decodeSummary(rows[4])->company,
        "Cr\xC3\xA9"
        "dito Andino");
}

TEST(OpportunityPayloadSummary, RefusesADamagedPayloadWithTheWholeDecodersError)
{
    const std::string payload = encoded(test::sampleStateWithSources(3));
    const std::string company = "\"company\":\"Cl\xC3\xADnica A\xC3\xB1o Nuevo \\/ Norte\"";
    const std::vector<std::string> damaged = {
        "",
        "[]",
        "not json",
        payload.substr(0, payload.size() / 2),
        payload + "x",
        replaced(payload, company, "\"company\":5"),
        replaced(payload, company, "\"company\":null"),
        replaced(payload, company, "\"company\":\"\xFF\""),
        replaced(payload, company, "\"company\":\"\\ud800\""),
        replaced(payload, company, "\"other\":1"),
        replaced(payload, "\"deleted\":false", "\"deleted\":\"no\""),
        replaced(payload, "\"schemaVersion\":1", "\"schemaVersion\":1.5"),
        replaced(payload, "\"phase\":\"", "\"phase\":\"x"),
        // Lists and nested records: well-formed JSON of the wrong kind, or not JSON at all.
        replaced(payload, "\"sources\":[", "\"sources\":{},\"x\":["),
        replaced(payload, "\"accepted\":[", "\"accepted\":null,\"x\":["),
        replaced(payload, "\"profile\":{", "\"profile\":[],\"x\":{"),
        replaced(payload, "\"sessionID\":\"SESSION-1\"", "\"sessionID\":\"SESSION-\xC3\""),
        replaced(payload, "\"sessionID\":\"SESSION-1\"", "\"sessionID\":SESSION"),
    };
    for (const std::string& bytes : damaged) {
        SCOPED_TRACE(bytes.substr(0, 160));
        const std::optional<std::string> whole
            = errorOf([&] { return OpportunityPayload::decode(bytes); });
        ASSERT_TRUE(whole.has_value());
        EXPECT_EQ(errorOf([&] { return OpportunityPayload::decodeSummary(bytes); }), whole);
    }
}

TEST(OpportunityPayloadSummary, DamageInsideANestedRecordIsLeftToTheWholeDecode)
{
    // Well-formed JSON with a list element that is no valid source: the list row is still
    // read, and opening the record reports the damage.
    const std::string payload = replaced(
        encoded(test::sampleStateWithSources(1)), "\"channel\":\"meeting\"", "\"channel\":\"fax\"");
    EXPECT_TRUE(errorOf([&] { return OpportunityPayload::decode(payload); }).has_value());
    const std::optional<OpportunitySummary> row = OpportunityPayload::decodeSummary(payload);
    ASSERT_TRUE(row.has_value());
    EXPECT_EQ(row->id, test::sampleStateWithSources(1).id);
}
