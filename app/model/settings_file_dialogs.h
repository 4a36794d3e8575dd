#pragma once

#include <QString>
#include <filesystem>
#include <optional>

class QWidget;

namespace norvail {

// The file choices of the screens, so tests can answer them without a dialog.
class SettingsFileDialogs {
public:
    virtual ~SettingsFileDialogs() = default;

    // A location to write to, proposing `name`; `filter` in QFileDialog's form ("CSV (*.csv)"),
    // `suffix` added to a name typed without one. Nothing when the consultant cancels.
    [[nodiscard]] virtual std::optional<std::filesystem::path> chooseSaveFile(QWidget* parent,
        const QString& title, const QString& name, const QString& filter, const QString& suffix)
        = 0;
    // One existing file to read. Nothing when the consultant cancels.
    [[nodiscard]] virtual std::optional<std::filesystem::path> chooseOpenFile(
        QWidget* parent, const QString& title, const QString& filter)
        = 0;
};

} // namespace norvail
