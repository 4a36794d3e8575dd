/*
 * FakeSources builds one FakeSource for each meeting or microphone request, writes "<name> made"
 * to its log, applies the setup callback registered under that name, and keeps a shared reference
 * to each source it makes. Each source writes its start and stop lines into the factory's vector
 * by reference, so one log shows the order of calls across all sources. A held start or stop parks
 * its callback until the test calls releaseStart or pendingStop. The log vector must outlive every
 * source that refers to it.
 */
#pragma once

#include "core/capture/audio_packet_pool.h"
#include "core/capture/native_source.h"
#include "core/capture/ports.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// Capture sources the test drives: each logs its calls, can fail or hold its start or stop, and
// exposes its pool so the test can deliver audio.
namespace norvail::test {

// A source that logs its calls and can hold its start or stop until the test releases it.
class FakeSource final : public AudioNativeSource {
public:
    // The log is kept by reference and never copied; FakeSources passes its own member, which
    // lives as long as the factory.
    FakeSource(std::string sourceName, std::vector<std::string>& log,
        std::shared_ptr<AudioPacketPool> sourcePool,
        std::shared_ptr<AudioSourceSignals> sourceSignals)
        : name(std::move(sourceName))
        , pool(std::move(sourcePool))
        , signals(std::move(sourceSignals))
        , m_log(log)
    {
    }

    std::string name;
    std::shared_ptr<AudioPacketPool> pool;
    std::shared_ptr<AudioSourceSignals> signals;
    // When set, a start reports AudioCaptureError::unavailable with this text instead of success.
    std::optional<std::string> startFailure;
    bool holdStart = false;
    bool holdStop = false;
    // Each stop sets the microphone disposal flag in the pool's diagnostics, even when the stop is
    // then held.
    bool disposalFails = false;
    // Filled only while holdStart is set; releaseStart consumes it.
    StartDone pendingStart;
    // The test calls this itself to finish a held stop.
    std::function<void()> pendingStop;
    int stops = 0;

    // The start is logged before the hold check, so a held start still shows in the log.
    void start(StartDone done) override
    {
        m_log.push_back(name + " start");
        if (holdStart) {
            pendingStart = std::move(done);
            return;
        }
        finishStart(std::move(done));
    }
    void stop(std::function<void()> done) override
    {
        // Stops are counted and logged whether or not they are held.
        ++stops;
        m_log.push_back(name + " stop");
        if (disposalFails)
            pool->authority().diagnostics().microphoneDisposalFailed = true;
        if (holdStop) {
            pendingStop = std::move(done);
            return;
        }
        done();
    }
    // The outcome is read from startFailure at release time, so a test can decide the failure
    // after the start was parked.
    void releaseStart() { finishStart(std::move(pendingStart)); }

private:
    void finishStart(StartDone done)
    {
        if (startFailure)
            done(AudioCaptureError::unavailable(*startFailure));
        else
            done(std::nullopt);
    }
    std::vector<std::string>& m_log;
};

class FakeSources final : public CaptureSourceFactory {
public:
    std::vector<std::string> log;
    // Keys are "meeting" or "microphone", the names make gives.
    std::map<std::string, std::function<void(FakeSource&)>> setUp; // by source name
    std::vector<std::shared_ptr<FakeSource>> made;
    // The echo cancellation switch the last microphone was given.
    std::shared_ptr<EchoCancellationSwitch> echo;

    // The configuration is ignored; every meeting source is built alike.
    std::shared_ptr<AudioNativeSource> makeMeetingSource(const CaptureConfiguration&,
        std::shared_ptr<AudioPacketPool> pool, std::shared_ptr<AudioSourceSignals> signals) override
    {
        return make("meeting", std::move(pool), std::move(signals));
    }
    std::shared_ptr<AudioNativeSource> makeMicrophoneSource(const CaptureConfiguration&,
        std::shared_ptr<AudioPacketPool> pool, std::shared_ptr<AudioSourceSignals> signals,
        std::shared_ptr<EchoCancellationSwitch> echoSwitch) override
    {
        // Each microphone replaces the switch held before, so only the latest one stays reachable.
        echo = std::move(echoSwitch);
        return make("microphone", std::move(pool), std::move(signals));
    }
    // Returns the first source made with that name; the pointer stays valid while made holds the
    // source.
    FakeSource* find(const std::string& name)
    {
        for (const auto& source : made)
            if (source->name == name)
                return source.get();
        return nullptr;
    }

private:
    std::shared_ptr<AudioNativeSource> make(const std::string& name,
        std::shared_ptr<AudioPacketPool> pool, std::shared_ptr<AudioSourceSignals> signals)
    {
        log.push_back(name + " made");
        auto source = std::make_shared<FakeSource>(name, log, std::move(pool), std::move(signals));
        // Setup runs after "made" is logged but before the caller receives the source, so holds
        // and failures are in place before any start.
        if (const auto found = setUp.find(name); found != setUp.end())
            found->second(*source);
        made.push_back(source);
        return source;
    }
};

} // namespace norvail::test
