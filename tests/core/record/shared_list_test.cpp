/*
 * Tests SharedList, a chunked list whose copies share storage until written. It must read like the
 * vector it was built from, through indexing, iterators and std::ranges. A write through non-const
 * access copies only the chunk it touches, and each write renews the stamp while const reads leave
 * it alone. The tests also check growth and shrinking across chunk edges and that its JSON matches
 * a vector's.
 */
#include "core/record/shared_list.h"
#include "core/record/shared_list_json.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <string>
#include <utility>
#include <vector>

namespace norvail {
namespace {

// 150 elements span three chunks of 64.
std::vector<std::string> numbered(int count)
{
    // Values are built in order, so value i sits at index i and each test can name an expected
    // element by its index.
    std::vector<std::string> values;
    for (int i = 0; i < count; ++i)
        values.push_back("value " + std::to_string(i));
    return values;
}

TEST(SharedList, ReadsLikeTheVectorItWasMadeFrom)
{
    const std::vector<std::string> values = numbered(150);
    const SharedList<std::string> list(values);
    EXPECT_EQ(list.size(), 150u);
    EXPECT_EQ(list, values);
    EXPECT_EQ(list.toVector(), values);
    EXPECT_EQ(list[64], "value 64");
    EXPECT_EQ(list.back(), "value 149");
    EXPECT_TRUE(std::equal(list.rbegin(), list.rend(), values.rbegin(), values.rend()));
    EXPECT_EQ(std::ranges::find(list, "value 100") - list.begin(), 100);
    EXPECT_EQ(list.end() - list.begin(), 150);
}

TEST(SharedList, CopiesShareUntilOneIsWritten)
{
    const SharedList<std::string> original(numbered(150));
    SharedList<std::string> copy = original;
    // Comparing addresses through const access shows both lists read the same element; const
    // avoids the non-const path that would copy.
    EXPECT_EQ(&std::as_const(copy)[0], &original[0]);
    EXPECT_EQ(&std::as_const(copy)[140], &original[140]);

    // Index 70 is in the second chunk (64 to 127) and the append lands in the third (128 to 150),
    // so those two chunks are copied while the first stays shared.
    copy[70] = "changed";
    copy.push_back("appended");
    EXPECT_EQ(original[70], "value 70");
    EXPECT_EQ(original.size(), 150u);
    EXPECT_EQ(copy[70], "changed");
    EXPECT_EQ(copy.back(), "appended");
    // Only the chunks written were copied.
    EXPECT_EQ(&std::as_const(copy)[0], &original[0]);
    EXPECT_NE(&std::as_const(copy)[70], &original[70]);
    EXPECT_NE(&std::as_const(copy)[140], &original[140]);
    EXPECT_NE(copy, original);
}

TEST(SharedList, EveryWriteRenewsTheStampAndReadsKeepIt)
{
    using List = SharedList<std::string>;
    struct Case {
        const char* name;
        void (*write)(List&);
    };
    // The back case is a non-const call, which hands out a writable reference and so counts as a
    // write even though the result is discarded.
    const Case writes[] = {
        { "push_back", [](List& list) { list.push_back("new"); } },
        { "pop_back", [](List& list) { list.pop_back(); } },
        { "element", [](List& list) { list[3] = "value 3"; } },
        { "back", [](List& list) { (void)list.back(); } },
        { "iterator", [](List& list) { *list.begin() = "value 0"; } },
        { "clear", [](List& list) { list.clear(); } },
        { "erase", [](List& list) { list.erase(list.begin() + 1); } },
        { "insert", [](List& list) { list.insert(list.begin(), "first"); } },
        { "erase_if",
            [](List& list) { (void)erase_if(list, [](const std::string&) { return true; }); } },
        { "assign", [](List& list) { list = List(numbered(70)); } },
        { "copied over", [](List& list) { list = List(); } },
    };
    for (const Case& test : writes) {
        List list(numbered(70));
        const auto before = list.stamp();
        test.write(list);
        EXPECT_NE(list.stamp(), before) << test.name;
    }

    List list(numbered(70));
    const auto before = list.stamp();
    // Reading through a const reference takes the read paths, which leave the stamp alone.
    const List& reading = list;
    EXPECT_EQ(reading[3], "value 3");
    EXPECT_EQ(std::ranges::count(reading, "value 9"), 1);
    EXPECT_EQ(reading.back(), "value 69");
    EXPECT_EQ(list.stamp(), before);
    // A copy, and the list a move left behind, are not the list they came from.
    List copy = list;
    // A copy gets its own stamp, and moving it on does not bring back the original's.
    EXPECT_NE(copy.stamp(), before);
    const List moved = std::move(copy);
    EXPECT_NE(moved.stamp(), before);
    EXPECT_EQ(list.stamp(), before);
}

TEST(SharedList, WritingThroughIteratorsLeavesOtherCopies)
{
    const SharedList<std::string> original(numbered(70));
    SharedList<std::string> copy = original;
    // Range-for on a non-const list uses writable iterators, so the copy gets its own chunks
    // before elements change.
    for (std::string& value : copy)
        value += "!";
    EXPECT_EQ(copy[69], "value 69!");
    EXPECT_EQ(original[69], "value 69");
}

TEST(SharedList, AppendingRemovingAndRebuilding)
{
    SharedList<std::string> list;
    for (const std::string& value : numbered(129))
        list.push_back(value);
    EXPECT_EQ(list, numbered(129));
    // 129 elements fill two chunks and put one in a third; popping twice crosses back over the
    // chunk boundary.
    list.pop_back();
    EXPECT_EQ(list, numbered(128));
    list.pop_back();
    EXPECT_EQ(list, numbered(127));

    list.insert(list.begin(), "first");
    EXPECT_EQ(list.front(), "first");
    EXPECT_EQ(list[1], "value 0");
    EXPECT_EQ(list.size(), 128u);
    list.erase(list.begin());
    EXPECT_EQ(list, numbered(127));

    const auto removed
        = erase_if(list, [](const std::string& value) { return value.ends_with('0'); });
    // Values 0 to 126 ending in 0 are 0, 10, …, 120, thirteen of them, leaving 114; with 0 and 10
    // gone, index 9 holds value 11.
    EXPECT_EQ(removed, 13u);
    EXPECT_EQ(list.size(), 114u);
    EXPECT_EQ(list[9], "value 11");

    list = { "a", "b" };
    EXPECT_EQ(list, (std::vector<std::string> { "a", "b" }));
    list.clear();
    EXPECT_TRUE(list.empty());
    // A cleared list equals a freshly made empty one.
    EXPECT_EQ(list, SharedList<std::string> {});
}

TEST(SharedList, JSONIsThatOfAVector)
{
    const std::vector<std::string> values = numbered(70);
    const Json json = JSONCoder<SharedList<std::string>>::encode(SharedList<std::string>(values));
    EXPECT_EQ(writeJSON(json), writeJSON(JSONCoder<std::vector<std::string>>::encode(values)));
    EXPECT_EQ(JSONCoder<SharedList<std::string>>::decode(json), values);
}

} // namespace
} // namespace norvail
