#pragma once

#include "app/controllers/file_dialogs.h"
#include "app/controllers/reveal_service.h"

#include <QPointer>
#include <QString>
#include <filesystem>

class QWidget;

namespace norvail {

// Whether a picked file is of an accepted kind: by its extension, or (with `anyText`) by a
// content type that inherits text/plain.
[[nodiscard]] bool acceptsFile(const std::filesystem::path& file, const FileKinds& kinds);

// The dialogs of the desktop, opened window-modal over `parent` without blocking.
class QtFileDialogs final : public FileDialogs {
    Q_OBJECT
public:
    explicit QtFileDialogs(QWidget* parent = nullptr);

    QCoro::Task<FileChoice> chooseOpenFile(QString title, FileKinds kinds) override;
    QCoro::Task<FileChoice> chooseSaveFile(QString title, QString defaultName,
        QStringList nameFilters, QString defaultSuffix) override;
    QCoro::Task<FileChoice> chooseFolder(QString title) override;
    QCoro::Task<FileChoice> chooseFolder(QString title, FolderDialogOptions options) override;

private:
    QPointer<QWidget> m_parent;
};

// Shows `file` selected in the desktop's file manager (org.freedesktop.FileManager1); without
// one, opens its folder. Never runs a command.
void revealInFileManager(const std::filesystem::path& file);

// The desktop's file manager behind the screens' reveal service.
class DesktopRevealService final : public RevealService {
public:
    void reveal(const std::filesystem::path& file) override { revealInFileManager(file); }
};

// Puts `text` on the clipboard.
void copyToClipboard(const QString& text);

} // namespace norvail
