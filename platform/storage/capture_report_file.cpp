/*
 * Writes one capture diagnostics report into the "diagnostics" folder under the storage folder.
 * The report text is encoded before anything touches the disk. The folder is then created private
 * and checked with lstat, so a link or another user's folder is refused before the file is written
 * atomically.
 */
#include "platform/storage/capture_report_file.h"

#include "platform/files/atomic_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

namespace norvail {

std::filesystem::path captureReportFolder(const std::filesystem::path& storage)
{
    return storage / "diagnostics";
}

std::filesystem::path writeCaptureReport(const std::filesystem::path& storage,
    const CaptureDiagnosticsSnapshot& snapshot, std::string_view sessionID,
    const std::vector<TimingSample>& samples, Date savedAt)
{
    // Encoding first: a refused id or value leaves no folder behind.
    const std::string text = CaptureReport::encode(snapshot, sessionID, samples, savedAt);
    // A relative or empty path would resolve against the working directory, so only an absolute
    // storage folder is accepted.
    if (storage.empty() || !storage.is_absolute())
        throw std::invalid_argument("no storage folder to write the capture report into");
    const std::filesystem::path folder = captureReportFolder(storage);
    createPrivateFolder(folder);
    struct stat facts { };
    if (::lstat(folder.c_str(), &facts) != 0)
        throw FileError(FileError::Kind::io,
            std::string("Could not inspect the report folder: ") + std::strerror(errno), errno);
    if (!S_ISDIR(facts.st_mode) || facts.st_uid != ::geteuid())
        throw FileError(FileError::Kind::io, "The report folder is not a folder of this user.");
    const std::filesystem::path file = folder / CaptureReport::fileName(sessionID, savedAt);
    writeFileAtomically(file, text);
    return file;
}

} // namespace norvail
