#pragma once

#include "app/model/reveal.h"
#include "app/model/settings_file_dialogs.h"

namespace norvail {

// File choices through QFileDialog.
class DesktopFileDialogs final : public SettingsFileDialogs {
public:
    std::optional<std::filesystem::path> chooseSaveFile(QWidget* parent, const QString& title,
        const QString& name, const QString& filter, const QString& suffix) override;
    std::optional<std::filesystem::path> chooseOpenFile(
        QWidget* parent, const QString& title, const QString& filter) override;
};

// The file manager's D-Bus "ShowItems", else the folder opened with QDesktopServices.
class DesktopReveal final : public RevealService {
public:
    void reveal(const std::filesystem::path& file) override;
};

} // namespace norvail
