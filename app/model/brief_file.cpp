#include "app/model/brief_file.h"

#include "core/brief/brief_import.h"
#include "core/text/utf8.h"
#include "platform/files/atomic_file.h"

#include <QByteArray>
#include <QMimeDatabase>

namespace norvail {

std::optional<std::string> readBriefFile(const std::filesystem::path& path)
{
    std::string contents;
    try {
        contents = readFileBounded(path, BriefFormat::maximumImportBytes);
    } catch (const FileError&) {
        return std::nullopt;
    }
    const QByteArray bytes = QByteArray::fromStdString(contents);
    // Judged by name and by the bytes already read, so the file is never opened twice.
    const QMimeType type = QMimeDatabase().mimeTypeForFileNameAndData(
        QString::fromStdString(path.filename().string()), bytes);
    if (!type.inherits(QStringLiteral("text/plain")))
        return std::nullopt;
    if (!isValidUTF8(contents))
        return std::nullopt;
    return contents;
}

} // namespace norvail
