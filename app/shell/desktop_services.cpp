#include "app/shell/desktop_services.h"

#include "app/controllers/async/async.h"

#include <QClipboard>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QFileDialog>
#include <QGuiApplication>
#include <QMimeDatabase>
#include <QUrl>
#include <functional>
#include <utility>

namespace norvail {

namespace {

// Opens `dialog` without blocking and resumes with the picked path, or nothing.
QCoro::Task<FileChoice> picked(QFileDialog* dialog, QObject* context)
{
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    auto answer = awaitCallback<FileChoice>(
        context, [dialog](std::function<void(FileChoice)> deliver) {
            QObject::connect(dialog, &QDialog::finished, dialog, [dialog, deliver](int result) {
                const QStringList files = dialog->selectedFiles();
                if (result != QDialog::Accepted || files.isEmpty())
                    deliver({});
                else
                    deliver(
                        FileChoice { .path = std::filesystem::path(files.first().toStdString()) });
            });
            dialog->open();
        });
    co_return co_await answer;
}

} // namespace

bool acceptsFile(const std::filesystem::path& file, const FileKinds& kinds)
{
    const QString extension = QString::fromStdString(file.extension().string()).mid(1);
    for (const QString& accepted : kinds.extensions)
        if (!extension.isEmpty() && extension.compare(accepted, Qt::CaseInsensitive) == 0)
            return true;
    if (!kinds.anyText)
        return false;
    const QMimeType type = QMimeDatabase().mimeTypeForFile(QString::fromStdString(file.string()));
    return type.inherits(QStringLiteral("text/plain"));
}

QtFileDialogs::QtFileDialogs(QWidget* parent)
    : m_parent(parent)
{
}

QCoro::Task<FileChoice> QtFileDialogs::chooseOpenFile(QString title, FileKinds kinds)
{
    auto* dialog = new QFileDialog(m_parent, title);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setNameFilters(kinds.nameFilters);
    auto picking = picked(dialog, this);
    FileChoice choice = co_await picking;
    if (choice.path && !acceptsFile(*choice.path, kinds))
        co_return FileChoice { .path = std::nullopt, .refused = true };
    co_return choice;
}

QCoro::Task<FileChoice> QtFileDialogs::chooseSaveFile(
    QString title, QString defaultName, QStringList nameFilters, QString defaultSuffix)
{
    auto* dialog = new QFileDialog(m_parent, title);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setNameFilters(nameFilters);
    dialog->setDefaultSuffix(defaultSuffix);
    dialog->selectFile(defaultName);
    // Replacing an existing file is confirmed by the dialog itself.
    dialog->setOption(QFileDialog::DontConfirmOverwrite, false);
    auto picking = picked(dialog, this);
    co_return co_await picking;
}

QCoro::Task<FileChoice> QtFileDialogs::chooseFolder(QString title)
{
    return chooseFolder(std::move(title), FolderDialogOptions {});
}

QCoro::Task<FileChoice> QtFileDialogs::chooseFolder(QString title, FolderDialogOptions options)
{
    auto* dialog = new QFileDialog(m_parent, title);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly, true);
    if (!options.acceptLabel.isEmpty())
        dialog->setLabelText(QFileDialog::Accept, options.acceptLabel);
    if (options.startFolder)
        dialog->setDirectory(QString::fromStdString(options.startFolder->string()));
    auto picking = picked(dialog, this);
    co_return co_await picking;
}

void revealInFileManager(const std::filesystem::path& file)
{
    const QUrl url = QUrl::fromLocalFile(QString::fromStdString(file.string()));
    QDBusMessage call
        = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.FileManager1"),
            QStringLiteral("/org/freedesktop/FileManager1"),
            QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << QStringList { url.toString() } << QString();
    const QUrl folder = QUrl::fromLocalFile(QString::fromStdString(file.parent_path().string()));
    // Asked without blocking; a missing or failing file manager opens the folder instead.
    auto* watcher
        = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call, 3000));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
        [folder](QDBusPendingCallWatcher* finished) {
            if (finished->isError())
                QDesktopServices::openUrl(folder);
            finished->deleteLater();
        });
}

void copyToClipboard(const QString& text)
{
    QGuiApplication::clipboard()->setText(text, QClipboard::Clipboard);
}

} // namespace norvail

#include "moc_desktop_services.cpp"
