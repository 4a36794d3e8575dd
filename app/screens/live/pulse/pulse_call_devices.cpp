#include "app/screens/live/pulse/pulse_call_devices.h"

#include "platform/pulse/microphone_device_monitor.h"
#include "platform/pulse/output_route_monitor.h"
#include "platform/pulse/process_probe.h"

#include <unistd.h>

namespace norvail {

namespace {

// Keeps a connection to the sound server for one monitor: looks for a live one when asked and,
// while started, every period. Main thread only.
class ServerBinding {
public:
    // `lost` runs before a connection that went away is let go (the monitor made on it must go
    // first); `bound` runs whenever a live connection is held, to make the monitor if needed.
    ServerBinding(PulseConnector connect, Executor& main, std::chrono::milliseconds period,
        std::function<void()> lost, std::function<void(PulseConnection&)> bound)
        : m_connect(std::move(connect))
        , m_main(main)
        , m_period(period)
        , m_lost(std::move(lost))
        , m_bound(std::move(bound))
    {
    }
    ~ServerBinding() { m_check.cancel(); }
    ServerBinding(const ServerBinding&) = delete;
    ServerBinding& operator=(const ServerBinding&) = delete;

    [[nodiscard]] bool live() const { return m_connection && m_connection->ready(); }

    // Holds a live connection if a server answers; true when it does.
    bool bind()
    {
        if (!live()) {
            std::shared_ptr<PulseConnection> next = m_connect ? m_connect() : nullptr;
            if (m_connection && m_lost)
                m_lost();
            m_connection = std::move(next);
        }
        if (!m_connection)
            return false;
        m_bound(*m_connection);
        return true;
    }
    void start()
    {
        m_started = true;
        check();
    }
    void stop()
    {
        m_started = false;
        m_check.cancel();
    }

private:
    void check()
    {
        bind();
        if (!m_started)
            return;
        m_check.cancel();
        m_check = CancelToken();
        // Cancelled when stopped or destroyed, both on this thread: the job never outlives us.
        m_main.postAfter(
            m_period, [this] { check(); }, m_check);
    }

    PulseConnector m_connect;
    Executor& m_main;
    std::chrono::milliseconds m_period;
    std::function<void()> m_lost;
    std::function<void(PulseConnection&)> m_bound;
    std::shared_ptr<PulseConnection> m_connection;
    CancelToken m_check;
    bool m_started = false;
};

// A device monitor that lives on whichever sound server answers: `Monitor` is made on a live
// connection, and what `read` takes from it is published, or a value-initialised one while no
// server answers. Main thread only.
template <typename Interface, typename Monitor, typename Value>
class ServerDeviceWatch : public Interface {
public:
    using Read = Value (*)(const Monitor&);

    ServerDeviceWatch(
        PulseConnector connect, Executor& main, std::chrono::milliseconds period, Read read)
        : m_read(read)
        , m_binding(
              std::move(connect), main, period, [this] { lost(); },
              [this, &main](PulseConnection& connection) { bound(connection, main); })
    {
    }
    void setObserver(std::function<void()> observer) override { m_observer = std::move(observer); }
    void start() override
    {
        m_started = true;
        if (m_monitor && m_binding.live())
            m_monitor->start();
        m_binding.start();
    }
    void stop() override
    {
        m_started = false;
        m_binding.stop();
        if (m_monitor)
            m_monitor->stop();
    }
    void refresh() override
    {
        if (m_binding.bind() && m_monitor)
            m_monitor->refresh();
    }

protected:
    [[nodiscard]] const Value& value() const { return m_value; }

private:
    void bound(PulseConnection& connection, Executor& main)
    {
        if (m_monitor)
            return;
        m_monitor = std::make_unique<Monitor>(connection, main);
        m_monitor->setObserver([this] { publish(m_read(*m_monitor)); });
        if (m_started)
            m_monitor->start();
        else
            m_monitor->refresh();
    }
    void lost()
    {
        m_monitor.reset();
        publish(Value {});
    }
    void publish(Value value)
    {
        if (value == m_value)
            return;
        m_value = std::move(value);
        if (m_observer)
            m_observer();
    }

    Read m_read;
    std::function<void()> m_observer;
    Value m_value {};
    bool m_started = false;
    // Declared before the monitor, so that the monitor goes before the connection it uses.
    ServerBinding m_binding;
    std::unique_ptr<Monitor> m_monitor;
};

class PulseRoute final : public ServerDeviceWatch<RouteMonitor, OutputRouteMonitor, bool> {
public:
    PulseRoute(PulseConnector connect, Executor& main, std::chrono::milliseconds period)
        : ServerDeviceWatch(std::move(connect), main, period,
            [](const OutputRouteMonitor& monitor) { return monitor.likelySpeakers(); })
    {
    }
    [[nodiscard]] bool likelySpeakers() const override { return value(); }
};

class PulseMicrophones final : public ServerDeviceWatch<MicrophoneMonitor, MicrophoneDeviceMonitor,
                                   std::vector<MicrophoneDevice>> {
public:
    PulseMicrophones(PulseConnector connect, Executor& main, std::chrono::milliseconds period)
        : ServerDeviceWatch(std::move(connect), main, period,
            [](const MicrophoneDeviceMonitor& monitor) { return monitor.devices(); })
    {
    }
    [[nodiscard]] const std::vector<MicrophoneDevice>& devices() const override { return value(); }
};

class PulseApplications final : public RunningApplications {
public:
    explicit PulseApplications(std::function<std::shared_ptr<PulseConnection>()> connect)
        : m_connect(std::move(connect))
    {
    }
    [[nodiscard]] std::vector<audiosources::RunningApplication> list() override
    {
        const std::shared_ptr<PulseConnection> connection = m_connect ? m_connect() : nullptr;
        if (!connection)
            return {};
        return ownApplications(playingApplications(*connection, ownProcessID()),
            static_cast<std::uint32_t>(::getuid()));
    }
    [[nodiscard]] std::int32_t ownProcessID() const override
    {
        return static_cast<std::int32_t>(::getpid());
    }

private:
    std::function<std::shared_ptr<PulseConnection>()> m_connect;
};

} // namespace

std::vector<audiosources::RunningApplication> ownApplications(
    const std::vector<PlayingApplication>& playing, std::uint32_t user,
    const std::filesystem::path& proc)
{
    std::vector<audiosources::RunningApplication> applications;
    for (const PlayingApplication& application : playing) {
        if (processOwner(application.processID, proc) != user)
            continue;
        audiosources::RunningApplication entry;
        entry.processID = application.processID;
        if (application.named)
            entry.name = application.name;
        entry.executablePath = application.executable;
        entry.launchDate = application.startTime;
        entry.terminated = application.terminated;
        applications.push_back(std::move(entry));
    }
    return applications;
}

std::unique_ptr<RunningApplications> pulseRunningApplications(PulseConnection& connection)
{
    // A connection the caller keeps alive, lent without ownership.
    return std::make_unique<PulseApplications>([&connection] {
        return std::shared_ptr<PulseConnection>(std::shared_ptr<PulseConnection> {}, &connection);
    });
}

LiveCallDevices pulseCallDevices(
    PulseConnector connect, Executor& main, std::chrono::milliseconds retryPeriod)
{
    return { [connect, &main, retryPeriod] {
                return std::unique_ptr<RouteMonitor>(
                    std::make_unique<PulseRoute>(connect, main, retryPeriod));
            },
        [connect, &main, retryPeriod] {
            return std::unique_ptr<MicrophoneMonitor>(
                std::make_unique<PulseMicrophones>(connect, main, retryPeriod));
        },
        [connect] {
            return std::unique_ptr<RunningApplications>(
                std::make_unique<PulseApplications>(connect));
        } };
}

} // namespace norvail
