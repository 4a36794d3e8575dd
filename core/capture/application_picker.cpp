/*
 * Runs one pass of the application chooser for a capture run and checks that the pick is the
 * meeting process recorded earlier. `MeetingApplicationIdentity::capture` records a process's
 * identity through the probe, and `currentApplication` later confirms that the same instance still
 * runs. `select` claims the chooser through the file-wide `chooserOwner`, arms a deadline on the
 * main executor and presents the picker. The picker's answer, the deadline and outside callers all
 * end the pass through `finish`, which releases the chooser, dismisses it if still open and runs
 * the continuation at most once. After a matching pick, `willStart`, `didStart` and `prepareRetry`
 * move the pass through `starting` and `running`, each requiring ownership and the right stream
 * number.
 */
#include "core/capture/application_picker.h"

#include <fmt/format.h>

#include <atomic>

namespace norvail {

namespace {

// Each request takes the current value and advances it, so the first request gets generation 1 and
// no two requests in a process share one.
std::atomic<std::uint64_t> nextGeneration { 1 };
// The pass that owns the chooser; touched on the main thread only.
std::optional<std::uint64_t> chooserOwner;

} // namespace

std::string pickerText::couldNotOpen(int code)
{
    return fmt::format(
        "Norvail's audio source picker could not open (code {}). Start again explicitly.", code);
}

std::string pickerText::mismatch(
    const PickedApplication& picked, const AudioApplicationSelection& selected)
{
    // An empty executable path is shown as "unknown program", so the message never contains an
    // empty pair of parentheses.
    const auto program
        = [](const std::string& path) { return path.empty() ? "unknown program" : path; };
    return fmt::format("Norvail's audio source selection did not match the selected meeting "
                       "process. Capture did not start. Select that application and try again. "
                       "You chose process {} ({}); the meeting source is process {} ({}).",
        picked.processID, program(picked.executable), selected.processID,
        program(selected.executablePath));
}

MeetingApplicationIdentity MeetingApplicationIdentity::capture(
    ProcessProbe& probe, std::int32_t processID)
{
    // Zero, negative IDs and our own process are refused before the probe is asked.
    if (processID <= 0 || processID == probe.ownProcessID())
        throw AudioCaptureError::unavailable(std::string(pickerText::unavailable));
    const std::optional<AudioApplicationSelection> found = probe.identity(processID);
    // A process the probe cannot find, or one found without an executable path, gets the same
    // refusal as an invalid ID.
    if (!found || found->executablePath.empty())
        throw AudioCaptureError::unavailable(std::string(pickerText::unavailable));
    return { *found };
}

void MeetingApplicationIdentity::currentApplication(ProcessProbe& probe) const
{
    const std::int32_t processID = selection.processID;
    // The whole probed identity must equal the recorded selection, so a process ID that now
    // belongs to a different program counts as exited.
    const bool live = !selection.executablePath.empty() && processID > 0
        && processID != probe.ownProcessID() && probe.identity(processID) == selection;
    if (!live)
        throw AudioCaptureError::unavailable(std::string(pickerText::exitedOrChanged));
}

ApplicationPickerRequest::ApplicationPickerRequest(MeetingApplicationIdentity identity,
    std::shared_ptr<AudioCaptureAuthority> authority, Ports ports)
    : m_generation(nextGeneration.fetch_add(1))
    , m_identity(std::move(identity))
    , m_authority(std::move(authority))
    , m_ports(ports)
{
}

ApplicationPickerRequest::~ApplicationPickerRequest()
{
    // Releasing ownership here matters because `select` refuses every later pass with the pending
    // message while any generation is recorded as owner.
    m_deadline.cancel();
    if (owns())
        chooserOwner.reset();
}

std::optional<std::uint64_t> ApplicationPickerRequest::owner() noexcept
{
    return chooserOwner;
}

bool ApplicationPickerRequest::owns() const noexcept
{
    // False when no pass owns the chooser, since an empty optional never equals a value.
    return chooserOwner == m_generation;
}

void ApplicationPickerRequest::check() const
{
    // The run's authority is checked before the application, so a revoked run reports the
    // authority's error even if the application also exited.
    m_authority->checkStart();
    m_identity.currentApplication(m_ports.probe);
}

void ApplicationPickerRequest::select(Done done)
{
    try {
        // A failed check is reported through `done` rather than thrown, so the caller always hears
        // back through one path.
        check();
    } catch (const AudioCaptureError& error) {
        done(error);
        return;
    }
    // A second `select` on the same pass, or any pass while another owns the chooser, is answered
    // at once with the pending message and changes no state.
    if (m_state != State::idle || chooserOwner) {
        done(AudioCaptureError::unavailable(std::string(pickerText::pending)));
        return;
    }
    chooserOwner = m_generation;
    m_continuation = std::move(done);
    m_state = State::awaiting;
    // Both callbacks hold only a weak pointer and the generation, so answers arriving after the
    // pass is destroyed do nothing; this needs the pass to be owned by a `shared_ptr`.
    const std::weak_ptr<ApplicationPickerRequest> weak = weak_from_this();
    const std::uint64_t generation = m_generation;
    m_ports.main.postAfter(
        deadline,
        [weak, generation] {
            if (const auto self = weak.lock())
                self->expire(generation);
        },
        m_deadline);
    // The chooser is offered the recorded process ID.
    m_ports.picker.present(
        m_identity.selection.processID, [weak, generation](ContentPicker::Outcome outcome) {
            if (const auto self = weak.lock())
                self->answered(generation, outcome);
        });
}

void ApplicationPickerRequest::answered(
    std::uint64_t generation, const ContentPicker::Outcome& outcome)
{
    // Late answers, including the one that follows a dismissal in `finish`, arrive when the state
    // is no longer `awaiting` and are dropped.
    if (generation != m_generation || !owns() || m_state != State::awaiting)
        return;
    // A failure code wins over any picked application in the same outcome.
    if (outcome.failureCode) {
        finish(AudioCaptureError::unavailable(pickerText::couldNotOpen(*outcome.failureCode)));
        return;
    }
    // No pick and no failure code means the user cancelled.
    if (!outcome.picked) {
        finish(AudioCaptureError::cancelled());
        return;
    }
    try {
        // The application and authority are checked again because either may have changed while
        // the chooser was open.
        check();
    } catch (const AudioCaptureError& error) {
        finish(error);
        return;
    }
    const PickedApplication& picked = *outcome.picked;
    // Both process ID and executable path must match; for example the same process 4120 with a
    // different path is refused.
    const bool matched = picked.processID == m_identity.selection.processID
        && picked.executable == m_identity.selection.executablePath;
    if (!matched) {
        finish(AudioCaptureError::unavailable(pickerText::mismatch(picked, m_identity.selection)));
        return;
    }
    // Success does not go through `finish`: the pass keeps owning the chooser, which `willStart`,
    // `didStart` and `prepareRetry` require.
    m_deadline.cancel();
    m_state = State::selected;
    // The continuation is moved out and cleared before it runs, so it runs once and a later
    // `finish` finds none to call.
    Done continuation = std::move(m_continuation);
    m_continuation = nullptr;
    continuation(std::nullopt);
}

void ApplicationPickerRequest::expire(std::uint64_t generation)
{
    if (generation != m_generation || !owns() || m_state != State::awaiting)
        return;
    // Fires only while the chooser is still open; a pass that already matched or ended ignores the
    // deadline.
    finish(AudioCaptureError::unavailable(std::string(pickerText::timedOut)));
}

void ApplicationPickerRequest::willStart(std::uint64_t stream)
{
    // The check runs first, so a revoked run or exited application throws its own error rather
    // than `cancelled`.
    check();
    if (!owns() || m_state != State::selected)
        throw AudioCaptureError::cancelled();
    m_stream = stream;
    m_state = State::starting;
}

void ApplicationPickerRequest::didStart(std::uint64_t stream)
{
    check();
    // `didStart` must name the stream that `willStart` recorded.
    if (!owns() || m_stream != stream || m_state != State::starting)
        throw AudioCaptureError::cancelled();
    m_state = State::running;
}

void ApplicationPickerRequest::prepareRetry(std::uint64_t stream)
{
    // A stream other than the one starting, or a pass not in `starting`, is ignored.
    if (!owns() || m_stream != stream || m_state != State::starting)
        return;
    // Only one retry per pick: stream 7 refused retires 7 and returns to `selected`; if stream 8
    // is then refused too, the pass ends as cancelled.
    if (m_retiredRetryStream) {
        finish(AudioCaptureError::cancelled());
        return;
    }
    m_retiredRetryStream = m_stream;
    m_stream.reset();
    m_state = State::selected;
}

void ApplicationPickerRequest::finish(const AudioCaptureError& error)
{
    // The `stopping` test also stops re-entry while the chooser is being dismissed below.
    if (m_state == State::finished || m_state == State::stopping)
        return;
    // Only an `awaiting` pass still has the chooser on screen.
    const bool open = m_state == State::awaiting;
    m_state = State::stopping;
    Done continuation = std::move(m_continuation);
    m_continuation = nullptr;
    m_deadline.cancel();
    // A pass that never claimed the chooser leaves another pass's ownership untouched.
    if (owns()) {
        // The chooser's own answer to the dismissal finds the pass stopping and is ignored.
        if (open)
            m_ports.picker.dismiss();
        chooserOwner.reset();
    }
    m_stream.reset();
    m_retiredRetryStream.reset();
    m_state = State::finished;
    // After a successful pick the continuation was already consumed, so a later error only moves
    // the pass to `finished`.
    if (continuation)
        continuation(error);
}

} // namespace norvail
