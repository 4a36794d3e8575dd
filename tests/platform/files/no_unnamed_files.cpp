// Loaded first (LD_PRELOAD), this library makes every open that asks for an unnamed file
// (O_TMPFILE) fail with EOPNOTSUPP, as on vfat, exfat, NFS and most FUSE file systems, and
// passes every other open on to the C library. It is built without the sanitizers, so it works
// under a sanitized test, whose own wrappers of open reach these.
#include <cerrno>
#include <cstdarg>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/types.h>

namespace {

using Open = int (*)(const char*, int, ...);
using OpenAt = int (*)(int, const char*, int, ...);

bool asksForUnnamedFile(int flags)
{
    return (flags & O_TMPFILE) == O_TMPFILE;
}

bool takesMode(int flags)
{
    return (flags & O_CREAT) != 0 || asksForUnnamedFile(flags);
}

template <typename Function> Function next(const char* name)
{
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

int openFile(const char* name, const char* path, int flags, mode_t mode)
{
    if (asksForUnnamedFile(flags)) {
        errno = EOPNOTSUPP;
        return -1;
    }
    const auto real = next<Open>(name);
    if (real == nullptr) {
        errno = ENOSYS;
        return -1;
    }
    return real(path, flags, mode);
}

int openFileAt(const char* name, int folder, const char* path, int flags, mode_t mode)
{
    if (asksForUnnamedFile(flags)) {
        errno = EOPNOTSUPP;
        return -1;
    }
    const auto real = next<OpenAt>(name);
    if (real == nullptr) {
        errno = ENOSYS;
        return -1;
    }
    return real(folder, path, flags, mode);
}

} // namespace

#define NORVAIL_MODE_ARGUMENT(flags, mode)                                                         \
    mode_t mode = 0;                                                                               \
    if (takesMode(flags)) {                                                                        \
        va_list rest;                                                                              \
        va_start(rest, flags);                                                                     \
        mode = static_cast<mode_t>(va_arg(rest, int));                                             \
        va_end(rest);                                                                              \
    }

extern "C" {

__attribute__((visibility("default"))) int open(const char* path, int flags, ...)
{
    NORVAIL_MODE_ARGUMENT(flags, mode)
    return openFile("open", path, flags, mode);
}

__attribute__((visibility("default"))) int open64(const char* path, int flags, ...)
{
    NORVAIL_MODE_ARGUMENT(flags, mode)
    return openFile("open64", path, flags, mode);
}

__attribute__((visibility("default"))) int openat(int folder, const char* path, int flags, ...)
{
    NORVAIL_MODE_ARGUMENT(flags, mode)
    return openFileAt("openat", folder, path, flags, mode);
}

__attribute__((visibility("default"))) int openat64(int folder, const char* path, int flags, ...)
{
    NORVAIL_MODE_ARGUMENT(flags, mode)
    return openFileAt("openat64", folder, path, flags, mode);
}

} // extern "C"
