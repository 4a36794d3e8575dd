#pragma once

#include "app/design/workspace_page.h"
#include "app/screens/live/live_devices.h"

#include <QMainWindow>
#include <QPointer>
#include <optional>

class QLabel;
class QMessageBox;
class QScrollArea;
class QToolButton;
class QVBoxLayout;
class QWidget;
class QPushButton;

namespace norvail {

class AppModel;
class DisclosureButton;
class ElidedText;
class FileDialogs;
class RevealService;
class PageRow;
class SegmentedPicker;
class StatusPill;
class SystemScheme;

// What the window's pages open and reveal files through; each must outlive the window.
struct WorkspaceServices {
    FileDialogs& dialogs;
    RevealService& reveal;
};

// Which cloud-setup section the live call page asks the workspace to show.
enum class CloudSettingsSection { provider, spendingLimits };

// The workspace window: a sidebar of pages, the open opportunity and the appearance choice, and
// the page area with its top bar and the routed page. It starts the model's start-up when first
// shown, shows the model's error in the "Please review" alert, and holds the two sheets.
class WorkspaceWindow final : public QMainWindow {
    Q_OBJECT
public:
    // The services and devices are given before the first page is built, so every page offers
    // its file actions and the Live call page reads the sound system from the start.
    WorkspaceWindow(AppModel& model, SystemScheme& systemScheme, WorkspaceServices services,
        LiveCallDevices devices, QWidget* parent = nullptr);
    ~WorkspaceWindow() override;

    // The routed page widget (released and made anew whenever the page changes).
    [[nodiscard]] QWidget* currentPage() const noexcept { return m_page; }
    [[nodiscard]] QScrollArea* pageScroll() const noexcept { return m_scroll; }
    [[nodiscard]] std::optional<CloudSettingsSection> cloudSettingsTarget() const noexcept
    {
        return m_cloudSettingsTarget;
    }
    // The live call page's request for a settings section.
    void openCloudSettings(CloudSettingsSection section);

Q_SIGNALS:
    // "Float coach" was pressed.
    void floatCoachRequested();

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* buildSidebar();
    QWidget* buildPageArea();
    void route();
    void pageChanged();
    void refreshOpportunity();
    void refreshBadge();
    void refreshAlert();
    void applyAppearance();
    void setAdvancedExpanded(bool expanded);
    void scrollToIdentity(const QString& identity);
    void showNewOpportunitySheet();
    void refreshExportSheet();

    AppModel& m_model;
    SystemScheme& m_systemScheme;
    std::vector<PageRow*> m_rows;
    DisclosureButton* m_advancedToggle = nullptr;
    QWidget* m_advancedGroup = nullptr;
    bool m_advancedExpanded = false;
    ElidedText* m_company = nullptr;
    ElidedText* m_title = nullptr;
    QToolButton* m_switch = nullptr;
    QPushButton* m_openDemo = nullptr;
    SegmentedPicker* m_appearancePicker = nullptr;
    QLabel* m_pageTitle = nullptr;
    StatusPill* m_pill = nullptr;
    QScrollArea* m_scroll = nullptr;
    QVBoxLayout* m_column = nullptr;
    QWidget* m_page = nullptr;
    std::optional<WorkspacePage> m_routedPage;
    std::optional<CloudSettingsSection> m_cloudSettingsTarget;
    QPointer<QMessageBox> m_alert;
    QPointer<QWidget> m_newOpportunitySheet;
    QPointer<QWidget> m_exportSheet;
    bool m_started = false;
    WorkspaceServices m_services;
    LiveCallDevices m_liveCallDevices;
};

} // namespace norvail
