/*
 * Tests UsageLedgerStore, which keeps a UsageLedger in "usage.json" under a given folder. A
 * missing file loads as an empty ledger and is not created. Save writes the file owner-only,
 * narrows a looser one, and leaves no temporary file, and a saved ledger loads back equal. Each
 * malformed body, and a folder in place of the file, fails with kind unreadable while the file
 * stays as it was. Saving into a missing folder fails with kind write.
 */
#include "platform/provider/usage_ledger_store.h"

#include "tests/support/temporary_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <sys/stat.h>

namespace norvail {
namespace {

using Kind = UsageLedgerStore::Failure::Kind;

// Bypasses the store, so tests can plant any content or permissions at its path.
void writePlainFile(const std::filesystem::path& path, std::string_view text)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << text;
}

unsigned permissions(const std::filesystem::path& path)
{
    struct stat status { };
    EXPECT_EQ(::stat(path.c_str(), &status), 0);
    return status.st_mode & 0777u;
}

// These rates give the settled total checked below.
UsagePolicy confirmedPolicy()
{
    UsagePolicy policy;
    policy.inputPerMillion = 0.30;
    policy.outputPerMillion = 2.50;
    policy.ratesConfirmed = true;
    policy.confirmedModelID = "gemini-3.8-flash";
    policy.rateValidUntil = 900'000'000;
    return policy;
}

// Passes only if the operation throws a Failure of the given kind. No throw adds a failure naming
// that kind; another exception type escapes and fails the test.
void expectFailure(const auto& operation, Kind kind)
{
    try {
        operation();
        ADD_FAILURE() << "no failure; expected " << name(kind);
    } catch (const UsageLedgerStore::Failure& failure) {
        EXPECT_EQ(failure.kind(), kind);
    }
}

TEST(UsageLedgerStore, MissingFileIsAnEmptyLedger)
{
    test::TemporaryFolder folder;
    const UsageLedgerStore store(folder.path());
    EXPECT_EQ(store.url(), folder.path() / "usage.json");
    EXPECT_TRUE(store.load().charges().empty());
    // Loading a missing file does not create it.
    EXPECT_FALSE(std::filesystem::exists(store.url()));
}

TEST(UsageLedgerStore, SavesOwnerOnlyAndReadsBack)
{
    test::TemporaryFolder folder;
    const UsageLedgerStore store(folder.path());
    // A file left readable by others is narrowed on the next save.
    writePlainFile(store.url(), R"({"charges":[]})");
    // Loosened to 0644 beforehand, so the 0600 checks show that save narrows an existing file.
    std::filesystem::permissions(store.url(), std::filesystem::perms(0644));

    UsageLedger ledger;
    const UsagePolicy policy = confirmedPolicy();
    ledger.reserve("c1", "s1", "2026-05-06", 40'000, 4'096, policy, "gemini-3.8-flash",
        AIProvider::gemini, 800'000'000);
    store.save(ledger);
    EXPECT_EQ(permissions(store.url()), 0600u);
    ledger.settle("c1", 1'000, 500, policy);
    store.save(ledger);
    // A second save, replacing the file, keeps owner-only permissions.
    EXPECT_EQ(permissions(store.url()), 0600u);

    const UsageLedger read = store.load();
    EXPECT_EQ(read, ledger);
    // The total is the settled cost, not the reserved estimate: 1,000 × 0.30 / 1,000,000 + 500 ×
    // 2.50 / 1,000,000 = 0.0003 + 0.00125 = 0.00155.
    EXPECT_DOUBLE_EQ(read.total("s1", std::nullopt), 0.00155);
    for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
        EXPECT_EQ(entry.path().filename(), "usage.json"); // no temporary file left behind
}

TEST(UsageLedgerStore, UnreadableLedgerIsRefusedAndLeftAsItIs)
{
    // Empty, truncated, a cost given as text, a missing cost, a cost beyond the range of double,
    // and a wrong top-level key.
    const std::string_view bodies[] = {
        "",
        "{\"charges\":[",
        R"({"charges":[{"id":"a","sessionID":"s","day":"2026-05-06","cost":"0.1","estimated":true}]})",
        R"({"charges":[{"id":"a","sessionID":"s","day":"2026-05-06","estimated":true}]})",
        R"({"charges":[{"id":"a","sessionID":"s","day":"2026-05-06","cost":1e999,"estimated":true}]})",
        R"({"ledger":[]})",
    };
    for (const std::string_view body : bodies) {
        SCOPED_TRACE(body);
        test::TemporaryFolder folder;
        const UsageLedgerStore store(folder.path());
        writePlainFile(store.url(), body);
        expectFailure([&] { (void)store.load(); }, Kind::unreadable);
        std::ifstream file(store.url(), std::ios::binary);
        const std::string kept(
            (std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        // The file must survive byte for byte, so a failed load neither rewrites nor clears it.
        EXPECT_EQ(kept, body);
    }
}

TEST(UsageLedgerStore, AFolderInPlaceOfTheFileIsUnreadable)
{
    test::TemporaryFolder folder;
    const UsageLedgerStore store(folder.path());
    // A folder at the file's path counts as unreadable, not as a missing file that loads empty.
    std::filesystem::create_directory(store.url());
    expectFailure([&] { (void)store.load(); }, Kind::unreadable);
}

TEST(UsageLedgerStore, SavingIntoAMissingFolderFails)
{
    test::TemporaryFolder folder;
    const UsageLedgerStore store(folder.path() / "missing");
    // Save does not create the missing folder; it fails with kind write.
    expectFailure([&] { store.save(UsageLedger()); }, Kind::write);
}

} // namespace
} // namespace norvail
