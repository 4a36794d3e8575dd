#pragma once

#include <cstddef>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

// POSIX file helpers every store and export goes through.
namespace norvail {

// A file operation failed; `what()` names the operation and the system's reason, never the
// file's contents. `errorNumber()` is the system's errno when one caused it, else 0.
class FileError final : public std::runtime_error {
public:
    enum class Kind { notFound, notRegularFile, tooLarge, io };
    FileError(Kind kind, const std::string& message, int errorNumber = 0)
        : std::runtime_error(message)
        , m_kind(kind)
        , m_errorNumber(errorNumber)
    {
    }
    [[nodiscard]] Kind kind() const noexcept { return m_kind; }
    [[nodiscard]] int errorNumber() const noexcept { return m_errorNumber; }

private:
    Kind m_kind;
    int m_errorNumber;
};

// Writes `contents` to `path` atomically: a temporary file in the same folder created with
// O_CREAT|O_EXCL|O_NOFOLLOW and mode 0600, written, fsynced, renamed over the target, then the
// folder synced. The target ends up 0600 whatever it was before. Throws `FileError`.
void writeFileAtomically(const std::filesystem::path& path, std::string_view contents);

// Reads a regular file of at most `maxBytes` bytes: open, fstat, refuse anything but a regular
// file or a file over the limit, then read. Throws `FileError` (`notFound` when it is missing).
[[nodiscard]] std::string readFileBounded(const std::filesystem::path& path, std::size_t maxBytes);

// Creates `folder` and any missing parents with mode 0700; an existing folder keeps its mode.
void createPrivateFolder(const std::filesystem::path& folder);

} // namespace norvail
