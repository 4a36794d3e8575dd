/*
 * Builds, runs and tears down audio capture runs and hands the consumer a stream of capture
 * events. `AudioCaptureAdapter::start` wraps a request in a `StartRun` carrying the current
 * ticket. `State` walks the run through permission, worker preparation, source starts and finally
 * the event stream. Each asynchronous step returns through `resume`, which posts back to the main
 * executor and rechecks the run's authority before the next step; any error goes to `fail`, which
 * shuts the session down without finalizing and reports the error. `stop`, `stopAcquisition` and
 * `invalidate` advance the ticket, and `invalidate` leaves a `Completion` that later starts and
 * stops wait for. `AudioCaptureSession` holds one run's shared objects and performs its single
 * ordered shutdown.
 */
#include "core/capture/audio_capture_adapter.h"

#include "core/capture/audio_packet_pool.h"
#include "core/capture/audio_session_worker.h"
#include "core/capture/event_mailbox.h"
#include "core/capture/microphone_source.h"

#include <utility>
#include <vector>

namespace norvail {

namespace {

// Something that ends once; waiters added after the end run at once.
class Completion {
public:
    // Once finished, a new waiter runs immediately on the caller's thread, so no waiter is ever
    // lost.
    void wait(std::function<void()> waiter)
    {
        if (m_done) {
            waiter();
            return;
        }
        m_waiters.push_back(std::move(waiter));
    }
    void finish()
    {
        m_done = true;
        // Waiters are moved out before running; one that calls `wait` again runs at once, since
        // `m_done` is already set, and never touches the list being walked.
        std::vector<std::function<void()>> waiters = std::move(m_waiters);
        m_waiters.clear();
        for (auto& waiter : waiters)
            waiter();
    }

private:
    bool m_done = false;
    std::vector<std::function<void()>> m_waiters;
};

// A pool is null when the configuration did not enable its channel.
void discardPools(AudioPacketPool* microphone, AudioPacketPool* meeting)
{
    if (microphone)
        microphone->discard();
    if (meeting)
        meeting->discard();
}

} // namespace

// One capture run: its gates, mailbox, signals, pools, worker and sources. Used on the main
// thread only; the worker's operations are posted to the strand and answer back on main.
class AudioCaptureSession final : public std::enable_shared_from_this<AudioCaptureSession> {
public:
    // Members are built in declaration order, and the worker is declared after the authority,
    // pools, mailbox, signals and echo switch it receives; reordering the fields would hand it
    // null pointers. A pool exists only for an enabled channel, and echo cancellation only when
    // the microphone is recorded.
    AudioCaptureSession(const CaptureConfiguration& configuration, AudioCaptureAdapter::Ports ports,
        std::shared_ptr<SpeechSessionKeeper> keeper)
        : signals(std::make_shared<AudioSourceSignals>())
        , authority(std::make_shared<AudioCaptureAuthority>(ports.clock))
        , mailbox(std::make_shared<AudioEventMailbox>(authority))
        , microphone(configuration.microphone
                  ? std::make_shared<AudioPacketPool>(Channel::microphone, authority)
                  : nullptr)
        , meeting(configuration.meeting
                  ? std::make_shared<AudioPacketPool>(Channel::meeting, authority)
                  : nullptr)
        , echo(configuration.microphone ? std::make_shared<EchoCancellationSwitch>(
                   ports.echoCancellers, configuration.meeting)
                                        : nullptr)
        , worker(std::make_shared<AudioSessionWorker>(configuration, authority, microphone, meeting,
              mailbox, signals,
              AudioSessionWorker::Ports { ports.engine, ports.microphoneAccess, ports.processProbe,
                  ports.strand, std::move(keeper), echo }))
        , m_main(ports.main)
        , m_strand(ports.strand)
    {
    }

    // The run produces nothing more.
    void revoke()
    {
        // The authority is revoked first so its gates refuse new work, then pending audio and
        // queued events are dropped.
        authority->revoke();
        discardPools(microphone.get(), meeting.get());
        mailbox->finish(/*discard=*/true);
    }

    // The run's one shutdown; later calls wait for the first, whose flags apply. `done` runs on
    // the main thread.
    void shutdown(bool finalize, bool preserveEvents, std::function<void()> done)
    {
        // A second caller only waits; its `finalize` and `preserveEvents` are ignored.
        if (m_shutdown) {
            m_shutdown->wait(std::move(done));
            return;
        }
        // Every shutdown closes intake at the current clock time before anything is stopped.
        authority->closeIntake(authority->clock().now());
        // A non-finalizing shutdown drops pending audio immediately; with `preserveEvents` the
        // mailbox stays open so already queued events, such as a failure, still reach the
        // consumer.
        if (!finalize) {
            authority->revoke();
            discardPools(microphone.get(), meeting.get());
            if (!preserveEvents)
                mailbox->finish(/*discard=*/true);
        }
        // The completion exists before the asynchronous stop begins, so calls made during the
        // shutdown wait on it and the final step can finish it.
        m_shutdown = std::make_shared<Completion>();
        m_shutdown->wait(std::move(done));
        stopSources(0, finalize, preserveEvents);
    }

    const std::shared_ptr<AudioSourceSignals> signals;
    const std::shared_ptr<AudioCaptureAuthority> authority;
    const std::shared_ptr<AudioEventMailbox> mailbox;
    const std::shared_ptr<AudioPacketPool> microphone;
    const std::shared_ptr<AudioPacketPool> meeting;
    // The microphone's echo cancellation, against the meeting audio when the run records it.
    const std::shared_ptr<EchoCancellationSwitch> echo;
    const std::shared_ptr<AudioSessionWorker> worker;
    // In the order they were started: meeting first.
    std::vector<std::shared_ptr<AudioNativeSource>> sources;

private:
    // Sources first (no new audio), then the worker finishes or cancels speech, then output
    // closes and the stream ends.
    void stopSources(std::size_t index, bool finalize, bool preserveEvents)
    {
        // Holding `self` in every posted callback keeps the session alive through the chain even
        // after the adapter forgets it.
        const auto self = shared_from_this();
        if (index < sources.size()) {
            // Sources stop one at a time in list order, meeting before microphone; each next step
            // is posted to main because a source's stop callback may arrive on another thread.
            sources[index]->stop([self, index, finalize, preserveEvents] {
                self->m_main.post([self, index, finalize, preserveEvents] {
                    self->stopSources(index + 1, finalize, preserveEvents);
                });
            });
            return;
        }
        sources.clear();
        m_strand.post([self, finalize, preserveEvents] {
            // The worker stops on the strand only after every source has stopped, so it receives
            // no new audio while finishing or cancelling speech.
            self->worker->stop(finalize, [self, finalize, preserveEvents] {
                self->m_main.post([self, finalize, preserveEvents] {
                    self->authority->revoke();
                    // Events are kept when finalizing or preserving: finalize true gives discard
                    // false, while both flags false give discard true.
                    self->mailbox->finish(/*discard=*/!(finalize || preserveEvents));
                    // Waiters, including the caller's `done`, run here on the main thread.
                    self->m_shutdown->finish();
                });
            });
        });
    }

    Executor& m_main;
    Executor& m_strand;
    std::shared_ptr<Completion> m_shutdown;
};

// The cancelled flag is shared so callbacks still in flight can read it after the stream is
// destroyed.
CaptureEventStream::CaptureEventStream(Executor& main,
    std::shared_ptr<AudioCaptureAuthority> authority, std::shared_ptr<AudioPacketPool> microphone,
    std::shared_ptr<AudioPacketPool> meeting, std::shared_ptr<AudioEventMailbox> mailbox)
    : m_main(main)
    , m_authority(std::move(authority))
    , m_microphone(std::move(microphone))
    , m_meeting(std::move(meeting))
    , m_mailbox(std::move(mailbox))
    , m_cancelled(std::make_shared<std::atomic<bool>>(false))
{
}

CaptureEventStream::~CaptureEventStream()
{
    // Dropping the stream therefore revokes the run and discards its audio and events.
    cancel();
}

void CaptureEventStream::next(Next done)
{
    // The executor and flag are copied into locals so the callbacks never capture `this`, which
    // may be gone when they run.
    Executor& main = m_main;
    const std::shared_ptr<std::atomic<bool>> cancelled = m_cancelled;
    // After cancellation the mailbox is not asked again; `done` gets an empty result posted to
    // main.
    if (cancelled->load()) {
        main.post([done = std::move(done)] { done(std::nullopt); });
        return;
    }
    // The mailbox may answer on another thread; the event is re-posted so `done` always runs on
    // main.
    m_mailbox->next([&main, cancelled, done = std::move(done)](std::optional<CaptureEvent> event) {
        main.post([cancelled, done, event = std::move(event)]() mutable {
            // An event still on its way when the consumer cancelled is not delivered.
            if (cancelled->load())
                event.reset();
            done(std::move(event));
        });
    });
}

void CaptureEventStream::cancel()
{
    // `exchange` makes cancellation one-time; repeat and destructor calls return here.
    if (m_cancelled->exchange(true))
        return;
    m_authority->revoke();
    discardPools(m_microphone.get(), m_meeting.get());
    m_mailbox->finish(/*discard=*/true);
}

namespace {

// One start in progress.
struct StartRun {
    // Compared against `State::startTicket` in `build`; any stop or invalidation after `start`
    // makes it stale.
    std::uint64_t ticket = 0;
    CaptureConfiguration configuration;
    std::function<void(AudioCaptureAdapter::StartResult)> done;
    std::shared_ptr<AudioCaptureSession> session;
};

using Run = std::shared_ptr<StartRun>;

} // namespace

struct AudioCaptureAdapter::State final : std::enable_shared_from_this<AudioCaptureAdapter::State> {
    using Step = void (State::*)(const Run&);

    explicit State(Ports p)
        : ports(p)
    {
    }

    Ports ports;
    // Cancelled speech sessions of every run, until each stopped or the adapter is gone.
    const std::shared_ptr<SpeechSessionKeeper> keeper = std::make_shared<SpeechSessionKeeper>();
    // The current run, set in `build` and cleared only by shutdown callbacks that still find the
    // same session here.
    std::shared_ptr<AudioCaptureSession> session;
    // Finishes when an invalidated session's shutdown ends; starts and stops wait on it.
    std::shared_ptr<Completion> cleanup;
    // Advanced by `stop`, `stopAcquisition` and `invalidate`; a start holding ticket 3 when `stop`
    // moves it to 4 is refused in `build` as cancelled.
    std::uint64_t startTicket = 1;
    // The authority of the most recently built session, kept after the run ends so diagnostics
    // stay readable.
    std::shared_ptr<AudioCaptureAuthority> lastDiagnostics;

    void finishStart(const Run& run, StartResult result)
    {
        // Results are always posted to main, so `done` never runs inside the caller's `start`; the
        // shared pointer keeps the lambda copyable although `StartResult` holds a `unique_ptr`.
        ports.main.post([run, result = std::make_shared<StartResult>(std::move(result))] {
            run->done(std::move(*result));
        });
    }

    void refuse(const Run& run, AudioCaptureError error)
    {
        finishStart(run, StartResult { nullptr, std::move(error) });
    }

    // Continues a start on the main thread: an error ends it, else the run's gates are checked
    // before `next`. Callable from any thread.
    static void resume(const std::weak_ptr<State>& weak, Executor& main, const Run& run,
        std::optional<AudioCaptureError> error, Step next)
    {
        // If the adapter state is gone by the time this runs, the step is dropped and the run's
        // `done` never runs.
        main.post([weak, run, error = std::move(error), next] {
            const auto self = weak.lock();
            if (!self)
                return;
            if (error) {
                self->fail(run, *error);
                return;
            }
            try {
                // Checked before every step, so a revoked or closed run stops between any two
                // steps and is torn down by `fail`.
                run->session->authority->checkStart();
            } catch (const AudioCaptureError& refused) {
                self->fail(run, refused);
                return;
            }
            (self.get()->*next)(run);
        });
    }
    void resume(const Run& run, std::optional<AudioCaptureError> error, Step next)
    {
        resume(weak_from_this(), ports.main, run, std::move(error), next);
    }

    void begin(const Run& run)
    {
        // Refused at once while a session exists, before any cleanup wait.
        if (session) {
            refuse(run, AudioCaptureError::unavailable("Capture is already running."));
            return;
        }
        // An invalidated session is still shutting down: the build waits for it, then posts to
        // main.
        if (cleanup) {
            const std::weak_ptr<State> weak = weak_from_this();
            const std::shared_ptr<Completion> waited = cleanup;
            waited->wait([weak, waited, run] {
                const auto self = weak.lock();
                if (!self)
                    return;
                self->ports.main.post([weak, waited, run] {
                    const auto again = weak.lock();
                    if (!again)
                        return;
                    // Cleared only if no newer invalidation has replaced it meanwhile.
                    if (again->cleanup == waited)
                        again->cleanup.reset();
                    // `build` rechecks the ticket and session, since either may have changed
                    // during the wait.
                    again->build(run);
                });
            });
            return;
        }
        build(run);
    }

    void build(const Run& run)
    {
        // Any `stop`, `stopAcquisition` or `invalidate` since this `start` was called cancels it
        // here.
        if (run->ticket != startTicket) {
            refuse(run, AudioCaptureError::cancelled());
            return;
        }
        if (session) {
            refuse(run, AudioCaptureError::unavailable("Capture is already running."));
            return;
        }
        const CaptureConfiguration& configuration = run->configuration;
        // At least one channel must be enabled.
        if (!configuration.microphone && !configuration.meeting) {
            refuse(run,
                AudioCaptureError::unavailable(
                    "Select the microphone, meeting output, or both before starting capture."));
            return;
        }
        if (configuration.needsMeetingApplication()) {
            refuse(run,
                AudioCaptureError::unavailable(
                    "Choose a meeting application for selected-app capture."));
            return;
        }
        // The session is registered before any asynchronous step, so another start is refused and
        // `stop` can shut this one down mid-start.
        run->session = std::make_shared<AudioCaptureSession>(configuration, ports, keeper);
        session = run->session;
        lastDiagnostics = run->session->authority;
        authorize(run);
    }

    void authorize(const Run& run)
    {
        // Without the microphone, permission is not consulted.
        if (!run->configuration.microphone) {
            resume(run, std::nullopt, &State::prepare);
            return;
        }
        switch (ports.microphoneAccess.status()) {
        case MicrophoneAuthorization::authorized:
            resume(run, std::nullopt, &State::prepare);
            return;
        case MicrophoneAuthorization::notDetermined: {
            const std::weak_ptr<State> weak = weak_from_this();
            Executor& main = ports.main;
            // The permission answer may come on any thread; `resume` moves it to main and turns a
            // refusal into the permission error.
            ports.microphoneAccess.request([weak, &main, run](bool granted) {
                resume(weak, main, run,
                    granted ? std::nullopt
                            : std::optional(AudioCaptureError::unavailable(
                                std::string(microphonePermissionText))),
                    &State::prepare);
            });
            return;
        }
        // Restricted and denied access fail without asking, and the just-built session is shut
        // down.
        case MicrophoneAuthorization::restricted:
        case MicrophoneAuthorization::denied:
            fail(run, AudioCaptureError::unavailable(std::string(microphonePermissionText)));
            return;
        }
    }

    void prepare(const Run& run)
    {
        const std::weak_ptr<State> weak = weak_from_this();
        Executor& main = ports.main;
        // Preparation runs on the strand; a `std::exception` is turned into an unavailable error
        // carrying its message.
        ports.strand.post([weak, &main, run] {
            std::optional<AudioCaptureError> error;
            try {
                run->session->worker->prepare();
            } catch (const AudioCaptureError& failure) {
                error = failure;
            } catch (const std::exception& failure) {
                error = AudioCaptureError::unavailable(failure.what());
            }
            resume(weak, main, run, std::move(error), &State::beginWorker);
        });
    }

    void beginWorker(const Run& run)
    {
        const std::weak_ptr<State> weak = weak_from_this();
        Executor& main = ports.main;
        ports.strand.post([weak, &main, run] {
            // The worker begins expecting its sources to start later.
            run->session->worker->begin(/*awaitingSourceStartup=*/true);
            resume(weak, main, run, std::nullopt, &State::acquired);
        });
    }

    void acquired(const Run& run)
    {
        // Acquisition time is marked once the worker has begun, before any source starts.
        run->session->authority->diagnostics().markAcquisition(ports.clock.now());
        startMeeting(run);
    }

    void startSource(const Run& run, bool meeting, Step next)
    {
        // Creation errors fail the run before the source is listed, so the shutdown has nothing of
        // it to stop.
        AudioCaptureSession& s = *run->session;
        std::shared_ptr<AudioNativeSource> source;
        try {
            source = meeting
                ? ports.sources.makeMeetingSource(run->configuration, s.meeting, s.signals)
                : ports.sources.makeMicrophoneSource(
                    run->configuration, s.microphone, s.signals, s.echo);
        } catch (const AudioCaptureError& error) {
            fail(run, error);
            return;
        } catch (const std::exception& error) {
            fail(run, AudioCaptureError::unavailable(error.what()));
            return;
        }
        // Listed before it starts, so the shutdown stops it even when its start fails.
        s.sources.push_back(source);
        const std::weak_ptr<State> weak = weak_from_this();
        Executor& main = ports.main;
        // The start callback may arrive off the main thread; `resume` also rechecks the authority
        // before `next`.
        source->start([weak, &main, run, next](std::optional<AudioCaptureError> error) {
            resume(weak, main, run, std::move(error), next);
        });
    }

    void startMeeting(const Run& run)
    {
        // The meeting source starts first and the microphone second, which sets the order the
        // shutdown stops them in.
        if (run->session->meeting)
            startSource(run, /*meeting=*/true, &State::startMicrophone);
        else
            startMicrophone(run);
    }

    void startMicrophone(const Run& run)
    {
        if (run->session->microphone)
            startSource(run, /*meeting=*/false, &State::sourcesStarted);
        else
            sourcesStarted(run);
    }

    void sourcesStarted(const Run& run)
    {
        const std::weak_ptr<State> weak = weak_from_this();
        Executor& main = ports.main;
        ports.strand.post([weak, &main, run] {
            // The worker is told only after every enabled source has started.
            run->session->worker->sourcesDidStart();
            resume(weak, main, run, std::nullopt, &State::running);
        });
    }

    void running(const Run& run)
    {
        const std::shared_ptr<AudioCaptureSession>& s = run->session;
        // Monitoring begins before the result is posted, so a pump ending early is still handled.
        monitor(s);
        // The stream shares the session's authority, pools and mailbox, so cancelling it tears the
        // run down.
        finishStart(run,
            StartResult { std::make_unique<CaptureEventStream>(
                              ports.main, s->authority, s->microphone, s->meeting, s->mailbox),
                std::nullopt });
    }

    void fail(const Run& run, AudioCaptureError error)
    {
        const std::shared_ptr<AudioCaptureSession> s = run->session;
        // Without a session there is nothing to tear down, only the error to report.
        if (!s) {
            refuse(run, std::move(error));
            return;
        }
        // Revoking first stops output immediately even when a shutdown with other flags is already
        // in progress and this call only waits for it.
        s->revoke();
        const std::weak_ptr<State> weak = weak_from_this();
        s->shutdown(/*finalize=*/false, /*preserveEvents=*/false,
            [weak, s, run, error = std::move(error)]() mutable {
                const auto self = weak.lock();
                if (!self)
                    return;
                // The slot is cleared only if it still holds this run, not a newer one.
                if (self->session == s)
                    self->session.reset();
                self->refuse(run, std::move(error));
            });
    }

    // Watches the worker's pump and shuts the run down when it ended on its own.
    void monitor(const std::shared_ptr<AudioCaptureSession>& s)
    {
        const std::weak_ptr<State> weakState = weak_from_this();
        const std::weak_ptr<AudioCaptureSession> weakSession = s;
        const std::weak_ptr<AudioSessionWorker> weakWorker = s->worker;
        Executor& main = ports.main;
        // `waitForPump` is called on the strand; its answer is posted to main, and weak pointers
        // let a destroyed adapter or session end the chain quietly.
        ports.strand.post([weakWorker, weakSession, weakState, &main] {
            const auto worker = weakWorker.lock();
            if (!worker)
                return;
            worker->waitForPump([weakSession, weakState, &main](bool failed) {
                main.post([weakSession, weakState, failed] {
                    const auto ended = weakSession.lock();
                    if (!ended)
                        return;
                    const auto forget = [weakState, ended] {
                        const auto self = weakState.lock();
                        if (self && self->session == ended)
                            self->session.reset();
                    };
                    // A pump that failed keeps its queued failure event for the consumer.
                    if (failed) {
                        // The failure event is queued: keep it for the consumer.
                        ended->shutdown(false, /*preserveEvents=*/true, forget);
                    } else if (!ended->authority->acceptsResults()) {
                        // A pump that ended while the authority no longer accepts results is shut
                        // down and its events discarded.
                        ended->shutdown(false, /*preserveEvents=*/false, forget);
                    }
                    // Otherwise a finalizing stop is finishing the run.
                });
            });
        });
    }
};

AudioCaptureAdapter::AudioCaptureAdapter(Ports ports)
    : m_state(std::make_shared<State>(ports))
{
}

AudioCaptureAdapter::~AudioCaptureAdapter() = default;

void AudioCaptureAdapter::start(
    CaptureConfiguration configuration, std::function<void(StartResult)> done)
{
    auto run = std::make_shared<StartRun>();
    // The ticket is taken when `start` is called, so a stop that follows it cancels the start if
    // it has not yet built.
    run->ticket = m_state->startTicket;
    run->configuration = std::move(configuration);
    run->done = std::move(done);
    m_state->begin(run);
}

double AudioCaptureAdapter::stopAcquisition()
{
    State& state = *m_state;
    // Pending starts are cancelled even when no session exists.
    ++state.startTicket;
    const double now = state.ports.clock.now();
    if (!state.session)
        return now;
    state.session->authority->closeIntake(now);
    // With a session, the authority's cutoff is returned rather than the clock time just read.
    return state.session->authority->cutoff();
}

void AudioCaptureAdapter::stop(bool finalize, std::function<void()> done)
{
    State& state = *m_state;
    ++state.startTicket;
    const std::weak_ptr<State> weak = m_state;
    Executor& main = state.ports.main;
    // `done` may be empty; when given, it is always posted to main.
    const auto finished = [&main, done = std::move(done)] {
        if (done)
            main.post(done);
    };
    if (const std::shared_ptr<AudioCaptureSession> s = state.session) {
        s->authority->closeIntake(state.ports.clock.now());
        // A non-finalizing stop drops audio and events at once; a finalizing one leaves them for
        // the worker to finish.
        if (!finalize)
            s->revoke();
        s->shutdown(finalize, /*preserveEvents=*/false, [weak, s, finished] {
            if (const auto self = weak.lock(); self && self->session == s)
                self->session.reset();
            finished();
        });
        return;
    }
    // With no session but an invalidated one still shutting down, `done` waits for that shutdown.
    if (const std::shared_ptr<Completion> waited = state.cleanup) {
        waited->wait([weak, waited, finished] {
            if (const auto self = weak.lock(); self && self->cleanup == waited)
                self->cleanup.reset();
            finished();
        });
        return;
    }
    finished();
}

void AudioCaptureAdapter::invalidate()
{
    State& state = *m_state;
    ++state.startTicket;
    if (!state.session)
        return;
    // The session is detached at once, so `hasSession` is false and a new start waits on the
    // cleanup instead of being refused.
    const std::shared_ptr<AudioCaptureSession> abandoned = std::move(state.session);
    state.session.reset();
    abandoned->revoke();
    // Each cleanup waits on the previous one, so abandoned sessions shut down one after another.
    const std::shared_ptr<Completion> previous = state.cleanup;
    const auto cleanup = std::make_shared<Completion>();
    state.cleanup = cleanup;
    state.ports.main.post([previous, abandoned, cleanup] {
        const auto shutDown = [abandoned, cleanup] {
            // Shut down without finalizing or keeping events; the cleanup finishes when the
            // shutdown does.
            abandoned->shutdown(false, false, [cleanup] { cleanup->finish(); });
        };
        if (previous)
            previous->wait(shutDown);
        else
            shutDown();
    });
}

std::optional<CaptureDiagnosticsSnapshot> AudioCaptureAdapter::diagnosticsSnapshot() const
{
    // Empty until a first session has been built; afterwards it reports the latest run, even once
    // that run has ended.
    if (!m_state->lastDiagnostics)
        return std::nullopt;
    return m_state->lastDiagnostics->diagnosticsSnapshot(m_state->ports.clock.now());
}

std::optional<std::string> AudioCaptureAdapter::microphoneShutdownWarning() const
{
    // The warning appears only when the latest run's diagnostics recorded a failed microphone
    // disposal.
    if (!m_state->lastDiagnostics
        || !m_state->lastDiagnostics->diagnostics().microphoneDisposalFailed.load())
        return std::nullopt;
    return std::string(microphoneShutdownWarningText);
}

bool AudioCaptureAdapter::hasSession() const
{
    // False while only an invalidated session is still cleaning up.
    return m_state->session != nullptr;
}

} // namespace norvail
