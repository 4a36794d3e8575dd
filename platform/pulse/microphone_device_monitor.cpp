/*
 * Keeps the picker's microphone list current. `start` registers one server-wide listener for
 * sources added or removed, and each event re-reads the whole list through `refresh`. `setDevices`
 * ignores reads that bring no change, so the observer fires only on a real difference.
 */
#include "platform/pulse/microphone_device_monitor.h"

using namespace norvail;

MicrophoneDeviceMonitor::MicrophoneDeviceMonitor(PulseConnection& connection, Executor& main)
    : m_connection(connection)
    , m_listeners(connection, main)
{
}

void MicrophoneDeviceMonitor::setDevices(std::vector<MicrophoneDevice> devices)
{
    if (devices == m_devices)
        return;
    m_devices = std::move(devices);
    if (m_observer)
        m_observer();
}

void MicrophoneDeviceMonitor::start()
{
    // Removing first lets `start` be called again without registering a second listener.
    m_listeners.removeAll();
    // The block runs on the main thread and dies with `m_listeners`.
    static_cast<void>(m_listeners.add({ PulseFacility::server, {} },
        PulseEvent::sourceAdded | PulseEvent::sourceRemoved,
        [this](const PulseChange&) { refresh(); }));
    refresh();
}

void MicrophoneDeviceMonitor::refresh()
{
    setDevices(availableMicrophones(m_connection));
}
