#include "app/shell/coach_panel.h"

#include "app/design/app_type.h"
#include "app/design/norvail_style.h"
#include "app/design/text_label.h"
#include "app/model/app_model.h"

#include <QGuiApplication>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace norvail {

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
    setMinimumSize(minimumWidth, minimumHeight);
    resize(width, height);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("coachPanel.scroll"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_scroll->setFrameShape(QFrame::NoFrame);
    layout->addWidget(m_scroll);
    setContent(placeholderContent(model, *this));
}

void CoachPanel::setContent(QWidget* content)
{
    delete m_scroll->takeWidget();
    m_scroll->setWidget(content);
}

void CoachPanel::fitToContent()
{
    QWidget* shown = content();
    int needed = height;
    if (shown != nullptr) {
        if (QLayout* layout = shown->layout())
            layout->activate();
        needed = shown->hasHeightForWidth() ? shown->heightForWidth(width)
                                            : shown->sizeHint().height();
    }
    resize(width, std::clamp(needed, minimumHeight, height));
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
