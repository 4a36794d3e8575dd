#pragma once

#include "app/model/file_dialogs.h"

namespace norvail {

// The platform's own open panel (QFileDialog).
class QtFileDialogs final : public FileDialogs {
public:
    [[nodiscard]] std::optional<std::filesystem::path> chooseOpenFile(
        QWidget* parent, const QString& title, const QStringList& filters) override;
};

// The one instance the application's pages use.
[[nodiscard]] FileDialogs& systemFileDialogs();

} // namespace norvail
