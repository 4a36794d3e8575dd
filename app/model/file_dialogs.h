#pragma once

#include <QString>
#include <QStringList>
#include <filesystem>
#include <optional>

class QWidget;

namespace norvail {

// The modal file panels the screens open, behind an interface so tests answer them.
class FileDialogs {
public:
    virtual ~FileDialogs() = default;

    // Asks for one existing file, offering `filters` ("Text (*.md *.txt)") in order; nothing
    // when the consultant cancels.
    [[nodiscard]] virtual std::optional<std::filesystem::path> chooseOpenFile(
        QWidget* parent, const QString& title, const QStringList& filters)
        = 0;
};

} // namespace norvail
