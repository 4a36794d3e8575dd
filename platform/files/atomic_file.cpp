#include "platform/files/atomic_file.h"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <random>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace norvail {

static std::string reason(int error)
{
    return std::strerror(error);
}

namespace {
// Closes a descriptor on every exit path.
class Descriptor {
public:
    explicit Descriptor(int fd) noexcept
        : m_fd(fd)
    {
    }
    ~Descriptor() { close(); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    [[nodiscard]] int get() const noexcept { return m_fd; }
    int close() noexcept
    {
        if (m_fd < 0)
            return 0;
        const int result = ::close(m_fd);
        m_fd = -1;
        return result;
    }

private:
    int m_fd;
};
} // namespace

static void writeAll(int fd, std::string_view contents, const std::string& name)
{
    std::size_t written = 0;
    while (written < contents.size()) {
        const ssize_t result = ::write(fd, contents.data() + written, contents.size() - written);
        if (result < 0) {
            if (errno == EINTR)
                continue;
            throw FileError(FileError::Kind::io,
                fmt::format("writing {} failed: {}", name, reason(errno)), errno);
        }
        written += static_cast<std::size_t>(result);
    }
}

// Writes, narrows and flushes one open file; the name is for messages only.
static void fillAndFlush(int fd, std::string_view contents, const std::string& name)
{
    // The umask may have narrowed the mode further but never widens it; make it exact.
    if (::fchmod(fd, 0600) != 0)
        throw FileError(FileError::Kind::io,
            fmt::format("setting permissions for {} failed: {}", name, reason(errno)), errno);
    writeAll(fd, contents, name);
    if (::fsync(fd) != 0)
        throw FileError(
            FileError::Kind::io, fmt::format("flushing {} failed: {}", name, reason(errno)), errno);
}

// The hidden name a write gives its file beside the target: "." + target + "." + eight hex
// digits + ".tmp".
static std::string hiddenName(const std::string& name, unsigned int tag)
{
    return fmt::format(".{}.{:08x}.tmp", name, tag);
}

static bool isHiddenNameOf(std::string_view candidate, const std::string& name)
{
    const std::string_view suffix = ".tmp";
    constexpr std::size_t tagDigits = 8;
    if (candidate.size() != 1 + name.size() + 1 + tagDigits + suffix.size()
        || candidate.front() != '.' || candidate.substr(1, name.size()) != name
        || candidate[1 + name.size()] != '.' || !candidate.ends_with(suffix))
        return false;
    const std::string_view tag = candidate.substr(2 + name.size(), tagDigits);
    return std::all_of(tag.begin(), tag.end(),
        [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// A hidden name beside the target that nothing else uses yet, made by `make` (which fails with
// EEXIST when the name is taken). -1 when every attempt found its name taken.
template <typename Make>
static int withFreshName(const std::filesystem::path& folder, const std::string& name,
    std::filesystem::path& temporary, Make make)
{
    std::random_device random;
    for (int attempt = 0; attempt < 16; ++attempt) {
        temporary = folder / hiddenName(name, random());
        const int result = make(temporary);
        if (result >= 0 || errno != EEXIST)
            return result;
    }
    errno = EEXIST;
    return -1;
}

// A write holds a lock on its hidden file from its creation to the rename, so that another
// write of the same target can tell a file being written from one a killed write left behind.
static void holdWhileWriting(int fd)
{
    // Where the file system has no locks, nothing tells the two apart, and nothing is removed.
    (void)::flock(fd, LOCK_EX | LOCK_NB);
}

// A write cut short (the process killed between creating its hidden file and the rename) leaves
// that file, with all it held, beside the target. The next write of the same target removes
// such leftovers: files under this target's hidden names only, regular files of ours, and only
// those no write holds. Anything else in the folder, and any failure here, is left alone.
static void removeLeftovers(const std::filesystem::path& folder, const std::string& name)
{
    Descriptor directory(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (directory.get() < 0)
        return;
    // The listing gets a descriptor of its own, which closedir closes.
    DIR* listing = ::fdopendir(::fcntl(directory.get(), F_DUPFD_CLOEXEC, 0));
    if (listing == nullptr)
        return;
    std::vector<std::string> leftovers;
    while (const dirent* entry = ::readdir(listing))
        if (isHiddenNameOf(entry->d_name, name))
            leftovers.emplace_back(entry->d_name);
    ::closedir(listing);
    for (const std::string& leftover : leftovers) {
        Descriptor file(::openat(directory.get(), leftover.c_str(),
            O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        struct stat opened { };
        if (file.get() < 0 || ::fstat(file.get(), &opened) != 0 || !S_ISREG(opened.st_mode)
            || opened.st_uid != ::geteuid())
            continue;
        if (::flock(file.get(), LOCK_EX | LOCK_NB) != 0)
            continue;
        // The name must still be the file just examined, not one put there since.
        struct stat named { };
        if (::fstatat(directory.get(), leftover.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0
            && named.st_dev == opened.st_dev && named.st_ino == opened.st_ino)
            ::unlinkat(directory.get(), leftover.c_str(), 0);
    }
}

static void renameOver(const std::filesystem::path& temporary, const std::filesystem::path& path,
    const std::string& name)
{
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        throw FileError(FileError::Kind::io,
            fmt::format("replacing {} failed: {}", name, reason(error)), error);
    }
}

// The unnamed way: the contents go into a file with no name until they are complete and on
// disk, so a write cut short by a crash leaves nothing in the folder. False when the file
// system has no unnamed files (or /proc is missing); the caller then takes the named way.
static bool writeUnnamed(const std::filesystem::path& folder, const std::filesystem::path& path,
    std::string_view contents, const std::string& name)
{
    Descriptor file(::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
    if (file.get() < 0)
        return false;
    holdWhileWriting(file.get());
    fillAndFlush(file.get(), contents, name);
    // linkat cannot replace a file, so the finished file gets a hidden name for the instant
    // before the rename; /proc names the descriptor without the privilege AT_EMPTY_PATH needs.
    const std::string self = fmt::format("/proc/self/fd/{}", file.get());
    std::filesystem::path temporary;
    const int linked = withFreshName(folder, name, temporary, [&](const std::filesystem::path& at) {
        return ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, at.c_str(), AT_SYMLINK_FOLLOW);
    });
    if (linked != 0) {
        if (errno == EEXIST)
            throw FileError(
                FileError::Kind::io, fmt::format("creating a file beside {} failed", name));
        return false;
    }
    renameOver(temporary, path, name);
    return true;
}

void writeFileAtomically(const std::filesystem::path& path, std::string_view contents)
{
    const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";
    const std::string name = path.filename().string();
    removeLeftovers(folder, name);
    if (!writeUnnamed(folder, path, contents, name)) {
        std::filesystem::path temporary;
        const int fd = withFreshName(folder, name, temporary, [](const std::filesystem::path& at) {
            return ::open(at.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        });
        if (fd < 0)
            throw FileError(FileError::Kind::io,
                fmt::format("creating a file beside {} failed: {}", name, reason(errno)), errno);
        Descriptor file(fd);
        holdWhileWriting(fd);
        // A second descriptor keeps the lock past the close, whose result counts, until the rename.
        const Descriptor held(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
        try {
            fillAndFlush(file.get(), contents, name);
            if (file.close() != 0)
                throw FileError(FileError::Kind::io,
                    fmt::format("closing {} failed: {}", name, reason(errno)), errno);
        } catch (...) {
            ::unlink(temporary.c_str());
            throw;
        }
        renameOver(temporary, path, name);
    }
    Descriptor directory(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (directory.get() >= 0)
        ::fsync(directory.get());
}

std::string readFileBounded(const std::filesystem::path& path, std::size_t maxBytes)
{
    const std::string name = path.filename().string();
    Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (file.get() < 0) {
        const int error = errno;
        throw FileError(error == ENOENT ? FileError::Kind::notFound : FileError::Kind::io,
            fmt::format("opening {} failed: {}", name, reason(error)), error);
    }
    struct stat info { };
    if (::fstat(file.get(), &info) != 0)
        throw FileError(
            FileError::Kind::io, fmt::format("reading {} failed: {}", name, reason(errno)), errno);
    if (!S_ISREG(info.st_mode))
        throw FileError(
            FileError::Kind::notRegularFile, fmt::format("{} is not a regular file", name));
    if (info.st_size < 0 || static_cast<std::uintmax_t>(info.st_size) > maxBytes)
        throw FileError(
            FileError::Kind::tooLarge, fmt::format("{} is larger than {} bytes", name, maxBytes));
    std::string contents;
    contents.resize(maxBytes < static_cast<std::size_t>(info.st_size) + 1
            ? maxBytes + 1
            : static_cast<std::size_t>(info.st_size) + 1);
    std::size_t total = 0;
    while (total < contents.size()) {
        const ssize_t result = ::read(file.get(), contents.data() + total, contents.size() - total);
        if (result < 0) {
            if (errno == EINTR)
                continue;
            throw FileError(FileError::Kind::io,
                fmt::format("reading {} failed: {}", name, reason(errno)), errno);
        }
        if (result == 0)
            break;
        total += static_cast<std::size_t>(result);
    }
    // The file may have grown between fstat and read.
    if (total > maxBytes)
        throw FileError(
            FileError::Kind::tooLarge, fmt::format("{} is larger than {} bytes", name, maxBytes));
    contents.resize(total);
    return contents;
}

void createPrivateFolder(const std::filesystem::path& folder)
{
    std::filesystem::path current;
    for (const auto& part : folder) {
        current /= part;
        if (current.empty() || current == current.root_path())
            continue;
        if (::mkdir(current.c_str(), 0700) != 0 && errno != EEXIST)
            throw FileError(FileError::Kind::io,
                fmt::format(
                    "creating folder {} failed: {}", current.filename().string(), reason(errno)),
                errno);
    }
    struct stat info { };
    if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        throw FileError(
            FileError::Kind::io, fmt::format("{} is not a folder", folder.filename().string()));
}

} // namespace norvail
