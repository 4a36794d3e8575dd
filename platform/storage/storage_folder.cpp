#include "platform/storage/storage_folder.h"

#include "platform/files/atomic_file.h"

#include <cerrno>
#include <cstdlib>
#include <fmt/format.h>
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

std::filesystem::path storageFolderPath()
{
    if (const char* dataHome = std::getenv("XDG_DATA_HOME");
        dataHome != nullptr && dataHome[0] == '/')
        return std::filesystem::path(dataHome) / "Norvail";
    return homeFolder() / ".local" / "share" / "Norvail";
}

std::filesystem::path storageFolder()
{
    const std::filesystem::path wanted = storageFolderPath();
    const std::filesystem::path base = wanted.parent_path();
    createPrivateFolder(wanted);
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
    // A folder its owner cannot write to was made so on purpose; nothing is written into it.
    if ((status.st_mode & S_IRWXU) != S_IRWXU)
        throw FileError(FileError::Kind::io,
            fmt::format("the storage folder {} is read-only, so nothing is opened or saved: allow "
                        "yourself to write to it, then start Norvail again",
                folder.string()));
    if ((status.st_mode & 07777) != S_IRWXU && ::chmod(folder.c_str(), S_IRWXU) != 0)
        throw FileError(FileError::Kind::io, "the storage folder cannot be made private", errno);
    return folder;
}

} // namespace norvail
