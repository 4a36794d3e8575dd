#include "app/shell/coach_panel.h"

#include "app/design/app_type.h"
#include "app/design/metrics.h"
#include "app/design/norvail_style.h"
#include "app/design/palette.h"
#include "app/design/text_label.h"
#include "app/model/app_model.h"

#include <QGuiApplication>
#include <QLabel>
#include <QLayout>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>
#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

namespace norvail {

// The frame a window manager draws around the panel, until it has drawn one: a title bar.
static constexpr int assumedTitleBar = 32;

namespace {

// Stands in for the compact coach view: the current cue and the way back to the workspace.
QWidget* placeholderContent(AppModel& model, CoachPanel& panel)
{
    auto* root = new QWidget;
    root->setObjectName(QStringLiteral("coach.placeholder"));
    auto* column = new QVBoxLayout(root);
    auto* cue = textLabel({}, AppType::heading(22), QPalette::WindowText, WordWrap::on, root);
    cue->setObjectName(QStringLiteral("coach.cue"));
    const auto showCue = [&model, cue] {
        const auto state = model.state();
        cue->setText(state && state->cue ? QString::fromStdString(state->cue->text)
                                         : QStringLiteral("No cue yet."));
    };
    showCue();
    QObject::connect(&model, &AppModel::stateChanged, cue, showCue);
    column->addWidget(cue);
    auto* open = new QPushButton(QStringLiteral("Open workspace"), root);
    open->setObjectName(QStringLiteral("coach.openWorkspace"));
    setButtonKind(*open, ButtonKind::secondary);
    QObject::connect(open, &QPushButton::clicked, &panel, &CoachPanel::openWorkspaceRequested);
    column->addWidget(open, 0, Qt::AlignLeft);
    column->addStretch();
    return root;
}

// Holds the content's foot under the scroll area, on the card colour the compact coach is drawn
// on, inset as the coach's own rows are.
class FootArea final : public QWidget {
public:
    explicit FootArea(QWidget* parent)
        : QWidget(parent)
    {
        setObjectName(QStringLiteral("coachPanel.foot"));
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(footInset, Spacing::panel, footInset, footInset);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter(this).fillRect(rect(), Palette::of(*this).card());
    }

private:
    static constexpr int footInset = 24;
};

xcb_atom_t atom(xcb_connection_t* connection, const char* name)
{
    const xcb_intern_atom_cookie_t cookie
        = xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name);
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookie, nullptr);
    if (reply == nullptr)
        return XCB_ATOM_NONE;
    const xcb_atom_t found = reply->atom;
    std::free(reply);
    return found;
}

} // namespace

CoachPanel::CoachPanel(AppModel& model, QWidget* parent)
    : QWidget(parent,
        Qt::Tool | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus | Qt::WindowTitleHint
            | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("coachPanel"));
    setWindowTitle(QStringLiteral("Norvail · Coach"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    // Closing hides the panel; it lives as long as its controller.
    setAttribute(Qt::WA_DeleteOnClose, false);
    setMinimumSize(leastWidth, leastHeight);
    resize(standardWidth, standardHeight);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("coachPanel.scroll"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_scroll->setFrameShape(QFrame::NoFrame);
    layout->setSpacing(0);
    layout->addWidget(m_scroll, 1);
    m_footArea = new FootArea(this);
    m_footArea->hide();
    layout->addWidget(m_footArea);
    setContent(placeholderContent(model, *this));
}

void CoachPanel::setContent(QWidget* content, QWidget* foot)
{
    delete std::exchange(m_foot, nullptr);
    delete m_scroll->takeWidget();
    m_scroll->setWidget(content);
    m_foot = foot;
    if (m_foot != nullptr) {
        m_footArea->layout()->addWidget(m_foot);
        m_foot->installEventFilter(this);
    }
    m_footArea->setVisible(m_foot != nullptr);
    if (content != nullptr) {
        // The scroll area would take the summed minimum heights of wrapped texts (each at its
        // narrowest) as the content's least height, and scroll, or stretch the content with
        // empty space, where the height the texts need at the panel's width fits. A content
        // whose height follows its width is held to that height alone.
        if (content->hasHeightForWidth())
            content->setSizePolicy(content->sizePolicy().horizontalPolicy(), QSizePolicy::Ignored);
        content->installEventFilter(this);
    }
    scheduleFit();
}

bool CoachPanel::eventFilter(QObject* watched, QEvent* event)
{
    // A layout that changed its needs posts this to the widget at its top: the content or the
    // foot, whatever changed inside them.
    if (event->type() == QEvent::LayoutRequest && (watched == content() || watched == m_foot))
        scheduleFit();
    return QWidget::eventFilter(watched, event);
}

void CoachPanel::scheduleFit()
{
    if (m_fitPending)
        return;
    m_fitPending = true;
    QTimer::singleShot(0, this, [this] {
        m_fitPending = false;
        fitToContent();
    });
}

void CoachPanel::fitToContent()
{
    QWidget* shown = content();
    if (shown == nullptr)
        return;
    const int panelWidth = width();
    if (QLayout* layout = shown->layout())
        layout->activate();
    int needed = shown->hasHeightForWidth() ? shown->heightForWidth(panelWidth)
                                            : shown->sizeHint().height();
    if (m_foot != nullptr) {
        m_footArea->layout()->activate();
        needed += m_footArea->hasHeightForWidth() ? m_footArea->heightForWidth(panelWidth)
                                                  : m_footArea->sizeHint().height();
    }
    QScreen* on = screen() != nullptr ? screen() : QGuiApplication::primaryScreen();
    const QRect free = on != nullptr ? on->availableGeometry() : QRect(0, 0, panelWidth, needed);
    // Before the window manager has framed the panel its frame is not known: a title bar's
    // height stands in for it.
    const int frame = frameGeometry().height() > height() ? frameGeometry().height() - height()
                                                          : assumedTitleBar;
    const int fitted = std::min(needed, free.height() - frame);
    // Only a content taller than the screen allows has a scroll bar. Left to decide while the
    // content grows, the scroll area shows one, and once shown it narrows the content, whose
    // texts then wrap to more lines than the panel was fitted to, so it stays.
    m_scroll->setVerticalScrollBarPolicy(
        needed > fitted ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    setMinimumHeight(std::min(leastHeight, fitted));
    resize(panelWidth, fitted);
    const int overflow = pos().y() + frame + fitted - (free.bottom() + 1);
    if (isVisible() && overflow > 0)
        move(pos().x(), std::max(free.top(), pos().y() - overflow));
}

QWidget* CoachPanel::content() const
{
    return m_scroll->widget();
}

void CoachPanel::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    markSticky();
}

// On X11, asks the window manager to show the panel on every workspace. Kept after the first
// mapping, since the window manager keeps the desktop of a withdrawn window's next mapping.
void CoachPanel::markSticky()
{
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (x11 == nullptr || x11->connection() == nullptr)
        return;
    xcb_connection_t* connection = x11->connection();
    const xcb_atom_t desktop = atom(connection, "_NET_WM_DESKTOP");
    if (desktop == XCB_ATOM_NONE)
        return;
    const std::uint32_t everyDesktop = 0xFFFFFFFF;
    const auto window = static_cast<xcb_window_t>(winId());
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, desktop, XCB_ATOM_CARDINAL, 32,
        1, &everyDesktop);
    // A mapped window changes desktop by a client message to the root window (EWMH).
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    if (screen != nullptr) {
        xcb_client_message_event_t message {};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = window;
        message.type = desktop;
        message.data.data32[0] = everyDesktop;
        message.data.data32[1] = 2; // sent by a pager-like source: honoured as asked
        xcb_send_event(connection, 0, screen->root,
            XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
            reinterpret_cast<const char*>(&message));
    }
    xcb_flush(connection);
}

CoachPanelController::CoachPanelController(AppModel& model, QObject* parent)
    : QObject(parent)
    , m_model(model)
{
}

CoachPanelController::~CoachPanelController()
{
    delete m_panel;
}

void CoachPanelController::show()
{
    if (m_panel) {
        m_panel->show();
        m_panel->raise();
        return;
    }
    m_panel = new CoachPanel(m_model);
    Q_EMIT panelCreated(m_panel);
    m_panel->fitToContent();
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame = m_panel->frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        m_panel->move(frame.topLeft());
    }
    m_panel->show();
    m_panel->raise();
}

bool CoachPanelController::visible() const
{
    return m_panel && m_panel->isVisible();
}

} // namespace norvail

#include "moc_coach_panel.cpp"
