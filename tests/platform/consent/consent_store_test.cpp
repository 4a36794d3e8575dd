/*
 * Tests the store that owns the consent log on disk. Only the first load of a folder acts: it
 * reads consent.json, or writes a starter book when the file is missing, and creates missing
 * folders as owner-only. A file that cannot be read is left exactly as found, and every later
 * update is turned off with a problem text. An update runs the change on a copy and saves it
 * before adopting it, so a refused change or a failed save keeps both the book and the file.
 * Observers are notified only when the book or the problem text actually changes.
 */
#include "platform/consent/consent_store.h"

#include "core/consent/consent_book_json.h"
#include "core/consent/consent_error.h"
#include "platform/files/atomic_file.h"
#include "tests/support/fake_clock.h"
#include "tests/support/sample_consent.h"
#include "tests/support/temporary_folder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

using namespace norvail;
namespace fs = std::filesystem;

// A fixed start time makes the starter book predictable, so a test can compare it with
// ConsentBook::starter(startedAt).
static constexpr Date startedAt = 800'000'000.0;

static std::string readAll(const fs::path& path)
{
    // Reads at most 1 << 20 bytes, which is 1,048,576.
    return readFileBounded(path, 1 << 20);
}

static void writeRaw(const fs::path& path, std::string_view bytes)
{
    // Truncates and writes the bytes unchecked, which lets a test plant a damaged or foreign file.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

static unsigned permissions(const fs::path& path)
{
    struct stat info { };
    EXPECT_EQ(::stat(path.c_str(), &info), 0);
    // Masking with 0777 keeps only the permission bits; for example, a regular file with mode
    // 0100600 gives 0600. If stat fails, the test is marked failed and the zeroed info gives 0.
    return info.st_mode & 0777;
}

// Every name in the folder, so that a leftover temporary file shows.
static std::vector<std::string> folderNames(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    // Sorting makes the comparison independent of the order in which the directory is listed.
    std::sort(names.begin(), names.end());
    return names;
}

static const auto addAna
    = [](ConsentBook& book) { (void)addPerson(book, "Ana Ruiz", std::nullopt, "p1"); };

// Each test gets a fresh temporary folder, a clock at startedAt and a store that has not loaded
// yet.
class ConsentStoreTest : public ::testing::Test {
protected:
    test::TemporaryFolder folder;
    test::FakeWallClock clock { startedAt };
    ConsentStore store { clock };
    fs::path file() const { return folder.path() / "consent.json"; }
};

TEST_F(ConsentStoreTest, BeforeLoadingEditsWait)
{
    EXPECT_EQ(store.problem(), "The consent log is still loading.");
    EXPECT_EQ(store.book(), ConsentBook {});
    bool ran = false;
    EXPECT_EQ(store.update([&](ConsentBook&) { ran = true; }), "The consent log is still loading.");
    EXPECT_FALSE(ran);
}

TEST_F(ConsentStoreTest, MissingFileGetsTheStarterLog)
{
    // After load, only consent.json is in the folder, so the starter book was written without
    // leaving a temporary file behind.
    store.load(folder.path());
    EXPECT_FALSE(store.problem());
    EXPECT_EQ(store.book(), ConsentBook::starter(startedAt));
    EXPECT_EQ(ConsentBook::decode(readAll(file())), ConsentBook::starter(startedAt));
    EXPECT_EQ(permissions(file()), 0600u);
    EXPECT_EQ(folderNames(folder.path()), std::vector<std::string> { "consent.json" });
}

TEST_F(ConsentStoreTest, MissingFolderIsCreatedPrivate)
{
    const fs::path root = folder.path() / "Norvail" / "data";
    store.load(root);
    EXPECT_FALSE(store.problem());
    EXPECT_EQ(permissions(folder.path() / "Norvail"), 0700u);
    EXPECT_EQ(permissions(root), 0700u);
    EXPECT_EQ(permissions(root / "consent.json"), 0600u);
}

TEST_F(ConsentStoreTest, OnlyTheFirstLoadActs)
{
    store.load(folder.path());
    ASSERT_FALSE(store.update(addAna));
    const ConsentBook loaded = store.book();

    const fs::path other = folder.path() / "other";
    // Later loads, whether from another folder or from the same one, are ignored: the book stays
    // as loaded and the next save goes to the first folder. The count of 2 shows the two added
    // people and no others.
    fs::create_directory(other);
    writeRaw(other / "consent.json", encoded(ConsentBook::starter(1.0)));
    store.load(other);
    store.load(folder.path());
    EXPECT_EQ(store.book(), loaded);
    ASSERT_FALSE(
        store.update([](ConsentBook& b) { (void)addPerson(b, "Ben", std::nullopt, "p2"); }));
    EXPECT_EQ(ConsentBook::decode(readAll(other / "consent.json")), ConsentBook::starter(1.0));
    EXPECT_EQ(ConsentBook::decode(readAll(file())).people.size(), 2u);
}

TEST_F(ConsentStoreTest, ReadsAnExistingLog)
{
    ConsentBook saved = test::bookWithPeople({ "Ana Ruiz" }, 5.0);
    (void)setConsultant(saved, "Dana", "c1");
    Json document = encodeJSON(saved);
    // An unknown top-level key is ignored on reading rather than refused.
    document["extra"] = "ignored";
    writeRaw(file(), writePrettyJSON(document));
    store.load(folder.path());
    EXPECT_FALSE(store.problem());
    EXPECT_EQ(store.book(), saved);
}

TEST_F(ConsentStoreTest, UnreadableFilesTurnEditsOffAndStayAsFound)
{
    const std::string valid = encoded(test::bookWithPeople({ "Ana Ruiz" }));
    auto edited = [&](const std::function<void(Json&)>& edit) {
        Json document = parseJSON(valid);
        edit(document);
        return writePrettyJSON(document);
    };
    struct Case {
        std::string_view name;
        std::string bytes;
    };
    // The first five cases are well-formed JSON that breaks the book's own rules, and the last
    // three are not readable JSON. For every case the store must report the same problem and leave
    // the file byte for byte.
    const Case cases[] = {
        { "schema version 2", edited([](Json& d) { d["schemaVersion"] = 2; }) },
        { "notice versions 1, 3", edited([](Json& d) {
             Json second = d["notices"][0];
             second["version"] = 3;
             d["notices"].push_back(second);
         }) },
        { "two people named apart only by letter case", edited([](Json& d) {
             d["people"].push_back(Json { { "id", "p2" }, { "name", "ANA RUIZ" } });
         }) },
        { "record note ending with a space", edited([](Json& d) {
             d["records"].push_back(Json { { "id", "r1" }, { "personID", "p1" },
                 { "decision", "agreed" }, { "channel", "email" }, { "noticeVersion", 1 },
                 { "signals", { "face" } }, { "recordedAt", 0 }, { "note", "ok " } });
         }) },
        { "record signals voice, face", edited([](Json& d) {
             d["records"].push_back(Json { { "id", "r1" }, { "personID", "p1" },
                 { "decision", "agreed" }, { "channel", "email" }, { "noticeVersion", 1 },
                 { "signals", { "voice", "face" } }, { "recordedAt", 0 }, { "note", "" } });
         }) },
        { "not JSON", "consent" },
        { "empty file", "" },
        { "cut short", valid.substr(0, valid.size() / 2) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TemporaryFolder root;
        const fs::path path = root.path() / "consent.json";
        writeRaw(path, c.bytes);
        // A new store per case is needed because a store acts only on its first load.
        ConsentStore unreadable(clock);
        unreadable.load(root.path());
        EXPECT_EQ(unreadable.problem(),
            "The consent log could not be read. Norvail has not changed it. Edits are off until "
            "the file is repaired or restored from a backup.");
        EXPECT_EQ(unreadable.book(), ConsentBook {});
        bool ran = false;
        EXPECT_EQ(unreadable.update([&](ConsentBook&) { ran = true; }), unreadable.problem());
        EXPECT_FALSE(ran);
        EXPECT_EQ(readAll(path), c.bytes);
        EXPECT_EQ(folderNames(root.path()), std::vector<std::string> { "consent.json" });
    }
}

TEST_F(ConsentStoreTest, FilesThatAreNotLogsAreLeftAlone)
{
    // A folder named consent.json is not a log: the store reports it as unreadable and leaves it
    // in place.
    fs::create_directory(file());
    store.load(folder.path());
    EXPECT_EQ(store.problem(), ConsentStore::unreadableText);
    EXPECT_TRUE(fs::is_directory(file()));

    test::TemporaryFolder large;
    const fs::path path = large.path() / "consent.json";
    writeRaw(path, "");
    // A file one byte over the limit is refused by its size and keeps that size, so it was neither
    // read into the book nor rewritten.
    fs::resize_file(path, ConsentStore::maxFileBytes + 1);
    ConsentStore tooLarge(clock);
    tooLarge.load(large.path());
    EXPECT_EQ(tooLarge.problem(), ConsentStore::unreadableText);
    EXPECT_EQ(fs::file_size(path), ConsentStore::maxFileBytes + 1);
}

TEST_F(ConsentStoreTest, ChangesAreSavedThenAdopted)
{
    store.load(folder.path());
    // Advancing the clock gives the record a time other than the starter's.
    clock.advance(60);
    EXPECT_FALSE(store.update([&](ConsentBook& b) {
        (void)addPerson(b, "Ana Ruiz", std::string("ana@example.com"), "p1");
        (void)record(b, "p1", ConsentDecision::agreed, ConsentChannel::email, 1,
            { ConsentSignal::face }, std::nullopt, clock.now(), std::nullopt, std::nullopt, "",
            "r1");
    }));
    ASSERT_EQ(store.book().records.size(), 1u);
    EXPECT_EQ(ConsentBook::decode(readAll(file())), store.book());
    EXPECT_EQ(permissions(file()), 0600u);
    EXPECT_EQ(folderNames(folder.path()), std::vector<std::string> { "consent.json" });
}

TEST_F(ConsentStoreTest, RefusedChangesLeaveBookAndFile)
{
    store.load(folder.path());
    ASSERT_FALSE(store.update(addAna));
    const ConsentBook before = store.book();
    const std::string bytes = readAll(file());

    // An update applies all of the change or none of it: Ben is added first, but the second name
    // differs from p1 only by letter case, so the book's rule refuses the whole change and Ben is
    // dropped too.
    EXPECT_EQ(store.update([](ConsentBook& b) {
        (void)addPerson(b, "Ben", std::nullopt, "p2");
        (void)addPerson(b, "ana ruiz", std::nullopt, "p3");
    }),
        "Someone in the consent list already has that name. Add a detail, such as a company or "
        "initial, to tell them apart.");
    // An exception that is not the book's own error gives this general text and still leaves the
    // book and the file unchanged.
    EXPECT_EQ(store.update([](ConsentBook& b) {
        (void)addPerson(b, "Ben", std::nullopt, "p2");
        throw std::runtime_error("interrupted");
    }),
        "That change was not applied.");
    EXPECT_EQ(store.book(), before);
    EXPECT_EQ(readAll(file()), bytes);
}

TEST_F(ConsentStoreTest, UnchangedBookIsNotWritten)
{
    store.load(folder.path());
    // With the file removed, a write would recreate it. Publishing the current notice again makes
    // no change, so the store leaves the file missing.
    fs::remove(file());
    EXPECT_FALSE(store.update([&](ConsentBook& b) {
        EXPECT_FALSE(publish(b, *current(b), /*material=*/true, clock.now()));
    }));
    EXPECT_FALSE(fs::exists(file()));
}

TEST_F(ConsentStoreTest, FailedSaveKeepsThePreviousLog)
{
    store.load(folder.path());
    ASSERT_FALSE(store.update(addAna));
    const ConsentBook before = store.book();
    // A folder in the file's place makes the final rename fail.
    const fs::path moved = folder.path() / "saved.json";
    fs::rename(file(), moved);
    fs::create_directory(file());
    // The folder contains a file, so the final rename cannot replace it; the store must keep the
    // previous book and leave no temporary file next to the others.
    writeRaw(file() / "keep", "x");

    EXPECT_EQ(store.update([](ConsentBook& b) { (void)addPerson(b, "Ben", std::nullopt, "p2"); }),
        "The consent log could not be saved. Nothing was changed.");
    EXPECT_EQ(store.book(), before);
    EXPECT_EQ(
        folderNames(folder.path()), (std::vector<std::string> { "consent.json", "saved.json" }));
    EXPECT_EQ(ConsentBook::decode(readAll(moved)), before);
}

TEST_F(ConsentStoreTest, StarterThatCannotBeSaved)
{
    // A regular file where the storage folder should be: the log cannot exist nor be written.
    const fs::path blocked = folder.path() / "blocked";
    writeRaw(blocked, "not a folder");
    // The storage folder would have to be created below a regular file, so the starter book cannot
    // be written and the blocking file must stay as it was.
    store.load(blocked / "Norvail");
    EXPECT_EQ(store.problem(),
        "The starter consent notice could not be saved. Edits are off until Norvail can write to "
        "its storage folder.");
    EXPECT_EQ(store.book(), ConsentBook {});
    EXPECT_EQ(store.update(addAna), store.problem());
    EXPECT_EQ(readAll(blocked), "not a folder");
}

TEST_F(ConsentStoreTest, StorageUnavailableUntilAFolderIsFound)
{
    // Failing to locate storage does not count as a first load: a later load still reads the
    // folder and turns edits on.
    store.failedToLocateStorage();
    EXPECT_EQ(store.problem(),
        "The consent log could not be opened because the storage folder is unavailable. Edits "
        "are off.");
    EXPECT_EQ(store.update(addAna), store.problem());
    store.load(folder.path());
    EXPECT_FALSE(store.problem());
    EXPECT_FALSE(store.update(addAna));
}

TEST_F(ConsentStoreTest, ObserversHearOnlyRealChanges)
{
    int bookChanges = 0;
    int problemChanges = 0;
    store.setObservers([&] { ++bookChanges; }, [&] { ++problemChanges; });
    store.load(folder.path());
    // Load notifies each observer once, as the book arrives and the loading problem clears.
    EXPECT_EQ(bookChanges, 1);
    EXPECT_EQ(problemChanges, 1);

    ASSERT_FALSE(store.update(addAna));
    EXPECT_EQ(bookChanges, 2);
    // An empty change and a refused change, the one with an empty name, notify neither observer.
    ASSERT_FALSE(store.update([](ConsentBook&) {}));
    ASSERT_TRUE(store.update([](ConsentBook& b) { (void)addPerson(b, "", std::nullopt, "p9"); }));
    EXPECT_EQ(bookChanges, 2);
    EXPECT_EQ(problemChanges, 1);
}
