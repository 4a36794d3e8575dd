#include "platform/files/atomic_file.h"
#include "platform/settings/settings_keys.h"
#include "platform/settings/settings_store.h"
#include "tests/support/temporary_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace norvail {
namespace {

using test::TemporaryFolder;

std::filesystem::path writeSettings(const TemporaryFolder& home, std::string_view contents)
{
    const std::filesystem::path folder = home.path() / "Norvail";
    createPrivateFolder(folder);
    writeFileAtomically(folder / "settings.json", contents);
    return folder;
}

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
    EXPECT_EQ(settings.integer("integralDouble"), 7);
    EXPECT_EQ(settings.boolean("number"), std::nullopt); // a number is no Boolean
    const std::map<std::string, std::string> expected { { "gemini", "m1" }, { "openai", "" } };
    EXPECT_EQ(settings.textDictionary("dict"), expected);
}

TEST(SettingsStore, EverySetWritesTheWholeFileOwnerOnlyAndItReadsBack)
{
    TemporaryFolder home;
    const std::filesystem::path folder = home.path() / "config" / "Norvail";
    {
        SettingsStore settings(folder);
        settings.setText(SettingsKeys::appearance, "light");
        settings.setInteger(SettingsKeys::retentionDays, 30);
        settings.setBoolean(SettingsKeys::advancedSidebarExpanded, true);
        settings.setTextDictionary(SettingsKeys::providerModels, { { "gemini", "g" } });
        settings.setObject(SettingsKeys::usagePolicy, nlohmann::json { { "sessionLimit", 2 } });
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

TEST(SettingsStore, AnUnreadableFileReadsAsEmptyAndIsMovedAsideBeforeTheFirstWrite)
{
    for (const std::string_view contents : { "{not json", "[1, 2]", "\"text\"" }) {
        SCOPED_TRACE(std::string(contents));
        TemporaryFolder home;
        const auto folder = writeSettings(home, contents);
        SettingsStore settings(folder);
        EXPECT_EQ(settings.text(SettingsKeys::appearance), std::nullopt);
        // Reading alone leaves the file where it is.
        EXPECT_TRUE(std::filesystem::exists(folder / "settings.json"));
        settings.setText(SettingsKeys::appearance, "dark");
        std::vector<std::filesystem::path> aside;
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            if (entry.path().filename().string().starts_with("settings.json.unreadable-"))
                aside.push_back(entry.path());
        ASSERT_EQ(aside.size(), 1u);
        EXPECT_EQ(readFileBounded(aside[0], 1024), contents);
        EXPECT_EQ(SettingsStore(folder).text(SettingsKeys::appearance), "dark");
    }
}

TEST(SettingsStore, AFailedWriteKeepsTheValueAndTheNextSetWritesEverything)
{
    TemporaryFolder home;
    // A file where the folder should be makes every write fail.
    const std::filesystem::path folder = home.path() / "blocked";
    writeFileAtomically(folder, "x");
    SettingsStore settings(folder);
    settings.setText(SettingsKeys::aiProvider, "openai");
    EXPECT_EQ(settings.text(SettingsKeys::aiProvider), "openai");
    std::filesystem::remove(folder);
    settings.setBoolean(SettingsKeys::consentSectionExpanded, true);
    const SettingsStore reread(folder);
    EXPECT_EQ(reread.text(SettingsKeys::aiProvider), "openai");
    EXPECT_EQ(reread.boolean(SettingsKeys::consentSectionExpanded), true);
}

} // namespace
} // namespace norvail
