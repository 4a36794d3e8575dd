/*
 * Provides the desktop side of the application: file choosers built on Qt's non-modal file dialog
 * and awaited as coroutines, a check of a chosen file's kind, revealing a file through the file
 * manager's D-Bus service, starting a program fully detached, and sending web and file links to
 * xdg-open. Every chooser sets up a heap dialog and then runs it through `picked`, which resumes
 * with the path once the dialog finishes. `DesktopUrlOpener` has no effect until `install` is
 * called; from then until it is destroyed it handles http, https and file links, starting xdg-open
 * with the umask it was given.
 */
#include "app/shell/desktop_services.h"

#include "app/controllers/async/async.h"

#include <QClipboard>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QFileDialog>
#include <QGuiApplication>
#include <QMimeDatabase>
#include <QStandardPaths>
#include <QUrl>
#include <array>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

namespace norvail {

namespace {

// Opens `dialog` without blocking and resumes with the picked path, or nothing.
QCoro::Task<FileChoice> picked(QFileDialog* dialog, QObject* context)
{
    // The dialog frees itself once closed, so no chooser owns or deletes it.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    auto answer = awaitCallback<FileChoice>(
        context, [dialog](std::function<void(FileChoice)> deliver) {
            // A rejected dialog or an empty selection delivers an empty choice; otherwise only the
            // first selected file is used.
            QObject::connect(dialog, &QDialog::finished, dialog, [dialog, deliver](int result) {
                const QStringList files = dialog->selectedFiles();
                if (result != QDialog::Accepted || files.isEmpty())
                    deliver({});
                else
                    deliver(
                        FileChoice { .path = std::filesystem::path(files.first().toStdString()) });
            });
            // `open` returns at once; the coroutine resumes only when `finished` delivers a
            // choice.
            dialog->open();
        });
    co_return co_await answer;
}

} // namespace

bool acceptsFile(const std::filesystem::path& file, const FileKinds& kinds)
{
    // `extension()` keeps the leading dot, which `mid(1)` drops. For example, "notes.TXT" gives
    // "TXT", which matches an accepted "txt" because case is ignored. A name with no extension
    // gives an empty string, which matches no entry.
    const QString extension = QString::fromStdString(file.extension().string()).mid(1);
    for (const QString& accepted : kinds.extensions)
        if (!extension.isEmpty() && extension.compare(accepted, Qt::CaseInsensitive) == 0)
            return true;
    // A file outside the listed extensions passes only when any text is allowed, judged by the
    // MIME type the database finds for the file, which must inherit text/plain.
    if (!kinds.anyText)
        return false;
    const QMimeType type = QMimeDatabase().mimeTypeForFile(QString::fromStdString(file.string()));
    return type.inherits(QStringLiteral("text/plain"));
}

QtFileDialogs::QtFileDialogs(QWidget* parent)
    : m_parent(parent)
{
}

QCoro::Task<FileChoice> QtFileDialogs::chooseOpenFile(QString title, FileKinds kinds)
{
    auto* dialog = new QFileDialog(m_parent, title);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setNameFilters(kinds.nameFilters);
    auto picking = picked(dialog, this);
    FileChoice choice = co_await picking;
    // An unaccepted pick comes back with no path and `refused` set, so a caller can tell a refusal
    // from a cancel.
    if (choice.path && !acceptsFile(*choice.path, kinds))
        co_return FileChoice { .path = std::nullopt, .refused = true };
    co_return choice;
}

QCoro::Task<FileChoice> QtFileDialogs::chooseSaveFile(
    QString title, QString defaultName, QStringList nameFilters, QString defaultSuffix)
{
    auto* dialog = new QFileDialog(m_parent, title);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setNameFilters(nameFilters);
    dialog->setDefaultSuffix(defaultSuffix);
    dialog->selectFile(defaultName);
    // Replacing an existing file is confirmed by the dialog itself.
    dialog->setOption(QFileDialog::DontConfirmOverwrite, false);
    auto picking = picked(dialog, this);
    co_return co_await picking;
}

QCoro::Task<FileChoice> QtFileDialogs::chooseFolder(QString title)
{
    // Forwards with default options: the dialog's own accept label and no start folder.
    return chooseFolder(std::move(title), FolderDialogOptions {});
}

QCoro::Task<FileChoice> QtFileDialogs::chooseFolder(QString title, FolderDialogOptions options)
{
    auto* dialog = new QFileDialog(m_parent, title);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly, true);
    // An empty label leaves the dialog's own accept text in place.
    if (!options.acceptLabel.isEmpty())
        dialog->setLabelText(QFileDialog::Accept, options.acceptLabel);
    if (options.startFolder)
        dialog->setDirectory(QString::fromStdString(options.startFolder->string()));
    auto picking = picked(dialog, this);
    co_return co_await picking;
}

void revealInFileManager(const std::filesystem::path& file)
{
    const QUrl url = QUrl::fromLocalFile(QString::fromStdString(file.string()));
    QDBusMessage call
        = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.FileManager1"),
            QStringLiteral("/org/freedesktop/FileManager1"),
            QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    // ShowItems takes a list of URIs and a startup id, which is left empty here.
    call << QStringList { url.toString() } << QString();
    const QUrl folder = QUrl::fromLocalFile(QString::fromStdString(file.parent_path().string()));
    // Asked without blocking; a missing or failing file manager opens the folder instead.
    auto* watcher
        = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call, 3000));
    // The call gives up after 3000 ms. The watcher deletes itself after either outcome, and only
    // an error opens the parent folder.
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
        [folder](QDBusPendingCallWatcher* finished) {
            if (finished->isError())
                QDesktopServices::openUrl(folder);
            finished->deleteLater();
        });
}

bool startDetached(
    const std::filesystem::path& program, const std::vector<std::string>& arguments, mode_t mask)
{
    // Everything the child needs is made here, before fork: after it, in a copy of a process
    // whose other threads may hold locks, only async-signal-safe calls are made.
    std::string path = program.string();
    // argv holds the program path followed by the arguments and ends with a null. Its pointers
    // point into `words`, which must outlive the exec.
    std::vector<std::string> words { path };
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    // The grandchild reports a failed exec through this pipe; a successful one closes it.
    int report[2];
    // O_CLOEXEC closes the write end in the grandchild when its exec succeeds, so the parent's
    // read then sees end of file.
    if (::pipe2(report, O_CLOEXEC) != 0)
        return false;
    const pid_t child = ::fork();
    if (child < 0) {
        const int error = errno;
        ::close(report[0]);
        ::close(report[1]);
        errno = error;
        return false;
    }
    if (child == 0) {
        ::close(report[0]);
        ::setsid();
        ::umask(mask);
        // The signal mask and ignored dispositions survive exec, so the mask is cleared and
        // SIGPIPE is set back to default before the program starts.
        sigset_t none;
        ::sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        struct sigaction standard { };
        standard.sa_handler = SIG_DFL;
        ::sigaction(SIGPIPE, &standard, nullptr);
        // The intermediate process ends at once, so the program is nobody's child to wait for.
        const pid_t grandchild = ::fork();
        if (grandchild == 0) {
            ::execve(path.c_str(), argv.data(), environ);
            const int error = errno;
            (void)!::write(report[1], &error, sizeof error);
            ::_exit(127);
        }
        ::_exit(grandchild < 0 ? 1 : 0);
    }
    ::close(report[1]);
    int status = 0;
    // Reaps only the intermediate process, retrying when a signal interrupts the wait. That
    // process exits at once, so this never waits on the program itself.
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) { }
    int error = 0;
    // `read` returns 0 when exec succeeded and the pipe closed, or `sizeof error` bytes carrying
    // the exec's errno.
    ssize_t read = 0;
    do
        read = ::read(report[0], &error, sizeof error);
    while (read < 0 && errno == EINTR);
    ::close(report[0]);
    // A failed second fork makes the intermediate process exit with 1, which is reported here as
    // ECHILD.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        errno = ECHILD;
        return false;
    }
    // For example, a program path that does not exist makes execve fail with ENOENT. The
    // grandchild writes that value, and it is set in errno here before returning false.
    if (read == static_cast<ssize_t>(sizeof error)) {
        errno = error;
        return false;
    }
    return true;
}

namespace {
// These are the only schemes the opener takes over.
constexpr std::array openedSchemes { "http", "https", "file" };
}

DesktopUrlOpener::DesktopUrlOpener(mode_t startedUmask, QObject* parent)
    : QObject(parent)
    , m_startedUmask(startedUmask)
{
}

DesktopUrlOpener::~DesktopUrlOpener()
{
    // Handlers are removed only if `install` registered them.
    if (m_installed)
        for (const char* scheme : openedSchemes)
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
}

void DesktopUrlOpener::install()
{
    // Qt invokes the "open" method on this object by name for each link of these schemes.
    for (const char* scheme : openedSchemes)
        QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), this, "open");
    m_installed = true;
}

bool DesktopUrlOpener::open(const QUrl& url) const
{
    // Returns false when xdg-open is not on the search path or the URL is invalid. The URL is
    // passed, fully encoded, as a single argument.
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (opener.isEmpty() || !url.isValid())
        return false;
    return startDetached(
        opener.toStdString(), { url.toString(QUrl::FullyEncoded).toStdString() }, m_startedUmask);
}

void copyToClipboard(const QString& text)
{
    // Sets the system clipboard, not the X11 selection.
    QGuiApplication::clipboard()->setText(text, QClipboard::Clipboard);
}

} // namespace norvail

#include "moc_desktop_services.cpp"
