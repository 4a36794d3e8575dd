/*
 * Implements the settings file-dialog and reveal interfaces for the desktop. Both dialogs start in
 * the home folder and return an empty optional when the user cancels. Reveal first asks the file
 * manager over the session D-Bus to show the file. If that fails, it opens the file's parent
 * folder instead.
 */
#include "app/screens/settings/desktop_services.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QUrl>

namespace norvail {

namespace {

QString fromPath(const std::filesystem::path& path)
{
    return QString::fromStdString(path.string());
}

} // namespace

std::optional<std::filesystem::path> DesktopFileDialogs::chooseSaveFile(QWidget* parent,
    const QString& title, const QString& name, const QString& filter, const QString& suffix)
{
    // The name is joined to the home folder for the start location, and selectFile fills the name
    // field with it. When the user types a name without an extension, the default suffix is
    // appended.
    QFileDialog dialog(parent, title, QDir::home().filePath(name), filter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(suffix);
    dialog.selectFile(name);
    // A rejected dialog and an empty selection both mean no file.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return std::filesystem::path(dialog.selectedFiles().front().toStdString());
}

std::optional<std::filesystem::path> DesktopFileDialogs::chooseOpenFile(
    QWidget* parent, const QString& title, const QString& filter)
{
    // getOpenFileName returns an empty string when the user cancels.
    const QString chosen = QFileDialog::getOpenFileName(parent, title, QDir::homePath(), filter);
    if (chosen.isEmpty())
        return std::nullopt;
    return std::filesystem::path(chosen.toStdString());
}

void DesktopReveal::reveal(const std::filesystem::path& file)
{
    std::error_code error;
    // The error_code overload does not throw. Both a missing file and a failed check skip D-Bus
    // and go to the folder fallback.
    if (std::filesystem::exists(file, error)) {
        QDBusMessage call
            = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.FileManager1"),
                QStringLiteral("/org/freedesktop/FileManager1"),
                QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
        // ShowItems takes a list of file URIs and a startup id; an empty id is passed.
        call << QStringList { QUrl::fromLocalFile(fromPath(file)).toString() } << QString();
        // Waits at most 2000 ms. Anything but a reply, such as an error or a timeout, falls
        // through to opening the folder.
        const QDBusMessage answer = QDBusConnection::sessionBus().call(call, QDBus::Block, 2000);
        if (answer.type() == QDBusMessage::ReplyMessage)
            return;
    }
    // Opens the parent folder even when the file itself does not exist.
    QDesktopServices::openUrl(QUrl::fromLocalFile(fromPath(file.parent_path())));
}

} // namespace norvail
