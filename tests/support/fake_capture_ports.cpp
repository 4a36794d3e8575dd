/*
 * Test doubles for the capture ports. Each one counts its calls and keeps raw pointers to what it
 * made. A set failure field makes the matching call throw AudioCaptureError::unavailable with that
 * text. Whatever a factory makes is owned by the caller through the returned unique_ptr, so the
 * kept pointers in `made` and `opened` are valid only while the caller holds the object. Speech
 * sessions are the exception: each one removes itself from the engine's live list when destroyed.
 * The process probe pairs watched process ids with exit callbacks, and `exit` fires them the way a
 * real process exit would.
 */
#include "tests/support/fake_capture_ports.h"

#include "core/capture/microphone_source.h"

#include <algorithm>
#include <utility>

namespace norvail::test {

void FakeMicrophoneAccess::request(std::function<void(bool)> done)
{
    ++requests;
    // The completion is kept in `pending`; when the test later calls it with the answer,
    // authorization is updated before the original callback runs.
    if (answerLater) {
        pending = [this, done = std::move(done)](bool granted) {
            authorization
                = granted ? MicrophoneAuthorization::authorized : MicrophoneAuthorization::denied;
            done(granted);
        };
        return;
    }
    // Answers at once with `grant`, setting authorization first.
    authorization = grant ? MicrophoneAuthorization::authorized : MicrophoneAuthorization::denied;
    done(grant);
}

bool FakeCaptureAccessGate::request()
{
    ++requests;
    // With grantOnRequest, the gate stays allowed from then on; otherwise it only reports the
    // current value.
    if (grantOnRequest)
        allowed = true;
    return allowed;
}

std::optional<AudioApplicationSelection> FakeProcessProbe::identity(std::int32_t processID)
{
    // Non-positive ids, this process's own id and stopped processes have no identity, even if
    // `identities` holds one for them.
    if (processID <= 0 || processID == ownPid || !running.contains(processID))
        return std::nullopt;
    const auto found = identities.find(processID);
    if (found == identities.end())
        return std::nullopt;
    return found->second;
}

namespace {

class FakeExitWatch final : public ProcessExitWatch {
public:
    FakeExitWatch(FakeProcessProbe& probe, std::int32_t pid, std::function<void()> exited)
        : m_probe(probe)
        , m_exited(std::move(exited))
    {
        // The probe keeps a pointer to this watch's own callback, not a copy, so clearing or
        // destroying the watch affects what `exit` can call.
        m_probe.watches.emplace(pid, &m_exited);
    }
    ~FakeExitWatch() override
    {
        // Entries are matched by callback address, because several watches may share one process
        // id, and only this watch's entries must go.
        for (auto it = m_probe.watches.begin(); it != m_probe.watches.end();)
            it = it->second == &m_exited ? m_probe.watches.erase(it) : std::next(it);
    }

private:
    FakeProcessProbe& m_probe;
    std::function<void()> m_exited;
};

} // namespace

std::unique_ptr<ProcessExitWatch> FakeProcessProbe::watchExit(
    std::int32_t processID, std::function<void()> exited)
{
    // A process that is not running cannot be watched, and null is returned instead of a watch.
    if (!running.contains(processID))
        return nullptr;
    return std::make_unique<FakeExitWatch>(*this, processID, std::move(exited));
}

void FakeProcessProbe::exit(std::int32_t processID)
{
    running.erase(processID);
    std::vector<std::function<void()>> fire;
    // Callbacks are moved out and their entries erased before any of them runs, so a callback that
    // destroys its watch or adds a new one does not disturb this loop.
    for (auto [it, last] = watches.equal_range(processID); it != last;) {
        fire.push_back(std::move(*it->second));
        *it->second = nullptr;
        it = watches.erase(it);
    }
    for (auto& exited : fire)
        if (exited)
            exited();
}

void FakeContentPicker::present(std::int32_t chosenProcess, std::function<void(Outcome)> done)
{
    ++presented;
    // Keeps the process and the completion until the test calls `answer` or `dismiss`.
    chosen = chosenProcess;
    pending = std::move(done);
}

void FakeContentPicker::dismiss()
{
    ++dismissed;
    // A default Outcome stands for the user closing the picker.
    answer(Outcome {});
}

void FakeContentPicker::answer(Outcome outcome)
{
    // Taking the completion out first makes a second answer do nothing, and lets the completion
    // present the picker again.
    if (auto done = std::exchange(pending, nullptr))
        done(std::move(outcome));
}

void FakeMeetingStream::start()
{
    ++starts;
    // The hook runs before any start failure is thrown, so it sees failed attempts too.
    if (onStart)
        onStart();
    if (startFailure)
        throw AudioCaptureError::unavailable(*startFailure);
}

std::unique_ptr<MeetingStream> FakeMeetingStreamFactory::makeStream(const MeetingStreamScope& scope,
    std::shared_ptr<AudioPacketPool> pool, MeetingStreamEvents events)
{
    // This failure is thrown before any stream is made, so nothing is added to `made`.
    if (makeFailure)
        throw AudioCaptureError::unavailable(*makeFailure);
    auto stream = std::make_unique<FakeMeetingStream>();
    stream->scope = scope;
    stream->pool = std::move(pool);
    stream->events = std::move(events);
    stream->startFailure = startFailure;
    // Every stream points at the factory's one `stops` counter, so stops are totalled across all
    // streams made.
    stream->stopCount = &stops;
    if (onStart)
        stream->onStart = [this, raw = stream.get()] { onStart(*raw); };
    made.push_back(stream.get());
    return stream;
}

void FakeMicrophoneStream::start()
{
    ++starts;
    if (onStart)
        onStart();
    if (startFailure)
        throw AudioCaptureError::unavailable(*startFailure);
}

void FakeMicrophoneStream::verify()
{
    if (verifyFailure)
        throw AudioCaptureError::unavailable(*verifyFailure);
}

bool FakeMicrophoneStream::close()
{
    ++closes;
    if (closeCount)
        ++*closeCount;
    // `releases` comes from the backend at open time and is what close reports.
    return releases;
}

bool FakeEchoCanceller::reverse(std::span<const float> frame)
{
    // `calls` records 'r' and 'p' in call order, so a test can check the order of the far-end and
    // near-end frames.
    calls.push_back('r');
    m_far.assign(frame.begin(), frame.end());
    return !fails;
}

bool FakeEchoCanceller::process(std::span<float> frame)
{
    calls.push_back('p');
    // Subtracts the last far frame sample by sample, over the shorter of the two lengths.
    for (std::size_t i = 0; i < frame.size() && i < m_far.size(); ++i)
        frame[i] -= m_far[i];
    if (fails)
        std::ranges::fill(frame, 9.0F);
    return !fails;
}

std::unique_ptr<EchoCanceller> FakeEchoCancellerFactory::make()
{
    // No canceller is made when unavailable, and the caller gets null.
    if (!available)
        return nullptr;
    auto canceller = std::make_unique<FakeEchoCanceller>();
    canceller->fails = fails;
    made.push_back(canceller.get());
    return canceller;
}

std::unique_ptr<MicrophoneStream> FakeMicrophoneBackend::open(MicrophoneStreamRequest request)
{
    // This check comes before openFailure, and it throws its own exception type rather than
    // AudioCaptureError.
    if (request.voiceProcessing && voiceProcessingFails)
        throw VoiceProcessingStartFailure();
    if (openFailure)
        throw AudioCaptureError::unavailable(*openFailure);
    auto stream = std::make_unique<FakeMicrophoneStream>();
    stream->request = std::move(request);
    stream->startFailure = startFailure;
    stream->releases = releases;
    stream->closeCount = &closes;
    if (onStart)
        stream->onStart = [this, raw = stream.get()] { onStart(*raw); };
    opened.push_back(stream.get());
    return stream;
}

FakeSpeechSession::~FakeSpeechSession()
{
    // Sessions made by the engine have `liveList` set; without it there is no list to leave.
    if (liveList)
        std::erase(*liveList, this);
}

void FakeSpeechSession::prepareToAnalyze(const PcmFormat& target)
{
    if (prepareFailure)
        throw AudioCaptureError::unavailable(*prepareFailure);
    prepared = target;
}

Enqueue FakeSpeechSession::yield(PcmBuffer buffer, Ticks start)
{
    // After cancelling, ending or finishing input, buffers are refused as terminated, never
    // queued.
    if (terminated || inputFinished)
        return Enqueue::terminated;
    // `queued` only ever rises here, so `capacity` bounds the total number accepted: with capacity
    // 2, the third yield is dropped.
    if (queued >= capacity)
        return Enqueue::dropped;
    ++queued;
    fed.push_back({ std::move(buffer), start });
    return Enqueue::enqueued;
}

void FakeSpeechSession::finalizeAndFinishThroughEndOfInput(
    std::function<void(std::optional<std::string>)> done)
{
    inputFinished = true;
    // Only marks the input finished and keeps the completion; the test decides when and how to
    // call it.
    finalizeDone = std::move(done);
}

void FakeSpeechSession::cancelAndFinishNow(std::function<void()> done)
{
    terminated = true;
    cancelDone = std::move(done);
}

void FakeSpeechSession::emit(SpeechResult result)
{
    if (sink.result)
        sink.result(std::move(result));
}

void FakeSpeechSession::end(std::optional<std::string> error)
{
    // The session is marked terminated before the sink hears of the end, so yields made from
    // inside the handler are refused.
    terminated = true;
    if (sink.ended)
        sink.ended(std::move(error));
}

std::optional<std::string> FakeSpeechEngine::supportedLocale(std::string_view equivalentTo)
{
    const auto found = localeEquivalents.find(std::string(equivalentTo));
    if (found == localeEquivalents.end())
        return std::nullopt;
    return found->second;
}

AssetStatus FakeSpeechEngine::status(const SpeechModule& module)
{
    const auto found = statuses.find(module.locale);
    // A locale with no set status counts as installed.
    return found == statuses.end() ? AssetStatus::installed : found->second;
}

bool FakeSpeechEngine::reserve(const std::string& locale)
{
    // Only the first reservation of a locale succeeds: the count goes from 0 to 1 and true is
    // returned, while a second call goes from 1 to 2 and returns false.
    return reservations[locale]++ == 0;
}

void FakeSpeechEngine::release(const std::string& locale)
{
    // The count never goes below zero, so an extra release does nothing.
    if (reservations[locale] > 0)
        --reservations[locale];
}

std::unique_ptr<SpeechSession> FakeSpeechEngine::makeSession(const SpeechModule&)
{
    auto session = std::make_unique<FakeSpeechSession>();
    // The test's setup runs before the session is listed or returned.
    if (configureSession)
        configureSession(*session);
    sessions.push_back(session.get());
    session->liveList = m_live;
    m_live->push_back(session.get());
    return session;
}

} // namespace norvail::test
