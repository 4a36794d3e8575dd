/*
 * Tests SettingsStore, which keeps a JSON object of settings in settings.json inside a folder.
 * Typed getters answer only for members of their own JSON type, and each set rewrites the whole
 * file with owner-only modes. An unreadable file, or a member of the wrong form, is reset, and the
 * file as it was is moved aside once. The helpers write a starting file through the same atomic
 * writer, read permission bits, list the moved-aside copies by their name prefix, and build deeply
 * nested JSON. Each test makes its own temporary home, and a second SettingsStore on the same
 * folder checks what reached disk.
 */
#include "platform/files/atomic_file.h"
#include "platform/settings/settings_keys.h"
#include "platform/settings/settings_store.h"
#include "tests/support/temporary_folder.h"

#include "core/json/json_coding.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <limits>

namespace norvail {
namespace {

using test::TemporaryFolder;

// Creates the Norvail folder as private and writes the contents as settings.json. A store
// constructed on the returned folder then reads exactly these bytes, even when they are not JSON.
std::filesystem::path writeSettings(const TemporaryFolder& home, std::string_view contents)
{
    const std::filesystem::path folder = home.path() / "Norvail";
    createPrivateFolder(folder);
    writeFileAtomically(folder / "settings.json", contents);
    return folder;
}

// Returns only the permission bits, e.g. 0600 for a file that only its owner reads and writes. If
// stat fails, the failure is recorded and the zeroed struct yields 0.
unsigned modeOf(const std::filesystem::path& path)
{
    struct stat status { };
    EXPECT_EQ(::stat(path.c_str(), &status), 0);
    return status.st_mode & 0777u;
}

TEST(SettingsStore, TypedGettersAnswerOnlyForTheirOwnJsonType)
{
    TemporaryFolder home;
    const auto folder = writeSettings(home, R"({
        "text": "dark", "int": 7, "integralDouble": 7.0, "fraction": 7.5, "huge": 1e300,
        "bool": true, "number": 1, "dict": {"gemini": "m1", "openai": ""},
        "mixedDict": {"gemini": "m1", "openai": 3}, "object": {"a": [1]}, "array": ["x"]
    })");
    const SettingsStore settings(folder);

    struct Case {
        std::string key;
        bool text, integer, boolean, dictionary, object;
    };
    // Each row says which getters should answer. A whole double such as 7.0 counts as an integer,
    // but 7.5 and 1e300 do not. 1 is an integer and not a Boolean. An object whose values are all
    // strings is both a text dictionary and an object, while one value of another type leaves it
    // only an object. Arrays and missing keys answer to no getter.
    const Case cases[] = {
        { "text", true, false, false, false, false },
        { "int", false, true, false, false, false },
        { "integralDouble", false, true, false, false, false },
        { "fraction", false, false, false, false, false },
        { "huge", false, false, false, false, false },
        { "bool", false, false, true, false, false },
        { "number", false, true, false, false, false },
        { "dict", false, false, false, true, true },
        { "mixedDict", false, false, false, false, true },
        { "object", false, false, false, false, true },
        { "array", false, false, false, false, false },
        { "missing", false, false, false, false, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(settings.text(c.key).has_value(), c.text);
        EXPECT_EQ(settings.integer(c.key).has_value(), c.integer);
        EXPECT_EQ(settings.boolean(c.key).has_value(), c.boolean);
        EXPECT_EQ(settings.textDictionary(c.key).has_value(), c.dictionary);
        EXPECT_EQ(settings.object(c.key).has_value(), c.object);
    }
    // The stored 7.0 comes back as the integer 7 rather than being refused.
    EXPECT_EQ(settings.integer("integralDouble"), 7);
    EXPECT_EQ(settings.boolean("number"), std::nullopt); // a number is no Boolean
    const std::map<std::string, std::string> expected { { "gemini", "m1" }, { "openai", "" } };
    EXPECT_EQ(settings.textDictionary("dict"), expected);
}

TEST(SettingsStore, EverySetWritesTheWholeFileOwnerOnlyAndItReadsBack)
{
    TemporaryFolder home;
    // Neither folder level exists yet, so the first set must create both.
    const std::filesystem::path folder = home.path() / "config" / "Norvail";
    {
        // The store goes out of scope before anything is checked, and the test expects each set to
        // have written already.
        SettingsStore settings(folder);
        settings.setText(SettingsKeys::appearance, "light");
        settings.setInteger(SettingsKeys::retentionDays, 30);
        settings.setBoolean(SettingsKeys::advancedSidebarExpanded, true);
        settings.setTextDictionary(SettingsKeys::providerModels, { { "gemini", "g" } });
        settings.setObject(SettingsKeys::usagePolicy, nlohmann::json { { "sessionLimit", 2 } });
        // A removal is written like a set, so the reread finds retentionDays absent rather than
        // 30.
        settings.remove(SettingsKeys::retentionDays);
    }
    EXPECT_EQ(modeOf(folder), 0700u);
    EXPECT_EQ(modeOf(folder / "settings.json"), 0600u);
    const SettingsStore reread(folder);
    EXPECT_EQ(reread.text(SettingsKeys::appearance), "light");
    EXPECT_EQ(reread.integer(SettingsKeys::retentionDays), std::nullopt);
    EXPECT_EQ(reread.boolean(SettingsKeys::advancedSidebarExpanded), true);
    EXPECT_EQ(reread.textDictionary(SettingsKeys::providerModels)->at("gemini"), "g");
    EXPECT_EQ(reread.object(SettingsKeys::usagePolicy)->at("sessionLimit"), 2);
}

// Lists the copies the store makes of an unreadable file. Only the name prefix is matched, so
// whatever follows the dash does not matter.
std::vector<std::filesystem::path> setAside(const std::filesystem::path& folder)
{
    std::vector<std::filesystem::path> aside;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().filename().string().starts_with("settings.json.unreadable-"))
            aside.push_back(entry.path());
    return aside;
}

// Wraps 1 in the given number of nested objects, e.g. nestedObjects(2) gives {"a":{"a":1}}.
std::string nestedObjects(std::size_t levels)
{
    std::string text;
    for (std::size_t i = 0; i < levels; ++i)
        text += "{\"a\":";
    text += "1";
    text.append(levels, '}');
    return text;
}

TEST(SettingsStore, AnUnreadableFileReadsAsEmptyAndIsMovedAsideAtOnce)
{
    // 65,625 objects under one member (131 KB) once overflowed the stack at the first write.
    const std::string deep = "{\"appearance\":\"light\",\"x\":" + nestedObjects(65'625) + "}";
    // Confirms the deep document is at least as large as the case the comment above describes.
    ASSERT_GT(deep.size(), 131'000u);
    // Malformed text, a top-level array, a top-level string and the deep nesting must each be
    // treated as an unreadable whole file.
    for (const std::string_view contents : { std::string_view("{not json"),
             std::string_view("[1, 2]"), std::string_view("\"text\""), std::string_view(deep) }) {
        SCOPED_TRACE(std::string(contents.substr(0, 20)));
        // A fresh home per case keeps one case's moved-aside file out of the next case's count.
        TemporaryFolder home;
        const auto folder = writeSettings(home, contents);
        SettingsStore settings(folder);
        EXPECT_EQ(settings.text(SettingsKeys::appearance), std::nullopt);
        // reset() describes what the store discarded on load. For a whole file it reports
        // wholeFile and the path the bytes were kept under.
        ASSERT_TRUE(settings.reset());
        EXPECT_TRUE(settings.reset()->wholeFile);
        // The move already happened at construction, before any set, so settings.json is gone.
        EXPECT_FALSE(std::filesystem::exists(folder / "settings.json"));
        const auto aside = setAside(folder);
        ASSERT_EQ(aside.size(), 1u);
        EXPECT_EQ(settings.reset()->keptAs, aside[0]);
        // 1 << 20 is 1 MiB, enough for the deep document, so the copy must match byte for byte.
        EXPECT_EQ(readFileBounded(aside[0], 1 << 20), contents);

        // The next set writes a new file, but the test expects no second copy. The reread then
        // sees a valid file and reports no reset.
        settings.setText(SettingsKeys::appearance, "dark");
        EXPECT_EQ(setAside(folder).size(), 1u);
        const SettingsStore reread(folder);
        EXPECT_EQ(reread.text(SettingsKeys::appearance), "dark");
        EXPECT_FALSE(reread.reset());
    }
}

TEST(SettingsStore, MembersOfTheWrongFormAreResetAndTheRestIsKept)
{
    TemporaryFolder home;
    // appearance is a number, retentionDays a string, and providerModels holds a non-string value,
    // so those three have the wrong form. somethingElse is valid JSON that the store does not
    // know.
    const std::string original = R"({"appearance": 3, "aiProvider": "openai",
        "retentionDays": "7", "usagePolicy": {"sessionLimit": 5}, "providerModels": {"gemini": 1},
        "advancedSidebarExpanded": true, "somethingElse": [1]})";
    const auto folder = writeSettings(home, original);
    SettingsStore settings(folder);

    ASSERT_TRUE(settings.reset());
    EXPECT_FALSE(settings.reset()->wholeFile);
    // The expected order is alphabetical, not the order the members appear in the file.
    const std::vector<std::string> reset { "appearance", "providerModels", "retentionDays" };
    EXPECT_EQ(settings.reset()->keys, reset);
    EXPECT_EQ(settings.text(SettingsKeys::aiProvider), "openai");
    EXPECT_EQ(settings.boolean(SettingsKeys::advancedSidebarExpanded), true);
    EXPECT_TRUE(settings.object(SettingsKeys::usagePolicy));
    EXPECT_EQ(settings.integer(SettingsKeys::retentionDays), std::nullopt);

    // The file as it was is kept; the one in place holds what still reads, unknown keys too.
    const auto aside = setAside(folder);
    ASSERT_EQ(aside.size(), 1u);
    // The kept copy holds the original bytes, wrongly formed members included.
    EXPECT_EQ(readFileBounded(aside[0], 4096), original);
    const SettingsStore reread(folder);
    // The rewritten file holds only readable members, so a fresh store reports no reset.
    EXPECT_FALSE(reread.reset());
    EXPECT_EQ(reread.text(SettingsKeys::aiProvider), "openai");
    EXPECT_EQ(reread.text(SettingsKeys::appearance), std::nullopt);
    EXPECT_NE(readFileBounded(folder / "settings.json", 4096).find("\"somethingElse\""),
        std::string::npos);

    // A reader that cannot decode a member drops it; the file was kept already.
    settings.discardUnreadable(SettingsKeys::usagePolicy);
    // discardUnreadable appends its key to the same reset list. Since the original was already
    // kept, no new copy appears, and the drop reaches disk at once.
    EXPECT_EQ(settings.reset()->keys.back(), "usagePolicy");
    EXPECT_EQ(setAside(folder).size(), 1u);
    EXPECT_FALSE(SettingsStore(folder).object(SettingsKeys::usagePolicy));
}

TEST(SettingsStore, AReaderDiscardingAMemberKeepsTheFileAsItWas)
{
    TemporaryFolder home;
    const std::string original = R"({"usagePolicy": {"sessionLimit": 5}, "aiProvider": "openai"})";
    const auto folder = writeSettings(home, original);
    SettingsStore settings(folder);
    // The file loads cleanly, so nothing has been set aside yet.
    EXPECT_FALSE(settings.reset());
    // Discarding a member after a clean load is what first moves the original aside, so its
    // unchanged bytes, the discarded policy included, stay recoverable.
    settings.discardUnreadable(SettingsKeys::usagePolicy);
    ASSERT_TRUE(settings.reset());
    EXPECT_EQ(settings.reset()->keys, std::vector<std::string> { "usagePolicy" });
    const auto aside = setAside(folder);
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(settings.reset()->keptAs, aside[0]);
    EXPECT_EQ(readFileBounded(aside[0], 4096), original);
    const SettingsStore reread(folder);
    EXPECT_FALSE(reread.object(SettingsKeys::usagePolicy));
    EXPECT_EQ(reread.text(SettingsKeys::aiProvider), "openai");
}

TEST(SettingsStore, AFailedWriteKeepsTheValueAndTheNextSetWritesEverything)
{
    TemporaryFolder home;
    // A file where the folder should be makes every write fail.
    const std::filesystem::path folder = home.path() / "blocked";
    // A plain file at the folder's path stops the store from creating the folder.
    writeFileAtomically(folder, "x");
    SettingsStore settings(folder);
    // The failed write does not throw here, and the value stays in memory.
    settings.setText(SettingsKeys::aiProvider, "openai");
    EXPECT_EQ(settings.text(SettingsKeys::aiProvider), "openai");
    // With the blocker gone, the next set writes the whole in-memory state, so the earlier
    // aiProvider reaches disk too.
    std::filesystem::remove(folder);
    settings.setBoolean(SettingsKeys::consentSectionExpanded, true);
    const SettingsStore reread(folder);
    EXPECT_EQ(reread.text(SettingsKeys::aiProvider), "openai");
    EXPECT_EQ(reread.boolean(SettingsKeys::consentSectionExpanded), true);
}

// A value the file cannot hold is refused when it is set, naming the setting; the settings as
// they were stay, and later changes are written.
TEST(SettingsStore, AValueTheFileCannotHoldIsRefusedAndLaterWritesGoOn)
{
    TemporaryFolder home;
    const std::filesystem::path folder = home.path() / "Norvail";
    SettingsStore settings(folder);
    settings.setText(SettingsKeys::geminiModel, "gemini-pro");
    settings.setTextDictionary(SettingsKeys::providerModels, { { "gemini", "g" } });
    // Bytes that the expected messages call not valid UTF-8. They are used once as a value and
    // once as a dictionary key.
    const std::string invalid = "gemini\xc3(";
    // Runs a set and returns the JSONError message, or "kept" when nothing was thrown, so a set
    // that succeeds fails the comparison.
    const auto refusal = [](const std::function<void()>& set) -> std::string {
        try {
            set();
        } catch (const JSONError& error) {
            return error.what();
        }
        return "kept";
    };
    EXPECT_EQ(refusal([&] { settings.setText(SettingsKeys::geminiModel, invalid); }),
        "geminiModel: cannot write text that is not valid UTF-8");
    EXPECT_EQ(refusal([&] {
        settings.setTextDictionary(SettingsKeys::providerModels, { { invalid, "g" } });
    }),
        "providerModels: cannot write text that is not valid UTF-8");
    // A NaN cannot be written as JSON. Only the message's key prefix is checked.
    EXPECT_EQ(refusal([&] {
        settings.setObject(SettingsKeys::usagePolicy,
            nlohmann::json { { "sessionLimit", std::numeric_limits<double>::quiet_NaN() } });
    }).starts_with("usagePolicy: "),
        true);
    // The refused sets left the earlier values in place, and usagePolicy, never set successfully,
    // stays absent.
    EXPECT_EQ(settings.text(SettingsKeys::geminiModel), "gemini-pro");
    EXPECT_EQ(settings.textDictionary(SettingsKeys::providerModels)->at("gemini"), "g");
    EXPECT_EQ(settings.object(SettingsKeys::usagePolicy), std::nullopt);

    // A later valid set still writes, and the reread shows that the refused text never reached
    // disk.
    settings.setBoolean(SettingsKeys::advancedSidebarExpanded, true);
    const SettingsStore reread(folder);
    EXPECT_EQ(reread.text(SettingsKeys::geminiModel), "gemini-pro");
    EXPECT_EQ(reread.boolean(SettingsKeys::advancedSidebarExpanded), true);
}

} // namespace
} // namespace norvail
