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
        // What a save dialog offered, or an open dialog accepted.
        QStringList nameFilters;
        QString defaultSuffix;
        FileKinds kinds;
        // Folder dialogs: the confirming button's text and the first folder, when asked for.
        QString acceptLabel;
        std::optional<std::filesystem::path> startFolder;
    };

    void answer(FileChoice choice) { m_answers.push_back(std::move(choice)); }
    // Answers the next dialog with this file.
    void answerPath(std::filesystem::path path)
    {
        m_answers.push_back(FileChoice { .path = std::move(path) });
    }
    [[nodiscard]] const std::vector<Request>& requests() const { return m_requests; }

    QCoro::Task<FileChoice> chooseOpenFile(QString title, FileKinds kinds) override
    {
        Request request;
        request.kind = QStringLiteral("open");
        request.title = std::move(title);
        request.nameFilters = kinds.nameFilters;
        request.kinds = std::move(kinds);
        m_requests.push_back(std::move(request));
        co_return next();
    }
    QCoro::Task<FileChoice> chooseSaveFile(
        QString title, QString defaultName, QStringList nameFilters, QString defaultSuffix) override
    {
        Request request;
        request.kind = QStringLiteral("save");
        request.title = std::move(title);
        request.defaultName = std::move(defaultName);
        request.nameFilters = std::move(nameFilters);
        request.defaultSuffix = std::move(defaultSuffix);
        m_requests.push_back(std::move(request));
        co_return next();
    }
    QCoro::Task<FileChoice> chooseFolder(QString title) override
    {
        Request request;
        request.kind = QStringLiteral("folder");
        request.title = std::move(title);
        m_requests.push_back(std::move(request));
        co_return next();
    }
    QCoro::Task<FileChoice> chooseFolder(QString title, FolderDialogOptions options) override
    {
        Request request;
        request.kind = QStringLiteral("folder");
        request.title = std::move(title);
        request.acceptLabel = std::move(options.acceptLabel);
        request.startFolder = std::move(options.startFolder);
        m_requests.push_back(std::move(request));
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
