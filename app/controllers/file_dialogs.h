#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <filesystem>
#include <optional>
#include <qcoro/qcorotask.h>

namespace norvail {

// What the consultant picked in a file dialog: a path, nothing (cancelled), or a file of a kind
// the dialog does not accept (`refused`, without a path), which the caller names in its own
// words.
struct FileChoice {
    std::optional<std::filesystem::path> path;
    bool refused = false;
};

// Which files an open dialog accepts: these extensions (without the dot, any case), and with
// `anyText` every file whose content type is text.
struct FileKinds {
    QStringList nameFilters; // "Markdown (*.md)"
    QStringList extensions;
    bool anyText = false;
};

// How a folder dialog opens: the text of its confirming button and the folder it shows first
// (each the dialog's own default when empty).
struct FolderDialogOptions {
    QString acceptLabel;
    std::optional<std::filesystem::path> startFolder;
};

// Open, save and folder dialogs. The screens await them; tests answer them without a window.
class FileDialogs : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual QCoro::Task<FileChoice> chooseOpenFile(QString title, FileKinds kinds) = 0;
    // Asks before replacing an existing file; `defaultSuffix` is added to a name without one.
    virtual QCoro::Task<FileChoice> chooseSaveFile(
        QString title, QString defaultName, QStringList nameFilters, QString defaultSuffix)
        = 0;
    virtual QCoro::Task<FileChoice> chooseFolder(QString title) = 0;
    // A folder dialog with its confirming button and first folder; a dialog that cannot set
    // them asks as `chooseFolder(title)` does.
    virtual QCoro::Task<FileChoice> chooseFolder(QString title, FolderDialogOptions)
    {
        return chooseFolder(std::move(title));
    }
};

} // namespace norvail
