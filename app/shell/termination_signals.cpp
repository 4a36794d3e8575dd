/*
 * Routes SIGTERM and SIGINT through a socket pair. The handler only writes a byte, and a notifier
 * on the read end runs receive() on the main thread, which drains the socket and emits
 * terminationRequested.
 */
#include "app/shell/termination_signals.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace norvail {

namespace {

// The handler writes one byte into [1]; the main thread reads [0].
int pipeEnds[2] = { -1, -1 };

constexpr int handled[] = { SIGTERM, SIGINT };

extern "C" void onTermination(int)
{
    // errno is saved and restored so the interrupted code does not see a value changed by write.
    const int saved = errno;
    const char byte = 1;
    // Async-signal-safe; a full socket already holds a pending request.
    [[maybe_unused]] const ssize_t written = ::write(pipeEnds[1], &byte, 1);
    errno = saved;
}

} // namespace

TerminationSignals::TerminationSignals(QObject* parent)
    : QObject(parent)
{
    // On failure no notifier or handlers are installed, the signals keep their default action and
    // the destructor does nothing.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, pipeEnds) != 0)
        return;
    m_notifier = new QSocketNotifier(pipeEnds[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &TerminationSignals::receive);
    struct sigaction action { };
    action.sa_handler = onTermination;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : handled)
        ::sigaction(signal, &action, nullptr);
}

TerminationSignals::~TerminationSignals()
{
    if (!m_notifier)
        return;
    // The default handlers come back before the sockets close, so a late signal cannot write to a
    // closed descriptor.
    for (const int signal : handled)
        std::signal(signal, SIG_DFL);
    delete m_notifier;
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
    pipeEnds[0] = pipeEnds[1] = -1;
}

void TerminationSignals::receive()
{
    char bytes[16];
    // The socket is non-blocking, so this loop stops once it is empty; several signals arriving
    // together give one emission.
    while (::read(pipeEnds[0], bytes, sizeof bytes) > 0) { }
    Q_EMIT terminationRequested();
}

} // namespace norvail

#include "moc_termination_signals.cpp"
