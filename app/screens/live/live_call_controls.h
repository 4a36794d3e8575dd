#pragma once

#include "app/screens/live/live_devices.h"
#include "core/presentation/audio_source_rules.h"
#include "core/presentation/call_controls_rules.h"

#include <QPointer>
#include <QWidget>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace norvail {

class AppModel;
class ElidedText;
class LevelMeter;
class StatusPill;
class Surface;
class SymbolLabel;

// The card with which the consultant sets up, starts, pauses, resumes and ends a call: the
// audio sources, engine and options, local or cloud coaching and the participant notice before
// the call; the meters, call buttons, echo count and provisional text during it; the speaker
// warning and status lines always. It holds no call state: it reads and writes the live call
// controller. While shown it follows the output route and the microphone list.
class LiveCallControls final : public QWidget {
    Q_OBJECT
public:
    using OpenCloudSettings = std::function<void(callcontrols::CloudSetupNeed)>;

    LiveCallControls(AppModel& model, const LiveCallDevices& devices,
        OpenCloudSettings openCloudSettings, QWidget* parent = nullptr);
    ~LiveCallControls() override;

    // The applications offered as meeting sources, as last read.
    [[nodiscard]] const std::vector<audiosources::RunningApplication>& processes() const noexcept
    {
        return m_processes;
    }
    // Rebuilds the application list ("Refresh apps").
    void refreshProcesses();
    [[nodiscard]] bool microphoneMissing() const;
    // Full refreshes so far; meter and provisional-text ticks do not count.
    [[nodiscard]] int refreshes() const noexcept { return m_refreshes; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void build();
    QWidget* buildSetup();
    QWidget* buildCall();
    QWidget* buildMicrophoneRow();
    void lineUpPickers();
    void refresh();
    // Brings the focus back to the call's buttons after a refresh took it from this block.
    void keepFocus(bool heldFocus, bool engaged);
    void refreshMeters();
    void refreshPartial();
    void refreshPickers();
    void processChanged();
    void editConfiguration(const std::function<void(CaptureConfiguration&)>& edit);
    void start();
    void stopMonitors();

    AppModel& m_model;
    OpenCloudSettings m_openCloudSettings;
    std::unique_ptr<RouteMonitor> m_route;
    std::unique_ptr<MicrophoneMonitor> m_microphones;
    std::unique_ptr<RunningApplications> m_applications;
    std::vector<audiosources::RunningApplication> m_processes;
    std::optional<std::int32_t> m_lastProcessID;
    std::vector<audiosources::Entry<std::optional<std::int32_t>>> m_meetingEntries;
    std::vector<audiosources::Entry<std::optional<std::string>>> m_microphoneEntries;
    std::optional<callcontrols::CloudSetupNeed> m_cloudSetup;
    bool m_shown = false;
    int m_refreshes = 0;
    // Where the focus went when a change hid or disabled the control the consultant was on; it
    // comes back to the call's controls once they show, unless the consultant moved it.
    std::optional<QPointer<QWidget>> m_focusLeftTo;

    StatusPill* m_pill = nullptr;
    QWidget* m_setup = nullptr;
    QWidget* m_call = nullptr;
    QVBoxLayout* m_setupColumn = nullptr;
    QVBoxLayout* m_callColumn = nullptr;
    QWidget* m_microphoneRow = nullptr;
    QComboBox* m_microphonePicker = nullptr;
    QPushButton* m_refreshMicrophones = nullptr;
    QPushButton* m_refreshApps = nullptr;
    QLabel* m_microphoneMissing = nullptr;
    QCheckBox* m_meetingAudio = nullptr;
    QCheckBox* m_microphone = nullptr;
    QComboBox* m_meetingPicker = nullptr;
    QComboBox* m_engine = nullptr;
    // The titles before the microphone, meeting and engine pickers, and the space standing in
    // for a refresh button after the engine picker.
    std::array<QLabel*, 3> m_pickerTitles {};
    QWidget* m_engineTrailing = nullptr;
    QLabel* m_scope = nullptr;
    QCheckBox* m_fastSpeech = nullptr;
    QCheckBox* m_echoCancellation = nullptr;
    QCheckBox* m_labelSpeakers = nullptr;
    QCheckBox* m_cloud = nullptr;
    QWidget* m_cloudBlock = nullptr;
    QCheckBox* m_includeNotes = nullptr;
    QLabel* m_sendsLine = nullptr;
    QWidget* m_cloudSetupBlock = nullptr;
    QLabel* m_cloudSetupLine = nullptr;
    QPushButton* m_cloudSetupButton = nullptr;
    QCheckBox* m_notice = nullptr;
    QPushButton* m_start = nullptr;
    QLabel* m_startHint = nullptr;
    LevelMeter* m_microphoneMeter = nullptr;
    LevelMeter* m_meetingMeter = nullptr;
    QPushButton* m_resume = nullptr;
    QPushButton* m_pause = nullptr;
    QPushButton* m_end = nullptr;
    QPushButton* m_retry = nullptr;
    QLabel* m_echo = nullptr;
    ElidedText* m_partial = nullptr;
    SymbolLabel* m_speakerWarning = nullptr;
    QLabel* m_status = nullptr;
    QLabel* m_aiStatus = nullptr;
};

} // namespace norvail
