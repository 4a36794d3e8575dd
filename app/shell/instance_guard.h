#pragma once

#include <QObject>
#include <QString>
#include <filesystem>

class QLocalServer;

namespace norvail {

// Keeps Norvail to one process per storage folder, since two processes would write the same
// stores. The first takes an exclusive lock on a file in the runtime folder and listens on a
// local socket beside it; a later launch finds the lock taken, sends "open" to the first and
// exits. The names come from the user id and a digest of the storage folder, so separate
// development homes do not collide.
class InstanceGuard final : public QObject {
    Q_OBJECT
public:
    InstanceGuard(const std::filesystem::path& runtimeFolder,
        const std::filesystem::path& storageFolder, QObject* parent = nullptr);
    ~InstanceGuard() override;

    // True when this process is now the one instance (and listens); false when another holds
    // the lock. Call once.
    [[nodiscard]] bool acquire();
    // Asks the running instance to come forward; true when it took the message.
    [[nodiscard]] bool notifyRunning() const;

    [[nodiscard]] const QString& serverName() const noexcept { return m_serverName; }

    // "$XDG_RUNTIME_DIR", or the temporary folder when it is unset or not absolute.
    [[nodiscard]] static std::filesystem::path defaultRuntimeFolder();

Q_SIGNALS:
    // Another launch asked for the window.
    void openRequested();

private:
    void accept();

    QString m_serverName;
    std::filesystem::path m_lockFile;
    int m_lock = -1;
    QLocalServer* m_server = nullptr;
};

} // namespace norvail
