#pragma once

#include "app/controllers/file_dialogs.h"

#include <deque>
#include <filesystem>
#include <optional>
#include <vector>

namespace norvail::test {

// Answers each dialog with the next queued choice (cancelled when none is queued) and records
// what was asked.
class FakeFileDialogs final : public FileDialogs {
public:
    struct Request {
        QString kind; // "open", "save" or "folder"
        QString title;
        QString defaultName;
        // Folder dialogs: the confirming button's text and the first folder, when asked for.
        QString acceptLabel;
        std::optional<std::filesystem::path> startFolder;
    };

    void answer(FileChoice choice) { m_answers.push_back(std::move(choice)); }
    [[nodiscard]] const std::vector<Request>& requests() const { return m_requests; }

    QCoro::Task<FileChoice> chooseOpenFile(QString title, FileKinds) override
    {
        m_requests.push_back({ QStringLiteral("open"), std::move(title), {}, {}, {} });
        co_return next();
    }
    QCoro::Task<FileChoice> chooseSaveFile(
        QString title, QString defaultName, QStringList, QString) override
    {
        m_requests.push_back(
            { QStringLiteral("save"), std::move(title), std::move(defaultName), {}, {} });
        co_return next();
    }
    QCoro::Task<FileChoice> chooseFolder(QString title) override
    {
        m_requests.push_back({ QStringLiteral("folder"), std::move(title), {}, {}, {} });
        co_return next();
    }
    QCoro::Task<FileChoice> chooseFolder(QString title, FolderDialogOptions options) override
    {
        m_requests.push_back({ QStringLiteral("folder"), std::move(title), {},
            std::move(options.acceptLabel), std::move(options.startFolder) });
        co_return next();
    }

private:
    FileChoice next()
    {
        if (m_answers.empty())
            return {};
        FileChoice choice = std::move(m_answers.front());
        m_answers.pop_front();
        return choice;
    }

    std::deque<FileChoice> m_answers;
    std::vector<Request> m_requests;
};

} // namespace norvail::test
