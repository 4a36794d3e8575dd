/*
 * Builds the main workspace window: a fixed-width scrolling sidebar of page rows, opportunity
 * details and footer controls, beside a top bar and a scroll area that holds the current page.
 * AppModel holds the state. Clicks call its setters, and its change signals drive `route`,
 * `refreshOpportunity`, `refreshBadge`, `refreshAlert`, `applyAppearance` and
 * `refreshExportSheet`. The constructor also calls each of these once, so the window starts in
 * step with the model. `route` builds a fresh page widget whenever the model's page differs from
 * the one shown. `openCloudSettings` and `pageChanged` share `m_cloudSettingsTarget` to scroll a
 * requested section into view once the page is laid out, and loading starts on the first show.
 */
#include "app/screens/workspace/workspace_window.h"

#include "app/controllers/async/async.h"
#include "app/design/app_type.h"
#include "app/design/appearance.h"
#include "app/design/disclosure.h"
#include "app/design/elided_text.h"
#include "app/design/eyebrow.h"
#include "app/design/focus_order.h"
#include "app/design/hairline.h"
#include "app/design/metrics.h"
#include "app/design/norvail_style.h"
#include "app/design/page_canvas.h"
#include "app/design/palette.h"
#include "app/design/plain_text.h"
#include "app/design/scheme_follower.h"
#include "app/design/segmented_picker.h"
#include "app/design/status_pill.h"
#include "app/design/symbol.h"
#include "app/design/system_scheme.h"
#include "app/design/text_label.h"
#include "app/design/tinted_label.h"
#include "app/model/app_model.h"
#include "app/screens/after_call/after_call_view.h"
#include "app/screens/after_call/export_review_view.h"
#include "app/screens/live/live_call_page.h"
#include "app/screens/new_opportunity/new_opportunity_view.h"
#include "app/screens/prepare/preparation_view.h"
#include "app/screens/record/opportunity_detail_view.h"
#include "app/screens/settings/settings_page.h"
#include "app/screens/stage/stage_decision_view.h"
#include "app/screens/transcript/evidence_view.h"
#include "app/screens/workspace/page_row.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

namespace norvail {

namespace {

// The sidebar widget and its scroll area share this width, and the scroll area widens by the
// scroll bar's width when it scrolls.
constexpr int sidebarWidth = 220;

// How wide an entry of the "Switch opportunity" menu may grow before its name is cut.
constexpr int switchMenuTextWidth = 420;
// The "Advanced" label stands in from both sides of the sidebar as far as the page rows' symbols.
constexpr int advancedInset = 12;

// The page's scroll area. Tabbing to a control scrolls it into view; a focused button that is
// hidden or disabled (a Cancel or Stop whose task ended) hands its focus on without moving the
// page away from what the reader is looking at. Tab follows the page as it is shown, also
// through rows built after the page.
class PageScrollArea final : public QScrollArea {
public:
    using QScrollArea::QScrollArea;

protected:
    // When the focused widget is hidden or disabled, QWidget's version is used because
    // QScrollArea's version scrolls the newly focused widget into view, which would jump the page.
    // Otherwise the tab order is rebuilt from the page's layout first, so rows added later are
    // reached where they stand.
    bool focusNextPrevChild(bool next) override
    {
        const QWidget* leaving = QApplication::focusWidget();
        if (leaving != nullptr && (!leaving->isVisible() || !leaving->isEnabled()))
            return QWidget::focusNextPrevChild(next);
        if (widget() != nullptr)
            orderFocusLikeLayout(*widget());
        return QScrollArea::focusNextPrevChild(next);
    }
};

} // namespace

WorkspaceWindow::WorkspaceWindow(AppModel& model, SystemScheme& systemScheme,
    WorkspaceServices services, LiveCallDevices devices, QWidget* parent)
    : QMainWindow(parent)
    , m_model(model)
    , m_systemScheme(systemScheme)
    , m_services(services)
    , m_liveCallDevices(std::move(devices))
{
    // Closing deletes the window, and with it the sidebar, the pages and the sheets parented to
    // it.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Norvail"));
    setMinimumSize(980, 700);
    resize(1220, 850);

    // Read before `buildSidebar`, so the group is built in its saved state.
    m_advancedExpanded = model.settings().values().advancedSidebarExpanded;

    auto* root = new QWidget(this);
    root->setFont(AppType::body());
    auto* row = new QHBoxLayout(root);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(Spacing::none);
    // The sidebar scrolls on its own when the window is too short for all of it (the Advanced
    // group open at the smallest height), rather than squeezing its rows over one another.
    auto* sidebarScroll = new QScrollArea(root);
    sidebarScroll->setObjectName(QStringLiteral("sidebarScroll"));
    sidebarScroll->setFrameShape(QFrame::NoFrame);
    sidebarScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    sidebarScroll->setWidgetResizable(true);
    sidebarScroll->setFixedWidth(sidebarWidth);
    sidebarScroll->viewport()->setBackgroundRole(QPalette::Window);
    sidebarScroll->setWidget(buildSidebar());
    // The scroll bar comes beside the sidebar, which keeps its width.
    connect(sidebarScroll->verticalScrollBar(), &QScrollBar::rangeChanged, sidebarScroll,
        [sidebarScroll](int, int maximum) {
            // Example: when the range maximum rises above 0, the width becomes 220 plus the bar's
            // hinted width; a maximum of 0 brings it back to 220.
            const int bar
                = maximum > 0 ? sidebarScroll->verticalScrollBar()->sizeHint().width() : 0;
            sidebarScroll->setFixedWidth(sidebarWidth + bar);
        });
    row->addWidget(sidebarScroll);
    row->addWidget(new Hairline(Qt::Vertical, root));
    row->addWidget(buildPageArea(), 1);
    setCentralWidget(root);

    connect(&model, &AppModel::pageChanged, this, &WorkspaceWindow::pageChanged);
    // A state change touches both the sidebar's opportunity details and the After the call badge
    // count.
    connect(&model, &AppModel::stateChanged, this, [this] {
        refreshOpportunity();
        refreshBadge();
    });
    connect(&model, &AppModel::opportunitiesChanged, this, &WorkspaceWindow::refreshOpportunity);
    connect(&model, &AppModel::errorChanged, this, &WorkspaceWindow::refreshAlert);
    connect(&model, &AppModel::appearanceChanged, this, &WorkspaceWindow::applyAppearance);
    connect(&model, &AppModel::exportDraftChanged, this, &WorkspaceWindow::refreshExportSheet);
    connect(&systemScheme, &SystemScheme::changed, this, &WorkspaceWindow::applyAppearance);

    // The initial sync runs once here, so the window shows the model's current state before any
    // signal arrives.
    applyAppearance();
    refreshOpportunity();
    refreshBadge();
    route();
    // Opening straight onto an advanced page forces the group open, which also saves the expanded
    // setting.
    if (isAdvanced(model.page()))
        setAdvancedExpanded(true);
    refreshAlert();
    refreshExportSheet();
}

WorkspaceWindow::~WorkspaceWindow() = default;

QWidget* WorkspaceWindow::buildSidebar()
{
    auto* sidebar = new QWidget;
    sidebar->setObjectName(QStringLiteral("sidebar"));
    sidebar->setFixedWidth(sidebarWidth);
    auto* column = new QVBoxLayout(sidebar);
    column->setContentsMargins(22, 22, 22, 22);
    column->setSpacing(Spacing::sidebar);

    auto* header = new QVBoxLayout;
    header->setSpacing(Spacing::textLines);
    header->setContentsMargins(0, 12, 0, 0);
    header->addWidget(textLabel(QStringLiteral("Norvail"), AppType::heading(33),
        QPalette::WindowText, WordWrap::off, sidebar));
    header->addWidget(textLabel(QStringLiteral("A little clarity. A better conversation."),
        TextRole::caption(), secondaryStyleRole, WordWrap::on, sidebar));
    column->addLayout(header);

    auto* pages = new QVBoxLayout;
    pages->setSpacing(Spacing::snug);
    // Every row goes into `m_rows`, which `route` and `refreshBadge` scan, and main and advanced
    // rows share that one list.
    for (WorkspacePage page : mainPages()) {
        auto* rowButton = new PageRow(page, sidebar);
        connect(rowButton, &PageRow::clicked, this, [this, page] {
            m_model.setPage(page);
            route(); // a press on the current page keeps it checked
        });
        m_rows.push_back(rowButton);
        pages->addWidget(rowButton);
    }
    pages->addSpacing(Spacing::related);
    const QFont advancedFont = TextRole::footnote();
    m_advancedToggle = new DisclosureButton(
        QStringLiteral("Advanced"), chevronSizeFor(advancedFont), Tint::secondary, sidebar);
    m_advancedToggle->setObjectName(QStringLiteral("advancedToggle"));
    m_advancedToggle->row().setContentsMargins(advancedInset, 0, advancedInset, 0);
    // The label ignores the mouse, so a press on it reaches the toggle underneath.
    auto* advancedTitle = new TintedLabel(
        QStringLiteral("Advanced"), advancedFont, Tint::secondary, m_advancedToggle);
    advancedTitle->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_advancedToggle->row().addWidget(advancedTitle);
    m_advancedToggle->row().addStretch();
    connect(m_advancedToggle, &QPushButton::clicked, this,
        [this] { setAdvancedExpanded(!m_advancedExpanded); });
    pages->addWidget(m_advancedToggle);
    m_advancedGroup = new QWidget(sidebar);
    m_advancedGroup->setObjectName(QStringLiteral("advancedGroup"));
    auto* advanced = new QVBoxLayout(m_advancedGroup);
    advanced->setContentsMargins(0, 5, 0, 0);
    advanced->setSpacing(Spacing::snug);
    for (WorkspacePage page : advancedPages()) {
        auto* rowButton = new PageRow(page, m_advancedGroup);
        connect(rowButton, &PageRow::clicked, this, [this, page] {
            m_model.setPage(page);
            route();
        });
        m_rows.push_back(rowButton);
        advanced->addWidget(rowButton);
    }
    // The group and the chevron start in the saved state without writing it back to settings.
    m_advancedGroup->setVisible(m_advancedExpanded);
    m_advancedToggle->setExpanded(m_advancedExpanded);
    pages->addWidget(m_advancedGroup);
    column->addLayout(pages);

    auto* opportunity = new QVBoxLayout;
    opportunity->setContentsMargins(0, 5, 0, 0);
    opportunity->setSpacing(Spacing::stack);
    opportunity->addWidget(new Eyebrow(QStringLiteral("Opportunity"), sidebar));
    // Long names are cut with "…" in the narrow sidebar; the tooltip holds the whole name.
    m_company = new ElidedText({}, 1, sidebar);
    m_company->setFont(TextRole::control(QFont::DemiBold));
    m_company->setObjectName(QStringLiteral("opportunity.company"));
    opportunity->addWidget(m_company);
    m_title = new ElidedText({}, 3, sidebar);
    m_title->setFont(TextRole::footnote());
    m_title->setForegroundRole(secondaryStyleRole);
    m_title->setObjectName(QStringLiteral("opportunity.title"));
    opportunity->addWidget(m_title);
    auto* create = new QPushButton(QStringLiteral("New opportunity"), sidebar);
    create->setObjectName(QStringLiteral("newOpportunity"));
    setButtonKind(*create, ButtonKind::plain);
    create->setFont(TextRole::footnote());
    tint(*create, Tint::blue);
    followScheme(*create, [create](const Palette& colors) {
        // The plus icon is drawn from the palette passed to the callback, so it takes the current
        // scheme's blue.
        create->setIcon(SymbolIcon::icon(Symbol::plus, 12, colors.blue()));
    });
    connect(create, &QPushButton::clicked, this, &WorkspaceWindow::showNewOpportunitySheet);
    opportunity->addWidget(create, 0, Qt::AlignLeft);
    m_switch = new QToolButton(sidebar);
    m_switch->setObjectName(QStringLiteral("switchOpportunity"));
    m_switch->setText(QStringLiteral("Switch opportunity"));
    setButtonKind(*m_switch, ButtonKind::plain);
    m_switch->setFont(TextRole::footnote());
    // The menu opens on any press; `refreshOpportunity` fills its entries.
    m_switch->setPopupMode(QToolButton::InstantPopup);
    m_switch->setMenu(new QMenu(m_switch));
    opportunity->addWidget(m_switch, 0, Qt::AlignLeft);
    column->addLayout(opportunity);

    column->addStretch(1);

    auto* footer = new QVBoxLayout;
    footer->setSpacing(Spacing::cardRows);
    m_openDemo = new QPushButton(QStringLiteral("Open fictional demo"), sidebar);
    m_openDemo->setObjectName(QStringLiteral("openDemo"));
    setButtonKind(*m_openDemo, ButtonKind::plain);
    tint(*m_openDemo, Tint::blue);
    // `refreshOpportunity` hides this button while the demo is open.
    connect(m_openDemo, &QPushButton::clicked, this, [this] { launch(m_model.switchToDemo()); });
    footer->addWidget(m_openDemo, 0, Qt::AlignLeft);
    m_appearancePicker = new SegmentedPicker(sidebar);
    m_appearancePicker->setObjectName(QStringLiteral("appearancePicker"));
    m_appearancePicker->setAccessibleName(QStringLiteral("Appearance"));
    for (Appearance appearance : allAppearances())
        m_appearancePicker->addSegment(qtext(title(appearance)), static_cast<int>(appearance));
    // Picker ids are Appearance values cast to int, so a change is cast back, and
    // `applyAppearance` moves the picker when the model changes.
    m_appearancePicker->setCurrent(static_cast<int>(m_model.appearance()));
    connect(m_appearancePicker, &SegmentedPicker::currentChanged, this,
        [this](int id) { m_model.setAppearance(static_cast<Appearance>(id)); });
    footer->addWidget(m_appearancePicker);
    column->addLayout(footer);
    return sidebar;
}

QWidget* WorkspaceWindow::buildPageArea()
{
    auto* area = new QWidget;
    auto* column = new QVBoxLayout(area);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(Spacing::none);

    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(32, 18, 32, 18);
    bar->setSpacing(Spacing::stack);
    m_pageTitle = textLabel({}, TextRole::control(), secondaryStyleRole, WordWrap::off, area);
    m_pageTitle->setObjectName(QStringLiteral("topBar.title"));
    bar->addWidget(m_pageTitle);
    bar->addStretch(1);
    // `refreshOpportunity` sets the pill's text and tint.
    m_pill = new StatusPill({}, std::nullopt, area);
    m_pill->setObjectName(QStringLiteral("workspacePill"));
    bar->addWidget(m_pill);
    auto* floatCoach = new QPushButton(QStringLiteral("Float coach"), area);
    floatCoach->setObjectName(QStringLiteral("floatCoach"));
    setButtonKind(*floatCoach, ButtonKind::secondary);
    connect(floatCoach, &QPushButton::clicked, this, &WorkspaceWindow::floatCoachRequested);
    bar->addWidget(floatCoach);
    column->addLayout(bar);
    column->addWidget(new Hairline(Qt::Horizontal, area));

    m_scroll = new PageScrollArea(area);
    m_scroll->setObjectName(QStringLiteral("pageScroll"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    // `m_column` is the layout that `route` puts each page into.
    m_column = makePageCanvas(*m_scroll);
    column->addWidget(m_scroll, 1);
    return area;
}

void WorkspaceWindow::route()
{
    const WorkspacePage page = m_model.page();
    // The checks and the title are set even when the page is unchanged, which restores a check
    // that a press toggled off.
    for (PageRow* rowButton : m_rows)
        rowButton->setChecked(rowButton->page() == page);
    m_pageTitle->setText(qtext(title(page)));
    if (m_routedPage == page)
        return;
    // A page left is released, so it starts afresh when it comes back. It goes once control is
    // back in the event loop: the change may come from a signal of one of its own widgets.
    // A page that changes under the consultant's keyboard (a restore opens Live call) hands the
    // focus to the new page rather than to the start of the sidebar.
    const bool pageHadFocus = m_page != nullptr && holdsFocus(*m_page);
    // The old page leaves the layout and is hidden at once, so it takes no space and does not
    // paint before the deferred delete runs.
    if (m_page != nullptr) {
        m_column->removeWidget(m_page);
        m_page->hide();
        m_page->deleteLater();
    }
    switch (page) {
    case WorkspacePage::live:
        // The Live call page gets a callback that turns its cloud setup need into a settings
        // section: provider stays provider, and anything else means spending limits.
        m_page = new LiveCallPage(
            m_model, m_liveCallDevices, [this](callcontrols::CloudSetupNeed need) {
                openCloudSettings(need == callcontrols::CloudSetupNeed::provider
                        ? CloudSettingsSection::provider
                        : CloudSettingsSection::spendingLimits);
            });
        break;
    case WorkspacePage::prepare:
        m_page = new PreparationView(m_model, &m_services.dialogs);
        break;
    case WorkspacePage::transcript:
        m_page = new EvidenceView(m_model);
        break;
    case WorkspacePage::record:
        m_page = new OpportunityDetailView(m_model);
        break;
    case WorkspacePage::stage:
        m_page = makeStageDecisionView(m_model);
        break;
    case WorkspacePage::settings:
        m_page = new SettingsPage(m_model, { &m_services.dialogs, &m_services.reveal });
        break;
    case WorkspacePage::afterCall:
        m_page = new AfterCallView(m_model);
        break;
    }
    // The page is parented to the canvas that owns `m_column`, so it is deleted with the canvas.
    m_page->setParent(m_column->parentWidget());
    m_column->addWidget(m_page);
    m_routedPage = page;
    // A new page opens at its top, not at the offset the page before was scrolled to.
    m_scroll->verticalScrollBar()->setValue(0);
    if (pageHadFocus) {
        // Once the layout has shown the page.
        QTimer::singleShot(0, m_page, [this, shown = QPointer<QWidget>(m_page)] {
            // The guard skips the focus move if this page was deleted or replaced by a later route
            // before the timer fired.
            if (shown == nullptr || shown != m_page)
                return;
            orderFocusLikeLayout(*shown);
            focusFirstReachable(focusablesInLayoutOrder(*shown), Qt::OtherFocusReason);
        });
    }
}

void WorkspaceWindow::pageChanged()
{
    route();
    const WorkspacePage page = m_model.page();
    // A page in the Advanced group opens the group, so its checked row can be seen.
    if (isAdvanced(page))
        setAdvancedExpanded(true);
    if (!m_cloudSettingsTarget)
        return;
    // On Settings the view scrolls to the requested section and the request is kept. Any other
    // page ends the request, and Live call first scrolls to its heading.
    if (page == WorkspacePage::settings) {
        scrollToIdentity(m_cloudSettingsTarget == CloudSettingsSection::provider
                ? QStringLiteral("provider")
                : QStringLiteral("spendingLimits"));
        return;
    }
    if (page == WorkspacePage::live)
        scrollToIdentity(QStringLiteral("live"));
    m_cloudSettingsTarget.reset();
}

void WorkspaceWindow::openCloudSettings(CloudSettingsSection section)
{
    // The target is stored before the page is set, so that `pageChanged` finds it.
    m_cloudSettingsTarget = section;
    m_model.setPage(WorkspacePage::settings);
}

void WorkspaceWindow::scrollToIdentity(const QString& identity)
{
    // After the new page has been laid out.
    QTimer::singleShot(0, this, [this, identity] {
        if (m_page == nullptr)
            return;
        // The page itself may carry the identity, as the Live call page does.
        QList<QWidget*> candidates = m_page->findChildren<QWidget*>();
        candidates.prepend(m_page);
        // The first candidate, the page first, whose identity matches is scrolled to; with no
        // match nothing scrolls.
        for (QWidget* child : candidates) {
            if (child->property("scrollIdentity").toString() != identity)
                continue;
            // The canvas takes the new page's height only once its layout has run.
            QWidget* canvas = m_scroll->widget();
            // The canvas is resized by hand to the height its layout reports, and never below the
            // viewport, so the bar's range covers the target before the value is set. Example: a
            // 600-high viewport with 2000 of content gives a 2000-high canvas.
            canvas->layout()->activate();
            const int width = m_scroll->viewport()->width();
            const int height = canvas->hasHeightForWidth() ? canvas->heightForWidth(width)
                                                           : canvas->sizeHint().height();
            canvas->resize(width, std::max(m_scroll->viewport()->height(), height));
            const QPoint at = child->mapTo(canvas, QPoint(0, 0));
            // The target's top in canvas coordinates becomes the scroll value, and the bar clamps
            // a value past its maximum.
            m_scroll->verticalScrollBar()->setValue(at.y());
            return;
        }
    });
}

void WorkspaceWindow::setAdvancedExpanded(bool expanded)
{
    // Only a real change is written to settings. Visibility and the chevron are set every time, so
    // a call with the current value still brings them in line.
    if (expanded != m_advancedExpanded) {
        m_advancedExpanded = expanded;
        m_model.settings().setAdvancedSidebarExpanded(expanded);
    }
    m_advancedGroup->setVisible(expanded);
    m_advancedToggle->setExpanded(expanded);
}

void WorkspaceWindow::refreshOpportunity()
{
    const auto state = m_model.state();
    const QString company = QString::fromStdString(state->company);
    const QString title = QString::fromStdString(state->title);
    m_company->setText(company);
    // The tooltips hold the whole text that the labels may cut.
    setPlainToolTip(*m_company, company);
    m_title->setText(title);
    setPlainToolTip(*m_title, title);
    QMenu* menu = m_switch->menu();
    // The menu is rebuilt from scratch on each call, and `clear` removes the previous actions.
    menu->clear();
    menu->setToolTipsVisible(true);
    const QFontMetrics metrics(menu->font());
    for (const OpportunitySummary& summary : m_model.opportunities()) {
        const QString name = isolated(qtext(summary.company)) + QStringLiteral(" · ")
            + isolated(qtext(summary.title));
        // The visible entry is cut at `switchMenuTextWidth` pixels in the menu's font, while the
        // tooltip keeps the whole name.
        QAction* item = menu->addAction(
            menuEntryText(metrics.elidedText(name, Qt::ElideRight, switchMenuTextWidth)));
        item->setToolTip(plainToolTip(name));
        // `summary` is captured by value, so the action still selects that opportunity after the
        // list changes.
        connect(item, &QAction::triggered, this,
            [this, summary] { launch(m_model.selectOpportunity(summary)); });
    }
    // The switch button is hidden when there are no opportunities to switch to.
    m_switch->setVisible(!m_model.opportunities().empty());
    m_openDemo->setVisible(!state->isDemo);
    m_pill->setText(
        state->isDemo ? QStringLiteral("Fictional demo") : QStringLiteral("Local workspace"));
    m_pill->setTint(state->isDemo ? Tint::orange : Tint::green);
}

void WorkspaceWindow::refreshBadge()
{
    for (PageRow* rowButton : m_rows) {
        // Only the After the call row carries a badge, set to the current proposal count; a count
        // of 0 hides it.
        if (rowButton->page() == WorkspacePage::afterCall)
            rowButton->setBadge(static_cast<int>(m_model.derived().currentProposalCount()));
    }
}

void WorkspaceWindow::refreshAlert()
{
    const std::optional<std::string>& error = m_model.error();
    // When there is no error, any open alert is closed; its delete-on-close attribute then removes
    // it.
    if (!error) {
        if (m_alert)
            m_alert->close();
        return;
    }
    // An alert already open only has its text replaced, so a second dialog never stacks on it.
    if (m_alert) {
        m_alert->setText(QString::fromStdString(*error));
        return;
    }
    auto* alert = new QMessageBox(this);
    alert->setObjectName(QStringLiteral("alert.pleaseReview"));
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setWindowModality(Qt::WindowModal);
    alert->setWindowTitle(QStringLiteral("Please review"));
    alert->setTextFormat(Qt::PlainText);
    alert->setText(QString::fromStdString(*error));
    alert->setStandardButtons(QMessageBox::Ok);
    // Dismissing the alert clears the model's error, so the same message is not raised again.
    connect(alert, &QMessageBox::finished, this, [this] { m_model.setError(std::nullopt); });
    m_alert = alert;
    alert->open();
}

void WorkspaceWindow::applyAppearance()
{
    // An appearance with no scheme of its own falls back to the system's, which is why
    // `SystemScheme::changed` also leads here.
    applyScheme(scheme(m_model.appearance()).value_or(m_systemScheme.scheme()));
    m_appearancePicker->setCurrent(static_cast<int>(m_model.appearance()));
    // The opportunity section is refreshed too, so its widgets are set again under the new scheme.
    refreshOpportunity();
}

void WorkspaceWindow::showNewOpportunitySheet()
{
    // Only one new-opportunity sheet is open at a time; a second request while it is showing does
    // nothing.
    if (m_newOpportunitySheet)
        return;
    auto* sheet = new NewOpportunityView(m_model, this);
    m_newOpportunitySheet = sheet;
    sheet->open();
}

void WorkspaceWindow::refreshExportSheet()
{
    const std::optional<ExportDraft>& draft = m_model.exportDraft();
    if (!draft) {
        if (m_exportSheet)
            m_exportSheet->close();
        return;
    }
    // A sheet already showing a draft with the same id is left open, and a different draft
    // replaces it.
    if (m_exportSheet
        && m_exportSheet->property("draftID").toString() == QString::fromStdString(draft->id))
        return;
    if (m_exportSheet) {
        // Disconnecting first stops the old sheet's finished signal from clearing the model's new
        // draft when it closes.
        m_exportSheet->disconnect(this);
        m_exportSheet->close();
    }
    auto* sheet = new ExportReviewView(m_model, m_services.dialogs, *draft, this);
    // Closing the sheet in any way clears the model's draft.
    connect(sheet, &QDialog::finished, this, [this] { m_model.setExportDraft(std::nullopt); });
    m_exportSheet = sheet;
    sheet->open();
}

void WorkspaceWindow::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // Only the first show starts loading; later shows, after the window was hidden, do nothing.
    if (m_started)
        return;
    m_started = true;
    launch(m_model.load());
}

} // namespace norvail

#include "moc_workspace_window.cpp"
