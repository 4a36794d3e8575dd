#pragma once

#include <QObject>

class QSocketNotifier;

namespace norvail {

// Turns SIGTERM and SIGINT into a signal on the main thread, so that the session manager's or a
// terminal's request to end the application quits it as the menu's Quit does (the capture stops
// first). One per process; the default handlers come back when it goes.
class TerminationSignals final : public QObject {
    Q_OBJECT
public:
    explicit TerminationSignals(QObject* parent = nullptr);
    ~TerminationSignals() override;

Q_SIGNALS:
    void terminationRequested();

private:
    void receive();

    QSocketNotifier* m_notifier = nullptr;
};

} // namespace norvail
