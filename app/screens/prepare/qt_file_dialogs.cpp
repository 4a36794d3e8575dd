/*
 * Wraps QFileDialog's open-file dialog behind the FileDialogs interface and hands out one shared
 * instance for the application.
 */
#include "app/screens/prepare/qt_file_dialogs.h"

#include <QFileDialog>

namespace norvail {

std::optional<std::filesystem::path> QtFileDialogs::chooseOpenFile(
    QWidget* parent, const QString& title, const QStringList& filters)
{
    // Qt expects the name filters joined by ";;". An empty result means the dialog was dismissed,
    // which is returned as nullopt.
    const QString chosen = QFileDialog::getOpenFileName(parent, title, {}, filters.join(";;"));
    if (chosen.isEmpty())
        return std::nullopt;
    return std::filesystem::path(chosen.toStdString());
}

FileDialogs& systemFileDialogs()
{
    static QtFileDialogs dialogs;
    return dialogs;
}

} // namespace norvail
