#pragma once

#include <QPointer>
#include <QWidget>

class QScrollArea;

namespace norvail {

class AppModel;

// The floating coach: an always-on-top tool window that never takes the keyboard focus, so the
// meeting application keeps it while the consultant clicks the panel's buttons. On X11 it is
// also kept above other windows and shown on every workspace; a native Wayland session offers
// neither, so there it is an ordinary window. Closing only hides it.
class CoachPanel final : public QWidget {
    Q_OBJECT
public:
    static constexpr int width = 400;
    static constexpr int height = 570;
    static constexpr int minimumWidth = 360;
    static constexpr int minimumHeight = 480;

    explicit CoachPanel(AppModel& model, QWidget* parent = nullptr);

    // Replaces the panel's content (inside its scroll area); the panel takes ownership.
    void setContent(QWidget* content);
    // Takes the standard width and the height the content needs there, between the minimum
    // and the standard height; a taller content scrolls.
    void fitToContent();
    [[nodiscard]] QWidget* content() const;

Q_SIGNALS:
    // The placeholder's "Open workspace" was pressed.
    void openWorkspaceRequested();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void markSticky();

    QScrollArea* m_scroll = nullptr;
};

// Keeper of the one coach panel: made on the first `show`, sized to its content and centred on
// that first showing only, kept (hidden when closed) until the process ends.
class CoachPanelController final : public QObject {
    Q_OBJECT
public:
    explicit CoachPanelController(AppModel& model, QObject* parent = nullptr);
    ~CoachPanelController() override;

    // Shows the panel, creating it on the first call; later calls bring it to the front without
    // activating it, at its last place.
    void show();
    [[nodiscard]] CoachPanel* panel() const { return m_panel; }
    [[nodiscard]] bool visible() const;

Q_SIGNALS:
    void panelCreated(CoachPanel* panel);

private:
    AppModel& m_model;
    QPointer<CoachPanel> m_panel;
};

} // namespace norvail
