#include "app/shell/instance_guard.h"

#include "core/text/digest.h"
#include "platform/files/atomic_file.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <fmt/format.h>
#include <string>
#include <sys/file.h>
#include <unistd.h>

namespace norvail {

// A socket name read back from the lock file is a path; anything longer is no name of ours.
static constexpr std::size_t maxServerNameBytes = 4096;

InstanceGuard::InstanceGuard(const std::filesystem::path& runtimeFolder,
    const std::filesystem::path& storageFolder, QObject* parent)
    : QObject(parent)
    , m_runtimeFolder(runtimeFolder)
    , m_storageFolder(storageFolder)
{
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

// Opens and locks `file`. Taken, the descriptor stays open (and locked) in `m_lock`; held by
// another process, `m_serverName` becomes the name that process wrote into the file.
InstanceGuard::Lock InstanceGuard::lock(const std::filesystem::path& file)
{
    m_lock = ::open(file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (m_lock < 0)
        return Lock::unavailable;
    if (::flock(m_lock, LOCK_EX | LOCK_NB) == 0)
        return Lock::taken;
    // The holder wrote its socket's name into the file.
    std::string name(maxServerNameBytes, '\0');
    const ssize_t read = ::pread(m_lock, name.data(), name.size(), 0);
    name.resize(read > 0 ? static_cast<std::size_t>(read) : 0);
    if (const auto end = name.find('\n'); end != std::string::npos)
        name.resize(end);
    if (!name.empty() && name.front() == '/')
        m_serverName = QString::fromStdString(name);
    ::close(m_lock);
    m_lock = -1;
    return Lock::heldByAnother;
}

bool InstanceGuard::acquire()
{
    std::filesystem::path folder = m_storageFolder;
    try {
        createPrivateFolder(folder);
        folder = std::filesystem::canonical(folder);
    } catch (const std::exception&) {
        // An unusable folder: the stand-in lock below still keeps to one window.
    }
    const std::string base = fmt::format("norvail-{}-{}", ::getuid(), fnv1a64Hex(folder.string()));
    const QString ownName = QString::fromStdString((m_runtimeFolder / (base + ".socket")).string());
    m_serverName = ownName;
    Lock result = lock(folder / lockFileName);
    // No lock file in the folder at all: lock beside the socket instead.
    if (result == Lock::unavailable)
        result = lock(m_runtimeFolder / (base + ".lock"));
    if (result != Lock::taken)
        return false;
    // The lock is ours, so a socket file left behind belongs to a process that is gone.
    QLocalServer::removeServer(ownName);
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    m_server->listen(ownName);
    connect(m_server, &QLocalServer::newConnection, this, &InstanceGuard::accept);
    const std::string record = ownName.toStdString() + "\n";
    if (::ftruncate(m_lock, 0) == 0)
        (void)!::pwrite(m_lock, record.data(), record.size(), 0);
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

#include "moc_instance_guard.cpp"
