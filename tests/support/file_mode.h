#pragma once

#include <filesystem>
#include <sys/stat.h>

namespace norvail::test {

// The permission bits of `path` itself (a final link is not followed); 0 when it cannot be read,
// which no permission check expects.
inline unsigned fileMode(const std::filesystem::path& path)
{
    struct stat info { };
    if (::lstat(path.c_str(), &info) != 0)
        return 0;
    return info.st_mode & 07777u;
}

} // namespace norvail::test
