#pragma once

#include <QObject>
#include <QString>
#include <chrono>
#include <filesystem>

class QLocalServer;

namespace norvail {

// Keeps Norvail to one process per storage folder, since two processes would overwrite each
// other's records. The first takes an exclusive lock on a file inside the storage folder itself,
// held for the life of the process, so every spelling of the folder's path and every
// environment meets the same lock; it listens on a local socket in the runtime folder and writes
// the socket's name into the lock file. A later launch finds the lock taken, reads the name,
// sends "open" to the first, waits for its answer and exits.
class InstanceGuard final : public QObject {
    Q_OBJECT
public:
    InstanceGuard(const std::filesystem::path& runtimeFolder,
        const std::filesystem::path& storageFolder, QObject* parent = nullptr);
    ~InstanceGuard() override;

    static constexpr std::string_view lockFileName = ".instance.lock";

    // True when this process is now the one instance (and listens); false when another holds
    // the lock. Creates the storage folder when it is missing. Where no lock file can be made
    // there (the folder is unusable or, with an empty path, unknown, so nothing can be stored in
    // it), a lock in the runtime folder keyed by the folder's path stands in. Call once.
    [[nodiscard]] bool acquire();
    // Asks the running instance to come forward; true when it answered, within `wait`, that it
    // took the message. False when it did not (it is stopped, hung or gone).
    [[nodiscard]] bool notifyRunning(std::chrono::milliseconds wait = answerWait) const;

    // How long a later launch waits for the running instance's answer: a busy instance answers
    // once its event loop runs again.
    static constexpr std::chrono::milliseconds answerWait { 10'000 };

    [[nodiscard]] const QString& serverName() const noexcept { return m_serverName; }

    // "$XDG_RUNTIME_DIR", or the temporary folder when it is unset or not absolute.
    [[nodiscard]] static std::filesystem::path defaultRuntimeFolder();

Q_SIGNALS:
    // Another launch asked for the window.
    void openRequested();

private:
    enum class Lock { taken, heldByAnother, unavailable };

    void accept();
    [[nodiscard]] Lock lock(const std::filesystem::path& file, bool create);

    std::filesystem::path m_runtimeFolder;
    std::filesystem::path m_storageFolder;
    QString m_serverName;
    int m_lock = -1;
    QLocalServer* m_server = nullptr;
};

} // namespace norvail
