#include <QApplication>
#include <QEvent>
#include <QFile>
#include <QMainWindow>

// An empty main window of the workspace's size that writes NORVAIL_READY_FILE at its first
// paint, timed beside Norvail as the floor of any Qt start.
namespace {

class Window final : public QMainWindow {
protected:
    bool event(QEvent* event) override
    {
        const bool handled = QMainWindow::event(event);
        if (event->type() == QEvent::Paint && !m_marked) {
            m_marked = true;
            QFile marker(qEnvironmentVariable("NORVAIL_READY_FILE"));
            if (marker.open(QIODevice::WriteOnly))
                marker.write("ready\n");
        }
        return handled;
    }

private:
    bool m_marked = false;
};

} // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    Window window;
    window.setWindowTitle(QStringLiteral("Bare"));
    window.resize(1220, 850);
    window.show();
    return application.exec();
}
