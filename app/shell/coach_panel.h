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
    static constexpr int standardWidth = 400;
    static constexpr int standardHeight = 570;
    static constexpr int leastWidth = 360;
    static constexpr int leastHeight = 480;

    explicit CoachPanel(AppModel& model, QWidget* parent = nullptr);

    // Replaces the panel's content (inside its scroll area) and its foot (below it, always in
    // view; none when null); the panel takes ownership of both.
    void setContent(QWidget* content, QWidget* foot = nullptr);
    // Takes the height the content and the foot need at the panel's width, at most the height of
    // the screen's free area, and moves up as far as the grown panel would pass the screen's
    // foot; only a content taller than that scrolls. A content shorter than the minimum height
    // lowers the minimum to its own height, so no empty space is left under it. Runs by itself
    // whenever the content's layout changes (a longer cue, "Why this?" opened).
    void fitToContent();
    [[nodiscard]] QWidget* content() const;
    [[nodiscard]] QWidget* foot() const { return m_foot; }

Q_SIGNALS:
    // The placeholder's "Open workspace" was pressed.
    void openWorkspaceRequested();

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void markSticky();
    void scheduleFit();

    QScrollArea* m_scroll = nullptr;
    QWidget* m_footArea = nullptr;
    QWidget* m_foot = nullptr;
    bool m_fitPending = false;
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
