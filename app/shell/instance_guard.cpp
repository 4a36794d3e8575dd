#include "app/shell/instance_guard.h"

#include "core/text/digest.h"
#include "platform/files/atomic_file.h"

#include <QDeadlineTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <fmt/format.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace norvail {

// What the running instance answers once it took "open".
static constexpr std::string_view openedAnswer = "opened\n";

// What is left of `deadline`, as the milliseconds QLocalSocket waits take (at least 1: 0 would
// not wait at all, and -1 for ever).
static int remaining(const QDeadlineTimer& deadline)
{
    return static_cast<int>(std::max<qint64>(deadline.remainingTime(), 1));
}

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

// Opens `file` (creating it when `create` is set) and locks it. Taken, the descriptor stays open
// (and locked) in `m_lock`; held by another process, `m_serverName` becomes the name that
// process wrote into the file.
InstanceGuard::Lock InstanceGuard::lock(const std::filesystem::path& file, bool create)
{
    m_lock = ::open(file.c_str(), O_RDWR | (create ? O_CREAT : 0) | O_NOFOLLOW | O_CLOEXEC, 0600);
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
        if (!folder.empty()) {
            createPrivateFolder(folder);
            folder = std::filesystem::canonical(folder);
        }
    } catch (const std::exception&) {
        // An unusable folder: the stand-in lock below still keeps to one window.
    }
    const std::string base = fmt::format("norvail-{}-{}", ::getuid(), fnv1a64Hex(folder.string()));
    const QString ownName = QString::fromStdString((m_runtimeFolder / (base + ".socket")).string());
    m_serverName = ownName;
    // A folder its owner made read-only gets no new file, not even from a process that could
    // write to it anyway; a lock file already there still serves.
    struct stat status { };
    const bool writable = !folder.empty() && ::stat(folder.c_str(), &status) == 0
        && (status.st_mode & S_IWUSR) != 0;
    Lock result = folder.empty() ? Lock::unavailable : lock(folder / lockFileName, writable);
    // No lock file in the folder at all: lock beside the socket instead.
    if (result == Lock::unavailable)
        result = lock(m_runtimeFolder / (base + ".lock"), true);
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
            if (socket->readAll().startsWith("open")) {
                Q_EMIT openRequested();
                // The answer tells the other launch that its request was taken.
                socket->write(openedAnswer.data(), static_cast<qint64>(openedAnswer.size()));
            }
            socket->disconnectFromServer();
        });
    }
}

bool InstanceGuard::notifyRunning(std::chrono::milliseconds wait) const
{
    // The second process has nothing else to do, so it waits, within one deadline, for the
    // first to take the message and answer. A connection and a sent message alone prove
    // nothing: the kernel accepts both for a process that is stopped or hung.
    const QDeadlineTimer deadline(wait);
    QLocalSocket socket;
    socket.connectToServer(m_serverName);
    if (!socket.waitForConnected(remaining(deadline)))
        return false;
    socket.write("open\n");
    if (!socket.waitForBytesWritten(remaining(deadline)))
        return false;
    QByteArray answer;
    while (answer.size() < static_cast<qsizetype>(openedAnswer.size())) {
        if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(remaining(deadline)))
            break;
        answer += socket.read(static_cast<qint64>(openedAnswer.size()) - answer.size());
    }
    return answer == QByteArray::fromRawData(openedAnswer.data(), openedAnswer.size());
}

} // namespace norvail

#include "moc_instance_guard.cpp"
