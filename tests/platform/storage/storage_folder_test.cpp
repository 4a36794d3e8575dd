/*
 * Checks how `storageFolder` and `storageFolderPath` pick the data folder. An absolute
 * XDG_DATA_HOME is used; an unset, empty or relative one falls back to HOME/.local/share; and a
 * missing or relative HOME falls back to the password database's home. `storageFolder` also
 * creates the folder as 0700, strips group and other permissions, resolves links above the folder,
 * and refuses a folder its owner cannot write to or that is itself a link. `EnvironmentValue`
 * changes one variable for the life of a scope, so each case sees only its own setting.
 */
#include "platform/storage/storage_folder.h"

#include "platform/files/atomic_file.h"
#include "tests/support/file_mode.h"
#include "tests/support/temporary_folder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace norvail;

// Sets or clears an environment variable for one test and puts the old value back.
class EnvironmentValue {
public:
    EnvironmentValue(const char* name, const char* value)
        : m_name(name)
    {
        // The old value is copied into a string, since the pointer getenv returns may not survive
        // the setenv call below.
        if (const char* old = std::getenv(name))
            m_old = old;
        // A null value unsets the variable, so "unset" and "set to empty" can be tested as
        // separate cases.
        if (value != nullptr)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~EnvironmentValue()
    {
        // A variable that was absent before is unset again, not left set to an empty string.
        if (m_old)
            ::setenv(m_name, m_old->c_str(), 1);
        else
            ::unsetenv(m_name);
    }

private:
    // Only the pointer is kept, so the name must outlive this object; every caller here passes a
    // literal.
    const char* m_name;
    std::optional<std::string> m_old;
};

TEST(StorageFolder, FollowsTheXDGDataHomeOrFallsBackToTheHomeFolder)
{
    test::TemporaryFolder root;
    const std::string home = (root.path() / "home").string();
    const std::string dataHome = (root.path() / "xdg").string();
    // Neither the home folder nor the XDG folder exists beforehand; the stat check below shows
    // that storageFolder creates the whole chain.
    const EnvironmentValue homeValue("HOME", home.c_str());

    struct Case {
        const char* name;
        const char* xdgDataHome;
        std::filesystem::path expected;
    };
    const Case cases[] = {
        { "absolute XDG_DATA_HOME", dataHome.c_str(), root.path() / "xdg" / "Norvail" },
        { "unset", nullptr, root.path() / "home" / ".local" / "share" / "Norvail" },
        { "empty", "", root.path() / "home" / ".local" / "share" / "Norvail" },
        { "relative is ignored", "relative/data",
            root.path() / "home" / ".local" / "share" / "Norvail" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared inside the loop, so each case's value is restored before the next case sets its
        // own.
        const EnvironmentValue xdg("XDG_DATA_HOME", c.xdgDataHome);
        EXPECT_EQ(storageFolder(), c.expected);
        struct stat info { };
        ASSERT_EQ(::stat(c.expected.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777u, 0700u);
    }
}

TEST(StorageFolder, WithoutAUsableHomeTheFolderIsUnderThePasswordDatabasesHome)
{
    // A process started without HOME (or with a relative one) names the same folder as one
    // started with the real HOME, so both meet the same lock and the same stores.
    std::vector<char> buffer(16'384);
    passwd entry {};
    passwd* found = nullptr;
    ASSERT_EQ(::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found), 0);
    ASSERT_NE(found, nullptr);
    const std::filesystem::path expected
        = std::filesystem::path(found->pw_dir) / ".local" / "share" / "Norvail";
    const EnvironmentValue xdg("XDG_DATA_HOME", nullptr);
    // The null pointer is cast so that the braced list deduces `const char*` for all three values.
    for (const char* home : { static_cast<const char*>(nullptr), "", "relative/home" }) {
        SCOPED_TRACE(home == nullptr ? "unset" : home);
        const EnvironmentValue homeValue("HOME", home);
        // `storageFolderPath` is only compared, not checked on disk.
        EXPECT_EQ(storageFolderPath(), expected);
    }
    const EnvironmentValue homeValue("HOME", found->pw_dir);
    EXPECT_EQ(storageFolderPath(), expected);
}

TEST(StorageFolder, OtherPeoplesPermissionsAreRemovedAndAReadOnlyFolderIsRefused)
{
    test::TemporaryFolder root;
    const std::string dataHome = root.path().string();
    const EnvironmentValue xdg("XDG_DATA_HOME", dataHome.c_str());
    // The result is resolved, so the expected path is made canonical in case the temporary root
    // sits under a link.
    const std::filesystem::path folder = std::filesystem::canonical(root.path()) / "Norvail";
    std::filesystem::create_directory(folder);
    struct Case {
        unsigned mode;
        unsigned after;
    };
    // Group and other permissions go; what the owner has is left as it is.
    for (const Case& c :
        { Case { 0755, 0700 }, Case { 0777, 0700 }, Case { 02770, 0700 }, Case { 0700, 0700 } }) {
        SCOPED_TRACE(c.mode);
        ASSERT_EQ(::chmod(folder.c_str(), c.mode), 0);
        EXPECT_EQ(storageFolder(), folder);
        EXPECT_EQ(test::fileMode(folder), c.after);
    }
    // A folder its owner cannot write to is refused unchanged, whoever else may write to it.
    for (const unsigned mode : { 0500u, 0555u, 0577u, 0400u }) {
        SCOPED_TRACE(mode);
        ASSERT_EQ(::chmod(folder.c_str(), mode), 0);
        try {
            (void)storageFolder();
            ADD_FAILURE() << "a read-only storage folder was accepted";
        } catch (const FileError& error) {
            EXPECT_EQ(std::string(error.what()),
                "the storage folder " + folder.string()
                    + " is read-only, so nothing is opened or saved: allow yourself to write to "
                      "it, then start Norvail again");
        }
        // A refused folder keeps its mode; no permission is changed before the refusal.
        EXPECT_EQ(test::fileMode(folder), mode);
    }
    ::chmod(folder.c_str(), 0700);
}

TEST(StorageFolder, LinksAboveTheFolderAreResolvedAndTheFolderItselfMustNotBeOne)
{
    test::TemporaryFolder root;
    const std::filesystem::path real = std::filesystem::canonical(root.path());
    std::filesystem::create_directories(real / "var" / "home" / "me");
    // HOME goes through this link, and the expected result names the real path under "var".
    std::filesystem::create_directory_symlink(real / "var" / "home", real / "home");
    const std::string home = (real / "home" / "me").string();
    const EnvironmentValue homeValue("HOME", home.c_str());
    const EnvironmentValue xdg("XDG_DATA_HOME", nullptr);
    EXPECT_EQ(storageFolder(), real / "var" / "home" / "me" / ".local" / "share" / "Norvail");

    // The folder itself a link: refused, whatever it points at.
    const std::string linkedHome = (real / "linked").string();
    std::filesystem::create_directories(real / "linked" / ".local" / "share");
    // The storage folder itself is now a link to a real, valid folder, and it is still refused.
    std::filesystem::create_directory_symlink(
        real / "var" / "home" / "me" / ".local" / "share" / "Norvail",
        real / "linked" / ".local" / "share" / "Norvail");
    const EnvironmentValue linkedValue("HOME", linkedHome.c_str());
    try {
        (void)storageFolder();
        ADD_FAILURE() << "a linked storage folder was accepted";
    } catch (const FileError& error) {
        // Position 0 checks that the message begins with this text; the rest is not compared.
        EXPECT_EQ(std::string(error.what()).find("the storage folder is unavailable"), 0u);
    }
}
