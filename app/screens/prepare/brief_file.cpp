#include "app/screens/prepare/brief_file.h"

#include "core/brief/brief_import.h"
#include "platform/files/atomic_file.h"

#include <QByteArray>
#include <QMimeDatabase>
#include <QStringDecoder>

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
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // Decoding happens when the result is taken.
    const QString decoded = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return contents;
}

} // namespace norvail
