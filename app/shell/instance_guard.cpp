#include "app/shell/instance_guard.h"

#include "core/text/digest.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/file.h>
#include <unistd.h>

namespace norvail {

InstanceGuard::InstanceGuard(const std::filesystem::path& runtimeFolder,
    const std::filesystem::path& storageFolder, QObject* parent)
    : QObject(parent)
{
    const std::string base
        = fmt::format("norvail-{}-{}", ::getuid(), fnv1a64Hex(storageFolder.string()));
    m_lockFile = runtimeFolder / (base + ".lock");
    m_serverName = QString::fromStdString((runtimeFolder / (base + ".socket")).string());
}

InstanceGuard::~InstanceGuard()
{
    if (m_server != nullptr)
        m_server->close();
    if (m_lock >= 0)
        ::close(m_lock);
}

std::filesystem::path InstanceGuard::defaultRuntimeFolder()
{
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        runtime != nullptr && runtime[0] == '/')
        return runtime;
    return std::filesystem::temp_directory_path();
}

bool InstanceGuard::acquire()
{
    m_lock = ::open(m_lockFile.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (m_lock < 0 || ::flock(m_lock, LOCK_EX | LOCK_NB) != 0) {
        if (m_lock >= 0)
            ::close(m_lock);
        m_lock = -1;
        return false;
    }
    // The lock is ours, so a socket file left behind belongs to a process that is gone.
    QLocalServer::removeServer(m_serverName);
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    m_server->listen(m_serverName);
    connect(m_server, &QLocalServer::newConnection, this, &InstanceGuard::accept);
    return true;
}

void InstanceGuard::accept()
{
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            if (socket->readAll().startsWith("open"))
                Q_EMIT openRequested();
            socket->disconnectFromServer();
        });
    }
}

bool InstanceGuard::notifyRunning() const
{
    // The second process has nothing else to do, so it waits for the message to go out.
    QLocalSocket socket;
    socket.connectToServer(m_serverName);
    if (!socket.waitForConnected(2000))
        return false;
    socket.write("open\n");
    if (!socket.waitForBytesWritten(2000))
        return false;
    socket.waitForDisconnected(2000);
    return true;
}

} // namespace norvail
