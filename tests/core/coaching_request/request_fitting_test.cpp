#include "core/coaching_request/request_fitting.h"

#include "tests/support/sample_record.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

using namespace norvail;

namespace {

// A prepare input whose budget is remembered in its recently shown texts, so a test can tell
// which attempt an input came from.
ReasoningInput inputForBudget(std::int64_t budget)
{
    return ReasoningInput(test::stateWithSources({}), AnalysisWindow {}, {}, /*isRecap=*/false,
        ReasoningProfile::prepare, { std::to_string(budget) }, std::nullopt, std::nullopt);
}

struct Recorder {
    std::vector<std::int64_t> budgets;

    InputBuilder builder()
    {
        return [this](std::int64_t budget) -> std::optional<ReasoningInput> {
            budgets.push_back(budget);
            return inputForBudget(budget);
        };
    }
};

// An estimate that reads the sizes it reports from a list, one per attempt.
RequestEstimate estimates(std::vector<std::int64_t> sizes)
{
    auto next = std::make_shared<std::size_t>(0);
    return [sizes = std::move(sizes), next](const ReasoningInput&) -> std::optional<std::int64_t> {
        return sizes.at((*next)++);
    };
}

// A row whose payload is 3,000 bytes once escaped (69 bytes of keys and id around 2,931 letters).
Source rowOf3000Bytes(std::string id)
{
    Source row = makeSource("OPP-1", 1, std::string(2'931, 'a'), Channel::meeting,
        SourceFinality::finalized, 0, std::move(id));
    return row;
}

std::vector<std::string> idsOf(const std::vector<Source>& rows)
{
    std::vector<std::string> ids;
    for (const Source& row : rows)
        ids.push_back(row.id);
    return ids;
}

} // namespace

TEST(RequestFitting, ShrinksTheBudgetByTheExcessAndTheMargin)
{
    Recorder recorder;
    const std::optional<ReasoningInput> input
        = fittedInput(44'000, 84'000, recorder.builder(), estimates({ 90'000, 84'500, 84'000 }));

    // 44,000 − 6,000 − 512, then 37,488 − 500 − 512; an estimate equal to the limit fits.
    EXPECT_EQ(recorder.budgets, (std::vector<std::int64_t> { 44'000, 37'488, 36'476 }));
    ASSERT_TRUE(input.has_value());
    EXPECT_EQ(input->recentlyShown, std::vector<std::string> { "36476" });
}

TEST(RequestFitting, GivesNothingBelowTheFloorOrAfterEightAttempts)
{
    {
        SCOPED_TRACE("start below the floor: the builder is never called");
        Recorder recorder;
        EXPECT_FALSE(fittedInput(1'999, 84'000, recorder.builder(), estimates({})).has_value());
        EXPECT_TRUE(recorder.budgets.empty());
    }
    {
        SCOPED_TRACE("the floor itself is tried");
        Recorder recorder;
        EXPECT_TRUE(
            fittedInput(2'000, 84'000, recorder.builder(), estimates({ 1'000 })).has_value());
        EXPECT_EQ(recorder.budgets, std::vector<std::int64_t> { 2'000 });
    }
    {
        SCOPED_TRACE("a shrink that falls below the floor ends the loop");
        Recorder recorder;
        EXPECT_FALSE(
            fittedInput(3'000, 84'000, recorder.builder(), estimates({ 84'600 })).has_value());
        EXPECT_EQ(recorder.budgets, std::vector<std::int64_t> { 3'000 });
    }
    {
        SCOPED_TRACE("eight attempts, each 1 byte over");
        Recorder recorder;
        EXPECT_FALSE(fittedInput(
            44'000, 84'000, recorder.builder(), estimates(std::vector<std::int64_t>(8, 84'001)))
                         .has_value());
        EXPECT_EQ(recorder.budgets,
            (std::vector<std::int64_t> {
                44'000, 43'487, 42'974, 42'461, 41'948, 41'435, 40'922, 40'409 }));
    }
    {
        SCOPED_TRACE("no input for a budget");
        int calls = 0;
        const InputBuilder none = [&calls](std::int64_t) -> std::optional<ReasoningInput> {
            ++calls;
            return std::nullopt;
        };
        EXPECT_FALSE(fittedInput(44'000, 84'000, none, estimates({})).has_value());
        EXPECT_EQ(calls, 1);
    }
    {
        SCOPED_TRACE("an input that cannot be measured");
        Recorder recorder;
        const RequestEstimate unmeasurable
            = [](const ReasoningInput&) { return std::optional<std::int64_t> {}; };
        EXPECT_FALSE(fittedInput(44'000, 84'000, recorder.builder(), unmeasurable).has_value());
        EXPECT_EQ(recorder.budgets, std::vector<std::int64_t> { 44'000 });
    }
}

TEST(RequestFitting, EscapedLengthCountsEscapesAndBytes)
{
    EXPECT_EQ(jsonEscapedLength(""), 0);
    // He said \"hi\"\/bye\n é : the quotation marks, the solidus and the line feed take two bytes,
    // the é two UTF-8 bytes.
    EXPECT_EQ(jsonEscapedLength("He said \"hi\"/bye\n \u00E9"), 24);
    EXPECT_EQ(jsonEscapedLength("\xFF"), unmeasurableBytes);
}

TEST(RequestFitting, EstimateCountsTheSchemaTwiceAndTheOverhead)
{
    const CoachContract contract { "ab\"", "{\"k\":1}", Json { { "type", "STRING" } } };
    // 4 (ab\") + 9 ({\"k\":1}) + 2 × 17 ({"type":"STRING"}) + 1,500.
    EXPECT_EQ(estimatedRequestBytes(contract), std::optional<std::int64_t> { 1'547 });
}

TEST(RequestFitting, RowBytesAreTheTwiceEscapedRowPlusASeparator)
{
    Source source = makeSource(
        "OPP-1", 2, "a\"b/c\nd \u00E9", Channel::microphone, SourceFinality::finalized, 0, "s-1");
    source.speaker = Speaker::consultant;
    EXPECT_EQ(draftRowBytes(source), 118);
    EXPECT_EQ(draftRowBytes(rowOf3000Bytes("r1")), 3'000);
}

TEST(RequestFitting, TrimmedMiddleKeepsTheStartAndTheEnd)
{
    std::vector<Source> seven;
    for (int i = 1; i <= 7; ++i)
        seven.push_back(rowOf3000Bytes("r" + std::to_string(i)));

    struct Case {
        const char* name;
        std::vector<Source> rows;
        std::int64_t maxBytes;
        std::vector<std::string> kept;
    };
    std::vector<Source> bigLast
        = { rowOf3000Bytes("r1"), rowOf3000Bytes("r2"), rowOf3000Bytes("r3") };
    bigLast.back().text = std::string(9'931, 'a'); // 10,000 bytes
    std::vector<Source> bigFirst = bigLast;
    std::swap(bigFirst.front(), bigFirst.back());
    const Case cases[] = {
        { "everything fits", seven, 21'000, { "r1", "r2", "r3", "r4", "r5", "r6", "r7" } },
        // Head within 4,000 takes one row; 7,000 remain, the tail takes the last two.
        { "the worked example", seven, 10'000, { "r1", "r6", "r7" } },
        // Head within 8,399 takes two rows; 14,999 remain, the tail takes four.
        { "one byte short of all", seven, 20'999, { "r1", "r2", "r4", "r5", "r6", "r7" } },
        // 6,000 is exactly 40 % of 15,000 and the three tail rows exactly what remains.
        { "head and tail exactly at their limits", seven, 15'000,
            { "r1", "r2", "r5", "r6", "r7" } },
        // The first row alone is over 40 %: no head, the tail fills the budget.
        { "first row over the head limit", bigFirst, 13'000, { "r2", "r1" } },
        // The last row does not fit what the head left: the tail is empty.
        { "last row over what remains", bigLast, 9'000, { "r1" } },
        { "no rows", {}, 0, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(idsOf(trimmedMiddle(c.rows, c.maxBytes)), c.kept);
    }
}
