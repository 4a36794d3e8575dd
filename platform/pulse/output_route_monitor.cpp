/*
 * Tracks whether the default output is likely loudspeakers through two listeners: one on the
 * server for a new default output, and one on the current default sink for a port change. Both
 * call `refresh`, which re-reads the default sink, moves the port listener when the sink changed
 * and passes the result to `publish`. `publish` notifies the observer only when the value changes.
 */
#include "platform/pulse/output_route_monitor.h"

#include "platform/pulse/output_route.h"

using namespace norvail;

OutputRouteMonitor::OutputRouteMonitor(PulseConnection& connection, Executor& main)
    : m_connection(connection)
    , m_listeners(connection, main)
{
}

// The listeners' blocks run on the main thread, as every member function here does, and die
// with `m_listeners`, so they may use `this`.

void OutputRouteMonitor::start()
{
    // A failed registration leaves `m_started` false, so the next `start` tries again, and
    // `refresh` adds no port listener meanwhile.
    if (!m_started) {
        m_started = m_listeners.add({ PulseFacility::server, {} },
            mask(PulseEvent::defaultSinkChanged), [this](const PulseChange&) { refresh(); });
    }
    refresh();
}

void OutputRouteMonitor::stop()
{
    m_listeners.removeAll();
    m_watchedSink.reset();
    m_started = false;
}

void OutputRouteMonitor::refresh()
{
    std::optional<SinkFacts> sink;
    if (const std::optional<ServerFacts> server = m_connection.serverInfo();
        server && !server->defaultSinkName.empty())
        sink = m_connection.sinkByName(server->defaultSinkName);

    if (m_started) {
        // The port listener is dropped when there is no default sink or it is another one. For
        // example, a move from sink "a" to "b" removes the listener on "a" here and adds one on
        // "b" below.
        if (m_watchedSink && (!sink || sink->name != *m_watchedSink)) {
            m_listeners.remove({ PulseFacility::sink, *m_watchedSink });
            m_watchedSink.reset();
        }
        // `m_watchedSink` is set only when the registration succeeded, so a failed add is tried
        // again on the next refresh.
        if (sink && !m_watchedSink
            && m_listeners.add({ PulseFacility::sink, sink->name },
                mask(PulseEvent::sinkPortChanged), [this](const PulseChange&) { refresh(); }))
            m_watchedSink = sink->name;
    }
    publish(sink && norvail::likelySpeakers(*sink));
}

void OutputRouteMonitor::publish(bool value)
{
    if (value == m_likelySpeakers)
        return;
    m_likelySpeakers = value;
    if (m_observer)
        m_observer();
}
