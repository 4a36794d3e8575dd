/*
 * Test doubles for the live call screen: a live call controller whose state the test writes
 * directly, an analysis controller with settable enabled, blocked and status, and a diagnostics
 * controller that records displayed cue ids. A factory builds each one and keeps a raw pointer to
 * it. The caller of each make method takes ownership, while the factory's pointers let a test
 * reach the same objects. Those pointers stay null until the matching make call. Setters routed
 * through set emit changed only when a value really differs, while direct writes to the public
 * fields emit nothing until publish is called.
 */
#pragma once

#include "app/controllers/controllers.h"
#include "app/model/app_model.h"
#include "tests/support/qt/idle_controllers.h"

#include <memory>
#include <string>
#include <vector>

// A live call controller whose flags the test sets, and a factory that hands it and a
// recording diagnostics controller to the model.
namespace norvail::test {

class ScriptedLiveCall final : public IdleLiveCallController {
public:
    // Plain fields read back by the overrides below; writing them directly emits no signal.
    bool isEngaged = false;
    bool isRunning = false;
    bool isPaused = false;
    bool isPreparing = false;
    bool isEnding = false;
    bool isStartupPending = false;
    bool isPausePending = false;
    bool cloud = false;
    bool notice = false;
    bool includeNotes = false;
    // True by default, so speakers are labelled unless a test turns it off.
    bool label = true;
    CaptureConfiguration capture;
    std::int64_t echo = 0;
    // Replaced by start when the notice is unconfirmed or no source is chosen.
    std::string statusText = "Choose your sources, then start explicitly.";
    std::string partialText;
    double microphone = 0;
    double meeting = 0;
    std::string processName = "All system audio";
    // Call counters; none of the start, pause, resume or end coroutines touches the running,
    // paused or ending flags.
    int starts = 0;
    int pauses = 0;
    int resumes = 0;
    int ends = 0;

    // Tells observers that flags changed.
    void publish() { Q_EMIT changed(); }

    [[nodiscard]] bool engaged() const override { return isEngaged; }
    [[nodiscard]] bool running() const override { return isRunning; }
    [[nodiscard]] bool paused() const override { return isPaused; }
    [[nodiscard]] bool preparing() const override { return isPreparing; }
    [[nodiscard]] bool ending() const override { return isEnding; }
    [[nodiscard]] bool cloudEnabled() const override { return cloud; }
    // Never reports a session id.
    [[nodiscard]] std::optional<std::string> activeSessionID() const override { return {}; }
    QCoro::Task<> start(AppModelServices&) override
    {
        ++starts;
        // With notice true but both meeting and microphone off, the status still becomes the
        // confirm-and-select text; changed is emitted on every start, even when the status was
        // already that text.
        if (!notice || (!capture.meeting && !capture.microphone))
            statusText = "Confirm participant notice and select at least one source.";
        Q_EMIT changed();
        co_return;
    }
    QCoro::Task<> pause() override
    {
        ++pauses;
        co_return;
    }
    QCoro::Task<> resume() override
    {
        ++resumes;
        co_return;
    }
    QCoro::Task<> end(RunEnding) override
    {
        ++ends;
        co_return;
    }
    [[nodiscard]] bool startupPending() const override { return isStartupPending; }
    [[nodiscard]] bool pausePending() const override { return isPausePending; }
    [[nodiscard]] bool noticeConfirmed() const override { return notice; }
    // Each setter below goes through set, so repeating the current value emits nothing.
    void setNoticeConfirmed(bool confirmed) override { set(notice, confirmed); }
    void setCloudEnabled(bool enabled) override { set(cloud, enabled); }
    [[nodiscard]] bool includeExistingNotes() const override { return includeNotes; }
    void setIncludeExistingNotes(bool include) override { set(includeNotes, include); }
    [[nodiscard]] bool labelSpeakers() const override { return label; }
    void setLabelSpeakers(bool value) override { set(label, value); }
    [[nodiscard]] const CaptureConfiguration& configuration() const override { return capture; }
    void setConfiguration(CaptureConfiguration value) override { set(capture, std::move(value)); }
    [[nodiscard]] std::int64_t echoLines() const override { return echo; }
    [[nodiscard]] std::string status() const override { return statusText; }
    [[nodiscard]] std::string partial() const override { return partialText; }
    [[nodiscard]] double microphoneLevel() const override { return microphone; }
    [[nodiscard]] double meetingLevel() const override { return meeting; }
    [[nodiscard]] std::string selectedProcessName() const override { return processName; }
    void setSelectedProcessName(std::string name) override { set(processName, std::move(name)); }
    [[nodiscard]] std::optional<std::string> microphoneSelection() const override
    {
        return capture.microphoneDeviceUID;
    }
    // Delegates to selectMicrophone, so the same gating applies to both entry points.
    void setMicrophoneSelection(std::optional<std::string> uid) override
    {
        selectMicrophone(std::move(uid));
    }
    [[nodiscard]] bool canSelectMicrophone() const override
    {
        // Allowed only with microphone capture on, when idle or paused while engaged, and with
        // nothing preparing, starting, pausing or ending; for example, engaged and paused with the
        // microphone on gives true.
        return capture.microphone && (!isEngaged || isPaused) && !isPreparing && !isStartupPending
            && !isPausePending && !isEnding;
    }
    void selectMicrophone(std::optional<std::string> uid) override
    {
        // A disallowed or unchanged selection returns without emitting; otherwise a copy with the
        // new uid goes through set, which emits changed once.
        if (!canSelectMicrophone() || uid == capture.microphoneDeviceUID)
            return;
        CaptureConfiguration next = capture;
        next.microphoneDeviceUID = std::move(uid);
        set(capture, std::move(next));
    }

    // Emits levelsChanged only, not changed.
    void setLevels(double microphoneValue, double meetingValue)
    {
        microphone = microphoneValue;
        meeting = meetingValue;
        Q_EMIT levelsChanged();
    }
    // Emits partialChanged only, not changed.
    void setPartial(std::string text)
    {
        partialText = std::move(text);
        Q_EMIT partialChanged();
    }

private:
    // Compares with ==, so T needs equality; a whole CaptureConfiguration is compared at once.
    template <typename T> void set(T& field, T value)
    {
        if (field == value)
            return;
        field = std::move(value);
        Q_EMIT changed();
    }
};

// Every cue display the model records.
class CueDisplayRecorder final : public IdleDiagnosticsController {
public:
    std::vector<std::string> displayed;

    void reset() override { }
    void record(std::string_view, double) override { }
    // Keeps only the cue id, in display order and including repeats; the bool argument is ignored.
    void display(const Cue& cue, bool) override { displayed.push_back(cue.id); }
};

// An analysis controller whose enabled, blocked and status the test sets.
class LiveAnalysis final : public IdleAnalysisController {
public:
    bool isEnabled = false;
    bool isBlocked = false;
    std::string statusText;
    int retries = 0;
    UsagePolicy usage;
    std::string profile;

    [[nodiscard]] UsagePolicy policy() const override { return usage; }
    // Emits changed on every call, with no check for an unchanged value, unlike the live call's
    // set.
    void setPolicy(UsagePolicy value) override
    {
        usage = value;
        Q_EMIT changed();
    }
    void savePolicy() override { }
    [[nodiscard]] CoachingMode coachingMode() const override { return CoachingMode::single; }
    void setCoachingMode(CoachingMode) override { }
    [[nodiscard]] std::string consultantProfile() const override { return profile; }
    // Stores the text without emitting any signal.
    void setConsultantProfile(std::string text) override { profile = std::move(text); }
    void retry(Pass) override { ++retries; }
    [[nodiscard]] bool enabled() const override { return isEnabled; }
    [[nodiscard]] bool blocked() const override { return isBlocked; }
    [[nodiscard]] std::string status() const override { return statusText; }
};

class FakeLiveFactory final : public IdleControllerFactory {
public:
    // Each pointer stays null until the matching make call and is overwritten by each later one,
    // so only the most recently made object is reachable through it.
    ScriptedLiveCall* live = nullptr;
    CueDisplayRecorder* diagnostics = nullptr;
    LiveAnalysis* ai = nullptr;

    std::unique_ptr<AnalysisController> makeAnalysis() override
    {
        auto made = std::make_unique<LiveAnalysis>();
        ai = made.get();
        return made;
    }
    std::unique_ptr<LiveCallController> makeLiveCall() override
    {
        auto made = std::make_unique<ScriptedLiveCall>();
        live = made.get();
        return made;
    }
    std::unique_ptr<DiagnosticsController> makeDiagnostics() override
    {
        auto made = std::make_unique<CueDisplayRecorder>();
        diagnostics = made.get();
        return made;
    }
};

} // namespace norvail::test
