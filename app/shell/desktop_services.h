#pragma once

#include "app/controllers/file_dialogs.h"
#include "app/controllers/reveal_service.h"

#include <QPointer>
#include <QString>
#include <filesystem>
#include <string>
#include <sys/types.h>
#include <vector>

class QUrl;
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

// Starts `program` (an absolute path) with `arguments` in a session of its own, not as a child
// this process waits for, with the umask `mask`. Nothing between fork and exec takes a lock, so
// threads elsewhere in the process do no harm. False, with errno set, when it could not be
// started.
bool startDetached(
    const std::filesystem::path& program, const std::vector<std::string>& arguments, mode_t mask);

// Opens web pages and files through the desktop's opener (xdg-open) for every
// QDesktopServices::openUrl of the process once installed, so that a browser or file manager
// started from here gets the umask the consultant started Norvail with, not the narrow one the
// process keeps for its own files.
class DesktopUrlOpener final : public QObject {
    Q_OBJECT
public:
    explicit DesktopUrlOpener(mode_t startedUmask, QObject* parent = nullptr);
    ~DesktopUrlOpener() override;

    // Takes over QDesktopServices::openUrl for http, https and file addresses.
    void install();

public Q_SLOTS:
    // False when no opener is installed on the system or it could not be started.
    bool open(const QUrl& url) const;

private:
    mode_t m_startedUmask;
    bool m_installed = false;
};

// Puts `text` on the clipboard.
void copyToClipboard(const QString& text);

} // namespace norvail
