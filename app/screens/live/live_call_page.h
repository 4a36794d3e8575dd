#pragma once

#include "app/screens/live/live_call_controls.h"
#include "app/screens/live/live_devices.h"

#include <QWidget>
#include <string>
#include <vector>

class QLabel;
class QVBoxLayout;

namespace norvail {

class AppModel;
class ElidedText;

// The workspace page "Live call": the open opportunity's header, the call controls (the replay
// panel for the fictional demo), the full coach beside the opportunity's clarity, and what the
// draft record is learning. Built anew each time the page is shown.
class LiveCallPage final : public QWidget {
    Q_OBJECT
public:
    LiveCallPage(AppModel& model, LiveCallDevices devices,
        LiveCallControls::OpenCloudSettings openCloudSettings, QWidget* parent = nullptr);

    // The call block now shown: the replay panel or the live call controls.
    [[nodiscard]] QWidget* callBlock() const noexcept { return m_callBlock; }
    // Full refreshes so far.
    [[nodiscard]] int refreshes() const noexcept { return m_refreshes; }

private:
    QWidget* buildClarity();
    QWidget* buildLearning();
    void refresh();
    void refreshCallBlock();
    void refreshLearning();

    AppModel& m_model;
    LiveCallDevices m_devices;
    LiveCallControls::OpenCloudSettings m_openCloudSettings;
    QVBoxLayout* m_column = nullptr;
    ElidedText* m_company = nullptr;
    ElidedText* m_title = nullptr;
    QWidget* m_callBlock = nullptr;
    std::optional<bool> m_callBlockDemo;
    QLabel* m_clarity = nullptr;
    int m_clarityCount = -1;
    QVBoxLayout* m_claims = nullptr;
    QWidget* m_claimList = nullptr;
    QWidget* m_placeholder = nullptr;
    std::vector<std::pair<std::string, std::string>> m_shownClaims;
    int m_refreshes = 0;
};

} // namespace norvail
