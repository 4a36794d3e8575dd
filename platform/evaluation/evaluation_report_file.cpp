/*
 * Saves an evaluation report as JSON under the storage folder's reports folder. The report is
 * encoded first, so an encoding failure writes nothing. Then the folder is created private and
 * checked, and the file is written atomically.
 */
#include "platform/evaluation/evaluation_report_file.h"

#include "core/evaluation/evaluation_report_json.h"
#include "platform/files/atomic_file.h"

#include <fmt/format.h>

#include <cerrno>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace norvail {

// An existing reports folder must be a directory, not a link to one, owned by this user.
static void requireOwnFolder(const std::filesystem::path& folder)
{
    // lstat does not follow links, so a link to a folder fails the directory test below.
    struct stat info { };
    if (::lstat(folder.c_str(), &info) != 0)
        throw FileError(FileError::Kind::io,
            fmt::format("{} cannot be examined", EvaluationReportFile::folderName), errno);
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid())
        throw FileError(FileError::Kind::notRegularFile,
            fmt::format("{} is not a folder of this user", EvaluationReportFile::folderName));
}

std::filesystem::path EvaluationReportFile::save(const std::filesystem::path& storageFolder,
    const EvaluationReport& report, std::string_view fileName)
{
    const std::string text = EvaluationReportFormat::encode(report);
    const std::filesystem::path folder = storageFolder / folderName;
    // An existing folder is left as it is by creation. This is why the ownership check follows it.
    createPrivateFolder(folder);
    requireOwnFolder(folder);
    const std::filesystem::path path = folder / std::string(fileName);
    writeFileAtomically(path, text);
    return path;
}

} // namespace norvail
