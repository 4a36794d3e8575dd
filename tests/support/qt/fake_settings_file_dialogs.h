#pragma once

#include "app/model/settings_file_dialogs.h"

#include <QString>
#include <deque>
#include <filesystem>
#include <optional>

namespace norvail::test {

// Answers file choices from a queue the test fills; an empty queue answers as a cancel. Keeps
// what the last dialog proposed.
class FakeSettingsFileDialogs final : public SettingsFileDialogs {
public:
    std::deque<std::optional<std::filesystem::path>> answers;
    int asked = 0;
    QString lastName;
    QString lastFilter;
    QString lastSuffix;

    std::optional<std::filesystem::path> chooseSaveFile(QWidget*, const QString&,
        const QString& name, const QString& filter, const QString& suffix) override
    {
        lastName = name;
        lastSuffix = suffix;
        return next(filter);
    }
    std::optional<std::filesystem::path> chooseOpenFile(
        QWidget*, const QString&, const QString& filter) override
    {
        lastName.clear();
        lastSuffix.clear();
        return next(filter);
    }

private:
    std::optional<std::filesystem::path> next(const QString& filter)
    {
        ++asked;
        lastFilter = filter;
        if (answers.empty())
            return std::nullopt;
        std::optional<std::filesystem::path> answer = answers.front();
        answers.pop_front();
        return answer;
    }
};

} // namespace norvail::test
