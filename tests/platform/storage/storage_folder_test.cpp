#include "platform/storage/storage_folder.h"

#include "platform/files/atomic_file.h"
#include "tests/support/temporary_folder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <sys/stat.h>

using namespace norvail;

// Sets or clears an environment variable for one test and puts the old value back.
class EnvironmentValue {
public:
    EnvironmentValue(const char* name, const char* value)
        : m_name(name)
    {
        if (const char* old = std::getenv(name))
            m_old = old;
        if (value != nullptr)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~EnvironmentValue()
    {
        if (m_old)
            ::setenv(m_name, m_old->c_str(), 1);
        else
            ::unsetenv(m_name);
    }

private:
    const char* m_name;
    std::optional<std::string> m_old;
};

TEST(StorageFolder, FollowsTheXDGDataHomeOrFallsBackToTheHomeFolder)
{
    test::TemporaryFolder root;
    const std::string home = (root.path() / "home").string();
    const std::string dataHome = (root.path() / "xdg").string();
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
        const EnvironmentValue xdg("XDG_DATA_HOME", c.xdgDataHome);
        EXPECT_EQ(storageFolder(), c.expected);
        struct stat info { };
        ASSERT_EQ(::stat(c.expected.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777u, 0700u);
    }
}

TEST(StorageFolder, LinksAboveTheFolderAreResolvedAndTheFolderItselfMustNotBeOne)
{
    test::TemporaryFolder root;
    const std::filesystem::path real = std::filesystem::canonical(root.path());
    std::filesystem::create_directories(real / "var" / "home" / "me");
    std::filesystem::create_directory_symlink(real / "var" / "home", real / "home");
    const std::string home = (real / "home" / "me").string();
    const EnvironmentValue homeValue("HOME", home.c_str());
    const EnvironmentValue xdg("XDG_DATA_HOME", nullptr);
    EXPECT_EQ(storageFolder(), real / "var" / "home" / "me" / ".local" / "share" / "Norvail");

    // The folder itself a link: refused, whatever it points at.
    const std::string linkedHome = (real / "linked").string();
    std::filesystem::create_directories(real / "linked" / ".local" / "share");
    std::filesystem::create_directory_symlink(
        real / "var" / "home" / "me" / ".local" / "share" / "Norvail",
        real / "linked" / ".local" / "share" / "Norvail");
    const EnvironmentValue linkedValue("HOME", linkedHome.c_str());
    try {
        (void)storageFolder();
        ADD_FAILURE() << "a linked storage folder was accepted";
    } catch (const FileError& error) {
        EXPECT_EQ(std::string(error.what()).find("the storage folder is unavailable"), 0u);
    }
}
