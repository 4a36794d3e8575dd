#pragma once

#include "core/capture/audio_packet_pool.h"
#include "core/capture/ports.h"
#include "core/capture/speech_engine.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

// Stand-ins for the capture ports: each answers what the test set and records what it was asked.
namespace norvail::test {

class FakeMicrophoneAccess final : public MicrophoneAccess {
public:
    MicrophoneAuthorization authorization = MicrophoneAuthorization::authorized;
    bool grant = true; // the answer a request gives
    bool answerLater = false; // keep the request in `pending` until the test answers it
    std::function<void(bool)> pending;
    int requests = 0;

    MicrophoneAuthorization status() override { return authorization; }
    void request(std::function<void(bool)> done) override;
};

class FakeCaptureAccessGate final : public CaptureAccessGate {
public:
    bool allowed = true;
    bool grantOnRequest = false;
    int requests = 0;

    bool preflight() override { return allowed; }
    bool request() override;
};

class FakeProcessProbe final : public ProcessProbe {
public:
    std::int32_t ownPid = 4242;
    std::set<std::int32_t> running;
    std::map<std::int32_t, AudioApplicationSelection> identities;
    // Watches still in force, by process id.
    std::multimap<std::int32_t, std::function<void()>*> watches;

    std::int32_t ownProcessID() override { return ownPid; }
    bool isRunning(std::int32_t processID) override { return running.contains(processID); }
    std::optional<AudioApplicationSelection> identity(std::int32_t processID) override;
    std::unique_ptr<ProcessExitWatch> watchExit(
        std::int32_t processID, std::function<void()> exited) override;
    // The process ends: it stops running and every live watch of it fires once.
    void exit(std::int32_t processID);
};

class FakeContentPicker final : public ContentPicker {
public:
    int presented = 0;
    int dismissed = 0;
    std::optional<std::int32_t> chosen; // what the last chooser showed selected
    std::function<void(Outcome)> pending;

    void present(std::int32_t chosenProcess, std::function<void(Outcome)> done) override;
    void dismiss() override;
    // Answers the open chooser, if any.
    void answer(Outcome outcome);
};

class FakeMeetingStream final : public MeetingStream {
public:
    MeetingStreamScope scope;
    std::shared_ptr<AudioPacketPool> pool;
    MeetingStreamEvents events;
    std::optional<std::string> startFailure; // start throws it as unavailable
    std::function<void()> onStart; // runs inside start, before it succeeds or fails
    int starts = 0;
    int stops = 0;
    int* stopCount = nullptr; // the factory's count, which outlives the stream

    void start() override;
    void stop() override
    {
        ++stops;
        if (stopCount)
            ++*stopCount;
    }
};

class FakeMeetingStreamFactory final : public MeetingStreamFactory {
public:
    std::optional<std::string> makeFailure; // makeStream throws it as unavailable
    std::optional<std::string> startFailure; // given to every stream it makes
    std::function<void(FakeMeetingStream&)> onStart; // given to every stream it makes
    std::vector<FakeMeetingStream*> made; // owned by the caller
    int stops = 0; // stop() calls of every stream made
    std::set<std::int32_t> playing; // processes with a playback stream

    std::unique_ptr<MeetingStream> makeStream(const MeetingStreamScope& scope,
        std::shared_ptr<AudioPacketPool> pool, MeetingStreamEvents events) override;
    std::set<std::string> retryable; // start failures worth one more stream
    bool hasPlayback(std::int32_t processID) override { return playing.contains(processID); }
    bool worthOneRetry(const AudioCaptureError& error) const override
    {
        return retryable.contains(error.what());
    }
};

// A canceller that takes the last far-end frame away from each near-end frame, sample by
// sample: audio that reaches both ends at the same time cancels to silence. Logs its calls.
class FakeEchoCanceller final : public EchoCanceller {
public:
    std::uint32_t sampleRate = 16'000;
    std::vector<char> calls; // 'r' for each far-end frame, 'p' for each near-end frame
    bool fails = false; // every call reports a failure

    [[nodiscard]] std::uint32_t rate() const noexcept override { return sampleRate; }
    bool reverse(std::span<const float> frame) override;
    bool process(std::span<float> frame) override;

private:
    std::vector<float> m_far;
};

class FakeEchoCancellerFactory final : public EchoCancellerFactory {
public:
    bool available = true;
    bool fails = false; // given to every canceller made
    std::vector<FakeEchoCanceller*> made; // owned by whoever holds them

    std::unique_ptr<EchoCanceller> make() override;
};

class FakeMicrophoneStream final : public MicrophoneStream {
public:
    MicrophoneStreamRequest request;
    std::optional<std::string> startFailure;
    std::optional<std::string> verifyFailure;
    std::function<void()> onStart; // runs inside start, before it succeeds or fails
    bool releases = true; // close() reports success
    int starts = 0;
    int closes = 0;
    int* closeCount = nullptr; // the backend's count, which outlives the stream

    void start() override;
    void verify() override;
    bool close() override;
};

class FakeMicrophoneBackend final : public MicrophoneBackend {
public:
    std::vector<MicrophoneDevice> deviceList;
    std::optional<std::string> openFailure;
    std::optional<std::string> startFailure;
    bool voiceProcessingFails = false; // an open with voice processing is refused
    bool releases = true; // given to every stream it opens
    std::function<void(FakeMicrophoneStream&)> onStart; // given to every stream it opens
    std::vector<FakeMicrophoneStream*> opened; // owned by the caller
    int closes = 0; // close() calls of every stream opened

    std::vector<MicrophoneDevice> devices() override { return deviceList; }
    std::unique_ptr<MicrophoneStream> open(MicrophoneStreamRequest request) override;
};

// A session whose results the test scripts. Its queue holds `capacity` entries until the test
// drains them.
class FakeSpeechSession final : public SpeechSession {
public:
    struct Fed {
        PcmBuffer buffer;
        Ticks start;
    };

    std::optional<PcmFormat> format = makePcmFormat(PcmCommonFormat::float32, 16'000, 1, false);
    std::optional<std::string> prepareFailure;
    std::size_t capacity = 64;
    bool terminated = false;
    std::optional<PcmFormat> prepared;
    ResultSink sink;
    std::vector<Fed> fed; // everything enqueued, in order
    std::size_t queued = 0; // entries not yet drained
    bool inputFinished = false;
    std::function<void(std::optional<std::string>)> finalizeDone;
    std::function<void()> cancelDone;
    // The engine's list of sessions still alive, which this one leaves when it is destroyed.
    std::shared_ptr<std::vector<FakeSpeechSession*>> liveList;

    FakeSpeechSession() = default;
    ~FakeSpeechSession() override;
    FakeSpeechSession(const FakeSpeechSession&) = delete;
    FakeSpeechSession& operator=(const FakeSpeechSession&) = delete;

    std::optional<PcmFormat> bestAvailableAudioFormat() override { return format; }
    void prepareToAnalyze(const PcmFormat& target) override;
    void start(ResultSink resultSink) override { sink = std::move(resultSink); }
    Enqueue yield(PcmBuffer buffer, Ticks start) override;
    void finishInput() override { inputFinished = true; }
    void finalizeAndFinishThroughEndOfInput(
        std::function<void(std::optional<std::string>)> done) override;
    void cancelAndFinishNow(std::function<void()> done) override;

    // The decoder took every queued entry.
    void drain() { queued = 0; }
    void emit(SpeechResult result);
    void end(std::optional<std::string> error = std::nullopt);
};

class FakeSpeechEngine final : public SpeechEngine {
public:
    bool available = true;
    std::map<std::string, std::string> localeEquivalents; // requested → supported
    std::vector<std::string> installed { "en-US" };
    std::map<std::string, AssetStatus> statuses; // by locale; installed otherwise
    std::map<std::string, int> reservations;
    std::vector<FakeSpeechSession*> sessions; // owned by the caller; may have been released since
    std::function<void(FakeSpeechSession&)> configureSession;

    // The sessions made that the caller has not released yet, oldest first.
    [[nodiscard]] std::vector<FakeSpeechSession*> live() const { return *m_live; }

    bool isAvailable() override { return available; }
    std::optional<std::string> supportedLocale(std::string_view equivalentTo) override;
    std::vector<std::string> installedLocales() override { return installed; }
    AssetStatus status(const SpeechModule& module) override;
    bool reserve(const std::string& locale) override;
    void release(const std::string& locale) override;
    std::optional<InstallRequest> installationRequest(const SpeechModule&) override
    {
        return std::nullopt;
    }
    std::unique_ptr<SpeechSession> makeSession(const SpeechModule& module) override;

private:
    std::shared_ptr<std::vector<FakeSpeechSession*>> m_live
        = std::make_shared<std::vector<FakeSpeechSession*>>();
};

} // namespace norvail::test
