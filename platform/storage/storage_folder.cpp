#include "platform/storage/storage_folder.h"

#include "platform/files/atomic_file.h"

#include <cerrno>
#include <cstdlib>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace norvail {

std::filesystem::path homeFolder()
{
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/')
        return home;
    // A service started without HOME still has a home in the password database.
    std::vector<char> buffer(16'384);
    passwd entry {};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0
        && found != nullptr && found->pw_dir != nullptr && found->pw_dir[0] == '/')
        return found->pw_dir;
    throw FileError(FileError::Kind::io, "the home folder is unknown");
}

std::filesystem::path storageFolder()
{
    std::filesystem::path base;
    if (const char* dataHome = std::getenv("XDG_DATA_HOME");
        dataHome != nullptr && dataHome[0] == '/')
        base = dataHome;
    else
        base = homeFolder() / ".local" / "share";
    createPrivateFolder(base / "Norvail");
    // Links above the folder are the system's business (a home reached through /home -> /var/home);
    // they are resolved here so that nothing after this sees one.
    std::error_code resolving;
    const std::filesystem::path resolvedBase = std::filesystem::canonical(base, resolving);
    if (resolving)
        throw FileError(
            FileError::Kind::io, "the storage folder cannot be examined", resolving.value());
    const std::filesystem::path folder = resolvedBase / "Norvail";
    // Only our own real folder will do: a symbolic link or another user's folder could hand our
    // records to someone else.
    struct stat status { };
    if (::lstat(folder.c_str(), &status) != 0)
        throw FileError(FileError::Kind::io, "the storage folder cannot be examined", errno);
    if (S_ISLNK(status.st_mode) || !S_ISDIR(status.st_mode) || status.st_uid != ::geteuid())
        throw FileError(FileError::Kind::io,
            "the storage folder is unavailable: it is a symbolic link, not a folder, or another "
            "user's");
    if ((status.st_mode & 07777) != 0700 && ::chmod(folder.c_str(), 0700) != 0)
        throw FileError(FileError::Kind::io, "the storage folder cannot be made private", errno);
    return folder;
}

} // namespace norvail
