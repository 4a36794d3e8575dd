#pragma once

#include "app/model/file_dialogs.h"

#include <vector>

namespace norvail::test {

// Answers every open panel with `answer` (nothing: cancelled) and remembers what was asked.
class FakeFileDialogs final : public FileDialogs {
public:
    std::optional<std::filesystem::path> answer;
    std::vector<QStringList> askedFilters;

    [[nodiscard]] std::optional<std::filesystem::path> chooseOpenFile(
        QWidget*, const QString&, const QStringList& filters) override
    {
        askedFilters.push_back(filters);
        return answer;
    }
};

} // namespace norvail::test
