/*
 * Tests the workspace window against a live AppModel held by AppModelFixture, with fake scheme,
 * file dialogs, reveal and devices in place of the system. Each test builds its own Shown, changes
 * the model (page, appearance, opportunities, errors, replay steps) or sends mouse, wheel and key
 * input, lets the fixture settle, and then checks widgets found by object name. The window follows
 * the model rather than holding the page itself, so most checks read both the model and the
 * widgets. Helpers in the anonymous namespaces read a file whole, turn a wheel up the parent
 * chain, collect the pickers of a page, build names of an exact length and list the widgets that
 * stick out of the window.
 */
#include "app/design/app_type.h"
#include "app/design/elided_text.h"
#include "app/design/eyebrow.h"
#include "app/design/palette.h"
#include "app/design/picker.h"
#include "app/design/plain_text.h"
#include "app/design/segmented_picker.h"
#include "app/design/status_pill.h"
#include "app/model/app_model.h"
#include "app/screens/workspace/page_row.h"
#include "app/screens/workspace/workspace_window.h"
#include "app/shell/shell_commands.h"
#include "core/storage/demo_replay.h"
#include "platform/settings/settings_keys.h"
#include "platform/settings/settings_store.h"
#include "tests/app/screens/live/fake_live_devices.h"
#include "tests/support/qt/app_model_fixture.h"
#include "tests/support/qt/fake_file_dialogs.h"
#include "tests/support/qt/fake_reveal.h"
#include "tests/support/qt/fake_system_scheme.h"
#include "tests/support/qt/qt_test_registry.h"
#include "tests/support/temporary_folder.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDir>
#include <QKeySequence>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QTest>
#include <QTextLayout>
#include <QToolButton>
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>

namespace norvail {

using test::AppModelFixture;

namespace {

// A window over a loaded model, shown offscreen.
struct Shown {
    // Must stay declared before `dialogs`: members are built in declaration order, and `dialogs`
    // binds to a reference taken from this fixture.
    AppModelFixture fixture;
    test::FakeSystemScheme scheme;
    test::FakeFileDialogs& dialogs = fixture.fileDialogs();
    test::FakeReveal reveal;
    test::FakeDevices devices;
    // A QPointer, so it turns null if the window is deleted by other means; the destructor's
    // delete is then a no-op.
    QPointer<WorkspaceWindow> window;

    // Menus are installed before show, and the fixture settles last, so a test starts with the
    // model's first page already drawn.
    Shown()
    {
        window = makeWindow();
        installMenus(*window, fixture.model());
        window->show();
        fixture.settle();
    }
    // The destructor body runs before any member is destroyed, so the window goes before the
    // fixture and model it was built over.
    ~Shown() { delete window; }
    // Returns an owning raw pointer; tests that delete `window` and reopen it assign the result
    // back, as after a restart or a reopen from the tray.
    WorkspaceWindow* makeWindow()
    {
        return new WorkspaceWindow(fixture.model(), scheme, { dialogs, reveal }, devices.devices());
    }

    // Returns null when no child has that name; the tests dereference the result directly, so a
    // renamed widget fails the test by crashing.
    template <typename T> T* find(const QString& name) const { return window->findChild<T*>(name); }
    // Rows are named "page." followed by the page's raw value, the same text the test row names
    // below use.
    PageRow* row(WorkspacePage page) const
    {
        return find<PageRow>(
            QStringLiteral("page.%1").arg(QString::fromUtf8(rawValue(page).data())));
    }
};

} // namespace

// Each slot runs on its own Shown, so no state carries from one test function to the next except
// what the settings file holds within one Shown.
class WorkspaceWindowTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Runs once before any test function, so every window below is laid out after
    // AppType::registerFonts has run.
    void initTestCase() { AppType::registerFonts(); }
    void rowsHighlightAndPageMoveTogether();
    void theAfterCallBadgeCountsCurrentProposalsOnly();
    void theAdvancedGroupOpensForAnAdvancedPageAndStaysOpen();
    void switchMenuPillAndDemoButtonFollowTheOpenOpportunity();
    void theAlertShowsEveryErrorAndOKClearsIt();
    void theSettingsHandOffScrollsToTheSectionAndBack();
    void aNewPageOpensAtItsTop();
    void aVanishingFocusedButtonLeavesThePageWhereItIs();
    void theColumnFillsItsWidthAndThePageKeepsItsHeight();
    void askNowBeginsOutsideAnActiveCall();
    void aWheelOverAPickerScrollsThePageAndChangesNothing();
    void minimumSizeAndTitle();
    void theLongestNamesFitEveryPageAtTheSmallestSize();
    void rightToLeftNamesRunTheirWayFromTheLeadingEdge();
    void aWindowReopenedOnPrepareLoadsABrief();
    void theFirstTabStopShowsItsFocusRing();
    // Skipped unless NORVAIL_SCREENSHOT_DIR is set; the other slots need no environment.
    void screenshotsOfEveryPage();
};

// The row, the top bar title and the current page must all change together when the model's page
// changes, whether by click or by setPage.
void WorkspaceWindowTest::rowsHighlightAndPageMoveTogether()
{
    Shown shown;
    QVERIFY(shown.fixture.model().ready());
    QVERIFY(shown.row(WorkspacePage::live)->isChecked());
    QCOMPARE(shown.find<QLabel>("topBar.title")->text(), QStringLiteral("Live call"));
    QVERIFY(shown.window->currentPage()->objectName() == QStringLiteral("page.live"));
    // The click goes to the row; the model's page changes, and the window follows it, which is
    // what the next checks read back.
    QTest::mouseClick(shown.row(WorkspacePage::prepare), Qt::LeftButton);
    QCOMPARE(shown.fixture.model().page(), WorkspacePage::prepare);
    QVERIFY(shown.row(WorkspacePage::prepare)->isChecked());
    QVERIFY(!shown.row(WorkspacePage::live)->isChecked());
    QCOMPARE(shown.find<QLabel>("topBar.title")->text(), QStringLiteral("Prepare"));
    QCOMPARE(shown.window->currentPage()->objectName(), QStringLiteral("screen.prepare"));
    // Pressing the current row keeps it current.
    QTest::mouseClick(shown.row(WorkspacePage::prepare), Qt::LeftButton);
    QVERIFY(shown.row(WorkspacePage::prepare)->isChecked());
}

// The badge shows only on the After the call row, and only while the model counts current
// proposals.
void WorkspaceWindowTest::theAfterCallBadgeCountsCurrentProposalsOnly()
{
    Shown shown;
    AppModel& model = shown.fixture.model();
    QLabel* badge = shown.row(WorkspacePage::afterCall)->badgeLabel();
    QVERIFY(badge->isHidden());
    // Two demo steps give current proposals.
    shown.fixture.run(model.begin());
    for (int step = 0; step < 2; ++step) {
        // DemoReplay builds the commands of one step from the present state, the fixture's two
        // clocks and its ids; each is sent and run to completion before the next.
        const auto commands = DemoReplay::commands(step, *model.state(),
            { &shown.fixture.wallClock(), &shown.fixture.captureClock(), &shown.fixture.ids() });
        for (const Command& command : commands)
            QVERIFY(shown.fixture.run(model.send(command)));
    }
    // Taken from the model rather than fixed, so the test holds whatever count the first two steps
    // yield, as long as it is at least one.
    const int expected = static_cast<int>(model.derived().currentProposalCount());
    QVERIFY(expected >= 1);
    QCOMPARE(badge->text(), QString::number(expected));
    // The spoken name carries the same count as the visible text.
    QCOMPARE(badge->accessibleName(), QStringLiteral("%1 quotes to confirm").arg(expected));
    for (WorkspacePage page : allWorkspacePages())
        if (page != WorkspacePage::afterCall)
            QVERIFY(shown.row(page)->badgeLabel()->isHidden());
}

// The group starts hidden for a basic page, opens when an advanced page is chosen, and the open
// state is kept in the settings.
void WorkspaceWindowTest::theAdvancedGroupOpensForAnAdvancedPageAndStaysOpen()
{
    auto shown = std::make_unique<Shown>();
    QWidget* group = shown->find<QWidget>("advancedGroup");
    QVERIFY(group->isHidden());
    shown->fixture.model().setPage(WorkspacePage::record);
    QVERIFY(!group->isHidden());
    shown->fixture.model().setPage(WorkspacePage::live);
    QVERIFY(!group->isHidden());
    // Opening the group writes true to the settings; a later window reads it back.
    QCOMPARE(shown->fixture.settings().boolean(SettingsKeys::advancedSidebarExpanded),
        std::optional<bool>(true));
    // A new window (as after a restart) opens it from the settings.
    delete shown->window;
    // Built over the same fixture, so the same settings store, which is what makes the group start
    // open.
    shown->window = shown->makeWindow();
    shown->window->show();
    QVERIFY(!shown->find<QWidget>("advancedGroup")->isHidden());
    // Only the user closes it.
    QTest::mouseClick(shown->find<QPushButton>("advancedToggle"), Qt::LeftButton);
    QVERIFY(shown->find<QWidget>("advancedGroup")->isHidden());
}

// The sidebar's opportunity controls swap as soon as a real opportunity exists beside the demo.
void WorkspaceWindowTest::switchMenuPillAndDemoButtonFollowTheOpenOpportunity()
{
    Shown shown;
    AppModel& model = shown.fixture.model();
    QVERIFY(shown.find<QToolButton>("switchOpportunity")->isHidden());
    QVERIFY(!shown.find<QPushButton>("newOpportunity")->isHidden());
    QVERIFY(shown.find<QPushButton>("openDemo")->isHidden());
    QCOMPARE(shown.find<StatusPill>("workspacePill")->text(), QStringLiteral("Fictional demo"));
    // Creating an opportunity shows the switch menu and the demo button, and changes the pill from
    // the demo's text.
    shown.fixture.run(model.createOpportunity("Acme", "Claims intake", Language::english));
    QVERIFY(!shown.find<QToolButton>("switchOpportunity")->isHidden());
    const QList<QAction*> items = shown.find<QToolButton>("switchOpportunity")->menu()->actions();
    QCOMPARE(items.size(), 1);
    // Each name is isolated from the other, so either may run right to left.
    QCOMPARE(items[0]->text(), QStringLiteral("\u2068Acme\u2069 · \u2068Claims intake\u2069"));
    QVERIFY(!shown.find<QPushButton>("openDemo")->isHidden());
    QCOMPARE(shown.find<StatusPill>("workspacePill")->text(), QStringLiteral("Local workspace"));
    QCOMPARE(shown.find<ElidedText>("opportunity.company")->text(), QStringLiteral("Acme"));

    // Names at their limits are cut in the sidebar and the menu, and whole in their tooltips.
    const std::string company(200, 'C');
    // "Claims " is 7 characters, so 7 + 393 makes exactly 400.
    const std::string title = "Claims " + std::string(393, 'T');
    shown.fixture.run(model.createOpportunity(company, title, Language::english));
    auto* sidebarCompany = shown.find<ElidedText>("opportunity.company");
    QCOMPARE(sidebarCompany->toolTip(), plainToolTip(QString::fromStdString(company)));
    QCOMPARE(sidebarCompany->shownLines().size(), 1);
    // U+2026 is the ellipsis: one shown line ending in it means the company was cut, not wrapped.
    QVERIFY(sidebarCompany->shownLines().front().endsWith(QChar(0x2026)));
    auto* sidebarTitle = shown.find<ElidedText>("opportunity.title");
    QCOMPARE(sidebarTitle->toolTip(), plainToolTip(QString::fromStdString(title)));
    QVERIFY(sidebarTitle->shownLines().back().endsWith(QChar(0x2026)));
    // The menu text as it would read uncut; the tooltip must carry this whole, while the item text
    // is cut.
    const QString whole = QStringLiteral("\u2068%1\u2069 · \u2068%2\u2069")
                              .arg(QString::fromStdString(company), QString::fromStdString(title));
    bool found = false;
    for (QAction* item : shown.find<QToolButton>("switchOpportunity")->menu()->actions()) {
        if (item->toolTip() != plainToolTip(whole))
            continue;
        found = true;
        // Cut in the company: what follows the ellipsis are the invisible isolate marks.
        QVERIFY(item->text().contains(QChar(0x2026)));
        // No 'T' in the item means the cut fell inside the company, before the title began.
        QVERIFY(!item->text().contains(QLatin1Char('T')));
    }
    QVERIFY(found);

    // A name is shown as it stands: an ampersand is no shortcut mark, markup no markup.
    shown.fixture.run(model.createOpportunity("R&D <b>Labs</b>", "Q&A", Language::english));
    found = false;
    for (QAction* item : shown.find<QToolButton>("switchOpportunity")->menu()->actions()) {
        // The tooltip is rich text, so the name's ampersand and angle brackets appear there
        // escaped as HTML entities.
        if (!item->toolTip().contains(QStringLiteral("R&amp;D &lt;b&gt;Labs&lt;/b&gt;")))
            continue;
        found = true;
        // A doubled ampersand shows as one literal ampersand in a Qt menu instead of underlining
        // the next letter.
        QCOMPARE(item->text(), QStringLiteral("\u2068R&&D <b>Labs</b>\u2069 · \u2068Q&&A\u2069"));
        // An empty mnemonic confirms the item has no keyboard shortcut taken from the name.
        QVERIFY(QKeySequence::mnemonic(item->text()).isEmpty());
    }
    QVERIFY(found);
    // The sidebar tooltip is wrapped in <qt> so it is read as rich text, with the name escaped
    // inside it.
    QCOMPARE(shown.find<ElidedText>("opportunity.company")->toolTip(),
        QStringLiteral("<qt>R&amp;D &lt;b&gt;Labs&lt;/b&gt;</qt>"));
}

// One alert box shows the current error, follows later errors, and OK both closes it and clears
// the model's error.
void WorkspaceWindowTest::theAlertShowsEveryErrorAndOKClearsIt()
{
    Shown shown;
    AppModel& model = shown.fixture.model();
    model.setError(std::string("First"));
    // Found right after setError with no wait, so the box appears as the error is set.
    QPointer<QMessageBox> alert = shown.find<QMessageBox>("alert.pleaseReview");
    QVERIFY(alert);
    QCOMPARE(alert->text(), QStringLiteral("First"));
    // Plain text format is what lets "Second <b>" below show its angle bracket literally.
    QCOMPARE(alert->textFormat(), Qt::PlainText);
    // A second error updates the same box: `alert` still points at it and now shows the new text.
    model.setError(std::string("Second <b>"));
    QCOMPARE(alert->text(), QStringLiteral("Second <b>"));
    alert->button(QMessageBox::Ok)->click();
    // The clear and the box's deletion may pass through the event loop, hence the waiting checks;
    // the QPointer turns null once the box is gone.
    QTRY_VERIFY(!model.error().has_value());
    QTRY_VERIFY(!alert);
    // An empty string is still an error value, so a box opens again, with empty text.
    model.setError(std::string());
    QTRY_VERIFY(shown.find<QMessageBox>("alert.pleaseReview") != nullptr);
    QCOMPARE(shown.find<QMessageBox>("alert.pleaseReview")->text(), QString());
}

// Opening a Cloud settings section moves to Settings and scrolls to it; leaving drops the target.
void WorkspaceWindowTest::theSettingsHandOffScrollsToTheSectionAndBack()
{
    Shown shown;
    AppModel& model = shown.fixture.model();
    shown.window->openCloudSettings(CloudSettingsSection::spendingLimits);
    QCOMPARE(model.page(), WorkspacePage::settings);
    QScrollBar* bar = shown.window->pageScroll()->verticalScrollBar();
    QWidget* section = shown.window->currentPage()->findChild<QWidget*>("section.spendingLimits");
    QTRY_VERIFY(bar->value() > 0);
    // The expected value is the section's top within the page widget, clamped to the bar's
    // maximum: a section at y 1500 with a maximum of 900 gives 900.
    QCOMPARE(bar->value(),
        std::min(
            bar->maximum(), section->mapTo(shown.window->pageScroll()->widget(), QPoint()).y()));
    model.setPage(WorkspacePage::live);
    // Back on Live call the value is clamped to the maximum the same way, and the settings target
    // is gone.
    QTRY_COMPARE(bar->value(), std::min(bar->maximum(), 32));
    QVERIFY(!shown.window->cloudSettingsTarget());
}

// A page left scrolled opens at its top when it is shown again.
void WorkspaceWindowTest::aNewPageOpensAtItsTop()
{
    Shown shown;
    AppModel& model = shown.fixture.model();
    shown.window->resize(shown.window->minimumSize());
    QScrollArea* scroll = shown.window->pageScroll();
    QScrollBar* bar = scroll->verticalScrollBar();
    // Settings, with its ten blocks, is taller than the smallest window on any machine; the
    // other pages' heights depend on the machine's sound devices and applications.
    const std::vector<WorkspacePage> tall { WorkspacePage::settings };
    for (const WorkspacePage page : tall) {
        // Left scrolled to its end, through another page and back: it opens at its top.
        model.setPage(page);
        // Waits until layout makes the page tall enough to scroll well beyond the view, so a value
        // of 0 afterwards is meaningful.
        QTRY_VERIFY(bar->maximum() > 200);
        bar->setValue(bar->maximum());
        QCOMPARE(bar->value(), bar->maximum());
        // Moves to a different page: Stage, or Record when the page under test is Stage itself, so
        // any page may be listed in `tall`.
        model.setPage(page == WorkspacePage::stage ? WorkspacePage::record : WorkspacePage::stage);
        QCoreApplication::processEvents();
        model.setPage(page);
        QTRY_VERIFY(bar->maximum() > 200);
        QCoreApplication::processEvents();
        // Events are processed first, so any deferred scroll has already run when the value is
        // read.
        QCOMPARE(bar->value(), 0);
    }
}

// When the focused button is hidden or disabled, focus moves on but the page must not scroll to
// follow it.
void WorkspaceWindowTest::aVanishingFocusedButtonLeavesThePageWhereItIs()
{
    Shown shown;
    AppModel& model = shown.fixture.model();
    shown.window->resize(shown.window->minimumSize());
    QApplication::setActiveWindow(shown.window);
    model.setPage(WorkspacePage::settings);
    QScrollBar* bar = shown.window->pageScroll()->verticalScrollBar();
    QWidget* viewport = shown.window->pageScroll()->viewport();
    // The Live call page before it is tall too: wait for Settings itself, laid out.
    QWidget* page = shown.window->currentPage();
    // Waits until Settings is visible, sized to its content and scrollable beyond the view.
    QTRY_VERIFY(page->isVisible() && page->height() == page->heightForWidth(page->width())
        && bar->maximum() > viewport->height());
    // A button in view whose focus would pass to the last control of the page, far below.
    QAbstractButton* inView = nullptr;
    QWidget* farBelow = nullptr;
    // Picks the first visible, enabled, tab-focusable button inside the view and the last such
    // widget more than two view heights below its top.
    for (QWidget* child : shown.window->currentPage()->findChildren<QWidget*>()) {
        if (!child->isVisible() || !child->isEnabled() || !(child->focusPolicy() & Qt::TabFocus))
            continue;
        const int y = child->mapTo(viewport, QPoint()).y();
        auto* button = qobject_cast<QAbstractButton*>(child);
        if (inView == nullptr && button != nullptr && y >= 0 && y < viewport->height())
            inView = button;
        if (y > viewport->height() * 2)
            farBelow = child;
    }
    QVERIFY(inView != nullptr);
    QVERIFY(farBelow != nullptr);
    // Makes `farBelow` the next tab stop after `inView`, so losing focus sends it far down the
    // page.
    QWidget::setTabOrder(inView, farBelow);

    // Both ways a focused button can vanish are tried: hidden, then disabled; each round restores
    // it first.
    for (const bool hide : { true, false }) {
        inView->setVisible(true);
        inView->setEnabled(true);
        bar->setValue(0);
        inView->setFocus(Qt::MouseFocusReason);
        QTRY_COMPARE(QApplication::focusWidget(), inView);
        if (hide)
            inView->hide();
        else
            inView->setEnabled(false);
        QCoreApplication::processEvents();
        // Focus did pass to the far widget, yet the scroll bar stays at 0.
        QCOMPARE(QApplication::focusWidget(), farBelow);
        QCOMPARE(bar->value(), 0);
    }
}

// The page column fills the view up to 1120 pixels, centres beyond that, and the page is exactly
// as tall as its content.
void WorkspaceWindowTest::theColumnFillsItsWidthAndThePageKeepsItsHeight()
{
    Shown shown;
    shown.fixture.model().setPage(WorkspacePage::settings);
    auto* column = shown.find<QWidget>("pageColumn");
    QWidget* viewport = shown.window->pageScroll()->viewport();
    // Both widths are tried so the column is checked at two view widths, narrower and wider.
    for (const int width : { 1220, 1900 }) {
        shown.window->resize(width, 855);
        QWidget* page = shown.window->currentPage();
        // Up to its maximum the column is as wide as the view, whatever its texts; wider views
        // centre it.
        const int expected = std::min(viewport->width(), 1120);
        QTRY_COMPARE(column->width(), expected);
        const int left = column->mapTo(viewport, QPoint()).x();
        // Left and right margins must match within one pixel, allowing for an odd leftover width.
        QVERIFY(std::abs(left - (viewport->width() - expected - left)) <= 1);
        // The page is exactly as tall as its content at that width: no card is stretched.
        QTRY_COMPARE(page->height(), page->heightForWidth(page->width()));
    }
}

// Ask now starts processing when stopped and only refreshes when already active.
void WorkspaceWindowTest::askNowBeginsOutsideAnActiveCall()
{
    Shown shown;
    AppModel& model = shown.fixture.model();
    QCOMPARE(model.state()->phase, ProcessingPhase::stopped);
    askNow(model);
    shown.fixture.settle();
    QCOMPARE(model.state()->phase, ProcessingPhase::active);
    QVERIFY(model.state()->cue.has_value());
    QLabel* cue = shown.window->currentPage()->findChild<QLabel*>("coach.headline");
    QCOMPARE(cue->text(), QString::fromStdString(model.state()->cue->text));
    // Active: a forced refresh, not a second start.
    const std::string generation = model.state()->generation;
    askNow(model);
    shown.fixture.settle();
    QCOMPARE(model.state()->phase, ProcessingPhase::active);
    QCOMPARE(model.state()->generation, generation);
    QVERIFY(!model.error());
}

namespace {

// Reads a file whole as bytes; a missing file makes the copy extract nothing, so the result is an
// empty string.
std::string fileText(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Turns the wheel over `field` as a mouse would, `notches` steps down (up when negative), and
// hands the event on to the parent widgets while none takes it, as Qt does with a wheel turned
// by the consultant. Returns whether `field` itself took it.
bool turnWheel(QWidget& field, int notches)
{
    // Starts at the field and walks up through the parents until one accepts the event or a window
    // is reached.
    QWidget* receiver = &field;
    // The middle of the field, in its own coordinates; mapped to each parent in turn below.
    QPointF at(field.width() / 2.0, field.height() / 2.0);
    const QPointF global = field.mapToGlobal(at);
    bool takenByField = false;
    while (receiver != nullptr) {
        // 120 is one wheel notch in Qt's angle delta, and a negative y scrolls down: 2 notches
        // give -240.
        QWheelEvent wheel(at, global, QPoint(), QPoint(0, -120 * notches), Qt::NoButton,
            Qt::NoModifier, Qt::NoScrollPhase, false);
        // Starts ignored so that only an explicit accept by the receiver counts as taking it.
        wheel.ignore();
        QApplication::sendEvent(receiver, &wheel);
        if (wheel.isAccepted()) {
            // Taken by an ancestor, such as the page's scroll area, returns false.
            takenByField = receiver == &field;
            break;
        }
        if (receiver->isWindow())
            break;
        // The position is moved into the parent's coordinates before the parent receives the
        // event.
        at = receiver->mapToParent(at);
        receiver = receiver->parentWidget();
    }
    return takenByField;
}

// Every picker and date field of the page shown now.
QList<QWidget*> pickersOf(const QWidget& page)
{
    // Only visible, enabled combo boxes and date-time edits are kept, the fields a wheel could
    // change.
    QList<QWidget*> found;
    for (QWidget* field : page.findChildren<QWidget*>()) {
        if ((qobject_cast<QComboBox*>(field) != nullptr
                || qobject_cast<QDateTimeEdit*>(field) != nullptr)
            && field->isVisible() && field->isEnabled())
            found.append(field);
    }
    return found;
}

} // namespace

// Over every page, in a replayed demo and then with a real opportunity, a wheel over any picker
// must scroll the page and change neither the picker, the model state nor the settings file.
void WorkspaceWindowTest::aWheelOverAPickerScrollsThePageAndChangesNothing()
{
    Shown shown;
    AppModel& model = shown.fixture.model();
    shown.window->resize(980, 700);
    QApplication::setActiveWindow(shown.window);
    // The settings file is compared byte for byte before and after each page to catch any write
    // the wheel caused.
    const std::filesystem::path settingsFile
        = shown.fixture.configFolder() / std::string(SettingsStore::fileName);
    QScrollBar* bar = shown.window->pageScroll()->verticalScrollBar();
    // `walked` gathers the picker names met on every page, and `scrolled` counts wheel turns that
    // moved the page.
    QSet<QString> walked;
    int scrolled = 0;
    // The replayed demo gives the record page its next-step pickers; a real opportunity gives
    // the Live call page its call set-up.
    for (const bool demo : { true, false }) {
        if (demo) {
            for (int step = 0; step < 8; ++step)
                shown.fixture.run(model.stepReplay());
        } else {
            shown.fixture.run(model.createOpportunity("Acme", "Claims intake", Language::english));
        }
        for (WorkspacePage page : allWorkspacePages()) {
            model.setPage(page);
            QTRY_VERIFY(shown.window->currentPage() != nullptr);
            shown.fixture.settle();
            // A snapshot of the shared state, compared after every wheel on this page.
            const std::shared_ptr<const OpportunityState> before = model.state();
            const std::string settingsBefore = fileText(settingsFile);
            for (QWidget* field : pickersOf(*shown.window->currentPage())) {
                const QByteArray name = (QString::fromUtf8(rawValue(page).data()) + QLatin1Char(' ')
                    + field->objectName())
                                            .toUtf8();
                // Every picker must be one of the app's own picker types.
                QVERIFY2(dynamic_cast<Picker*>(field) != nullptr
                        || dynamic_cast<DateTimePicker*>(field) != nullptr,
                    name.constData());
                // WheelFocus is StrongFocus plus the wheel bit; masking out StrongFocus leaves
                // that bit, which must be clear so a wheel never focuses the field.
                QVERIFY2(
                    !(field->focusPolicy() & Qt::WheelFocus & ~Qt::StrongFocus), name.constData());
                walked.insert(field->objectName());
                auto* box = qobject_cast<QComboBox*>(field);
                auto* date = qobject_cast<QDateTimeEdit*>(field);
                const int index = box != nullptr ? box->currentIndex() : -1;
                const QDateTime time = date != nullptr ? date->dateTime() : QDateTime();
                // As left by the pointer passing over it, then as left after a click and Escape.
                for (const bool focused : { false, true }) {
                    if (focused) {
                        field->setFocus(Qt::MouseFocusReason);
                        QTRY_VERIFY2(field->hasFocus(), name.constData());
                    } else {
                        field->clearFocus();
                    }
                    const int top = bar->value();
                    // Turns down unless already at the bottom, then up, so the page always has
                    // room to move.
                    const int notches = top < bar->maximum() ? 2 : -2;
                    // The field must not accept the wheel; it passes up to the page.
                    QVERIFY2(!turnWheel(*field, notches), name.constData());
                    // The wheel leaves focus as it was: unfocused stays unfocused, focused stays
                    // focused.
                    QVERIFY2(field->hasFocus() == focused, name.constData());
                    // Only a page that can scroll must move; a page shorter than its view has a
                    // maximum of 0.
                    if (bar->maximum() > 0) {
                        QVERIFY2(bar->value() != top, name.constData());
                        ++scrolled;
                    }
                    if (box != nullptr)
                        QCOMPARE(box->currentIndex(), index);
                    if (date != nullptr)
                        QCOMPARE(date->dateTime(), time);
                }
            }
            shown.fixture.settle();
            // Either the very same state object, or an equal one.
            QVERIFY2(model.state() == before || *model.state() == *before, rawValue(page).data());
            QCOMPARE(fileText(settingsFile), settingsBefore);
        }
    }
    // The pickers of the issue and the call set-up at the least, and the page scrolled.
    for (const char* name :
        { "retention.days", "record.disposition", "settings.language", "live.microphoneSource" })
        QVERIFY2(walked.contains(QString::fromUtf8(name)), name);
    // At least the four named pickers and eight distinct names in all were met over both rounds.
    QVERIFY(walked.size() >= 8);
    QVERIFY(scrolled > 0);
}

// The window keeps a 980 by 700 minimum, a 1120 column limit and deletes itself on close.
void WorkspaceWindowTest::minimumSizeAndTitle()
{
    Shown shown;
    QCOMPARE(shown.window->windowTitle(), QStringLiteral("Norvail"));
    QCOMPARE(shown.window->minimumSize(), QSize(980, 700));
    // A resize below the minimum is clamped, so the width stays at least 980.
    shown.window->resize(400, 300);
    QVERIFY(shown.window->width() >= 980);
    QVERIFY(shown.find<QWidget>("pageColumn")->maximumWidth() == 1120);
    QVERIFY(shown.window->testAttribute(Qt::WA_DeleteOnClose));
}

namespace {

// `word` repeated, cut to exactly `characters` UTF-16 units (every test word is in the BMP).
std::string repeatedTo(const QString& word, int characters)
{
    // Appends whole words until long enough: "W" to 200 gives 200 W's, while a 19-character word
    // to 200 ends mid-word in the eleventh copy.
    QString text;
    while (text.size() < characters)
        text += word;
    // Converted to UTF-8, so the Arabic and Hebrew names take more bytes than their count of
    // characters.
    return text.left(characters).toStdString();
}

// What sticks out of the window's content at its width: the page area's horizontal scroll bar,
// a widget reaching past the right edge of the window or of the page's view, or one narrower than
// the least it needs to show its content. Inside a scroll area of its own only that scroll area
// is checked.
QStringList cutWidgets(const WorkspaceWindow& window)
{
    // Each entry names the widget by class and object name and says how far it reaches or how much
    // it lacks.
    QStringList cut;
    QScrollArea* scroll = window.pageScroll();
    // A visible horizontal bar means the page content is wider than its view.
    if (scroll->horizontalScrollBar()->isVisible())
        cut << QStringLiteral("horizontal scroll bar");
    const auto* sidebar = window.findChild<QScrollArea*>(QStringLiteral("sidebarScroll"));
    const QWidget* root = window.centralWidget();
    // The right edge of the page's view in central widget coordinates, the limit for widgets
    // inside the page.
    const int viewRight
        = scroll->viewport()->mapTo(root, QPoint(scroll->viewport()->width(), 0)).x();
    const auto name = [](const QWidget& widget) {
        return QStringLiteral("%1 \"%2\"")
            .arg(QString::fromUtf8(widget.metaObject()->className()), widget.objectName());
    };
    for (QWidget* widget : root->findChildren<QWidget*>()) {
        if (!widget->isVisible())
            continue;
        // Widgets inside any scroll area other than the page or the sidebar are skipped; that area
        // is checked in their stead.
        bool inner = false;
        for (QWidget* above = widget->parentWidget(); above != nullptr && above != root;
             above = above->parentWidget()) {
            auto* area = qobject_cast<QAbstractScrollArea*>(above);
            if (area != nullptr && area != scroll && area != sidebar)
                inner = true;
        }
        // The page widget itself, which the scroll area sizes, is skipped.
        if (inner || widget == scroll->widget())
            continue;
        const int right = widget->mapTo(root, QPoint(widget->width(), 0)).x();
        const bool inPage = scroll->viewport()->isAncestorOf(widget);
        const bool inSidebar = sidebar->viewport()->isAncestorOf(widget);
        const int sidebarRight
            = sidebar->viewport()->mapTo(root, QPoint(sidebar->viewport()->width(), 0)).x();
        if (inSidebar && right > sidebarRight)
            cut << name(*widget) + QStringLiteral(" reaches %1 in the sidebar").arg(right);
        if (right > root->width() || (inPage && right > viewRight))
            cut << name(*widget) + QStringLiteral(" reaches %1").arg(right);
        // An invalid size hint means the widget states no least size; widgets with an Ignored
        // horizontal policy may be narrower than their hint.
        const QSize least = widget->minimumSizeHint();
        if (least.isValid() && widget->width() < least.width()
            && widget->sizePolicy().horizontalPolicy() != QSizePolicy::Ignored)
            cut << name(*widget)
                    + QStringLiteral(" is %1 wide of %2").arg(widget->width()).arg(least.width());
        // The page and the sidebar scroll up and down, and the page's texts are as tall as their
        // width needs; the top bar does not scroll.
        if (!inPage && !inSidebar && least.isValid() && widget->height() < least.height())
            cut << name(*widget)
                    + QStringLiteral(" is %1 tall of %2").arg(widget->height()).arg(least.height());
    }
    return cut;
}

} // namespace

void WorkspaceWindowTest::theLongestNamesFitEveryPageAtTheSmallestSize()
{
    // Right-to-left words, each with a trailing space so the repeats below break into words.
    const QString arabic = QString::fromUtf8("شركة التأمين الوطنية ");
    const QString hebrew = QString::fromUtf8("ניהול תביעות ביטוח ");
    // Three shapes of longest name: one unbroken word, many long words, and right-to-left text.
    const struct {
        const char* name;
        std::string company;
        std::string title;
    } cases[] = {
        { "one long word", repeatedTo(QStringLiteral("W"), 200),
            repeatedTo(QStringLiteral("W"), 400) },
        { "long words", repeatedTo(QStringLiteral("Wwwwwwwwwwwwwwwwww "), 200),
            repeatedTo(QStringLiteral("Mmmmmmmmmmmmmmmmmmmmmmmmmmm "), 400) },
        { "right to left", repeatedTo(arabic, 200), repeatedTo(hebrew, 400) },
    };
    Shown shown;
    AppModel& model = shown.fixture.model();
    for (const auto& names : cases) {
        // The sheet's limits: these are the longest names it accepts.
        shown.fixture.run(model.createOpportunity(names.company, names.title, Language::english));
        QCOMPARE(model.state()->company, names.company);
        shown.window->resize(shown.window->minimumSize());
        // The window must accept the minimum size exactly, so every page is checked at 980 by 700.
        QTRY_COMPARE(shown.window->size(), QSize(980, 700));
        for (WorkspacePage page : allWorkspacePages()) {
            model.setPage(page);
            QTRY_VERIFY(shown.window->currentPage() != nullptr);
            shown.fixture.settle();
            QApplication::processEvents();
            // The sidebar keeps its width; a scroll bar, when the window is too short for it,
            // comes beside it.
            QCOMPARE(shown.find<QWidget>("sidebar")->width(), 220);
            const QStringList cut = cutWidgets(*shown.window);
            QVERIFY2(cut.isEmpty(),
                qPrintable(QStringLiteral("%1, %2: %3")
                               .arg(QString::fromUtf8(names.name),
                                   QString::fromUtf8(rawValue(page).data()),
                                   cut.join(QStringLiteral("; ")))));
        }
        // The whole company shows on the Live call page, however long.
        model.setPage(WorkspacePage::live);
        QTRY_VERIFY(shown.window->currentPage() != nullptr);
        auto* company = shown.find<ElidedText>("page.company");
        QVERIFY(!company->shownLines().join(QString()).contains(QChar(0x2026)));
        // The Live call page shows the company uppercased and whole, with no ellipsis.
        QCOMPARE(company->text(), uppercased(QString::fromStdString(names.company)));
    }
}

// Right-to-left names start at the left edge of their labels and sit in order in the switch menu.
void WorkspaceWindowTest::rightToLeftNamesRunTheirWayFromTheLeadingEdge()
{
    Shown shown;
    AppModel& model = shown.fixture.model();
    const std::string company = "شركة النور";
    const std::string title = "ניהול תביעות!";
    shown.fixture.run(model.createOpportunity(company, title, Language::english));
    model.setPage(WorkspacePage::live);
    QTRY_VERIFY(shown.window->currentPage() != nullptr);
    shown.fixture.settle();

    // Each name starts where the heading above it starts, not at the far edge of its line.
    for (const char* name :
        { "page.company", "page.title", "opportunity.company", "opportunity.title" }) {
        auto* label = shown.find<ElidedText>(QString::fromUtf8(name));
        QVERIFY2(label != nullptr, name);
        // The label is grabbed and the top-right pixel taken as its background; the first and last
        // columns holding any other colour bound the drawn text.
        const QImage image = label->grab().toImage();
        const QColor ground = image.pixelColor(image.width() - 1, 0);
        int first = image.width();
        int last = -1;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (image.pixelColor(x, y) != ground) {
                    first = std::min(first, x);
                    last = std::max(last, x);
                }
        QVERIFY2(last > first, name);
        // Text must begin within four pixels of the left edge and end more than four pixels before
        // the right.
        QVERIFY2(first <= 4, qPrintable(QStringLiteral("%1 starts at %2").arg(name).arg(first)));
        QVERIFY2(last < image.width() - 4, name);
    }

    // In the switch menu the company comes first, on the left of a left-to-right menu, and the
    // title after it, each read right to left.
    QMenu* menu = shown.find<QToolButton>("switchOpportunity")->menu();
    QCOMPARE(menu->actions().size(), 1);
    const QString text = menu->actions().front()->text();
    const QString companyText = QString::fromStdString(company);
    const QString titleText = QString::fromStdString(title);
    const qsizetype companyAt = text.indexOf(companyText);
    const qsizetype titleAt = text.indexOf(titleText);
    QVERIFY(companyAt >= 0 && titleAt > companyAt);
    // Lays the menu text out as one left-to-right line with no width limit, as a left-to-right
    // menu would show it.
    QTextLayout layout(text, menu->font());
    QTextOption option;
    option.setTextDirection(Qt::LeftToRight);
    layout.setTextOption(option);
    layout.beginLayout();
    const QTextLine line = layout.createLine();
    layout.endLayout();
    // Start and end cursor positions are sorted, because within a right-to-left run the start lies
    // to the right of the end.
    const auto extent = [&line](qsizetype from, qsizetype length) {
        const qreal start = line.cursorToX(static_cast<int>(from));
        const qreal end = line.cursorToX(static_cast<int>(from + length));
        return std::pair { std::min(start, end), std::max(start, end) };
    };
    const auto [companyLeft, companyRight] = extent(companyAt, companyText.size());
    const auto [titleLeft, titleRight] = extent(titleAt, titleText.size());
    // The company's whole extent must lie left of the title's.
    QVERIFY2(companyRight <= titleLeft,
        qPrintable(QStringLiteral("company %1 to %2, title %3 to %4")
                       .arg(companyLeft)
                       .arg(companyRight)
                       .arg(titleLeft)
                       .arg(titleRight)));
}

// A window rebuilt while Prepare is the page opens on Prepare and can still import a brief.
void WorkspaceWindowTest::aWindowReopenedOnPrepareLoadsABrief()
{
    Shown shown;
    AppModel& model = shown.fixture.model();
    shown.fixture.run(model.createOpportunity("Acme", "Claims intake", Language::english));
    QCOMPARE(model.page(), WorkspacePage::prepare);
    // Closed and opened again, as the tray does: the first page is built with the window.
    delete shown.window;
    shown.window = shown.makeWindow();
    shown.window->show();
    QCOMPARE(shown.window->currentPage()->objectName(), QStringLiteral("screen.prepare"));

    test::TemporaryFolder folder;
    const std::filesystem::path brief = folder.path() / "acme.md";
    const std::string text = "# Acme\nThey key in 300 claims a day by hand.\n";
    std::ofstream(brief) << text;
    // The fake dialog will answer the next file request with the brief's path.
    shown.dialogs.answerPath(brief);
    auto* choose = shown.find<QPushButton>("prepare.chooseFile");
    QVERIFY(choose->isEnabled());
    QTest::mouseClick(choose, Qt::LeftButton);
    shown.fixture.settle();
    // Exactly one file request was made, and the imported text matches the file.
    QCOMPARE(shown.dialogs.requests().size(), std::size_t { 1 });
    QCOMPARE(model.importText(), text);
    QVERIFY(!model.error());
}

// The first three Tab stops each draw a focus ring in the scheme's blue, in light and in dark.
void WorkspaceWindowTest::theFirstTabStopShowsItsFocusRing()
{
    for (const Appearance appearance : { Appearance::light, Appearance::dark }) {
        Shown shown;
        shown.fixture.model().setAppearance(appearance);
        shown.window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(shown.window));
        // The first stops by Tab, each drawn with a ring in the scheme's blue.
        for (int stop = 0; stop < 3; ++stop) {
            // Tab goes to the focused widget, or to the window when nothing has focus yet.
            QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget()
                                                        : static_cast<QWidget*>(shown.window),
                Qt::Key_Tab);
            QWidget* focused = QApplication::focusWidget();
            QVERIFY(focused != nullptr);
            const QColor blue = Palette::of(*focused).blue();
            const QImage image = focused->grab().toImage();
            int ring = 0;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x) {
                    const QColor pixel = image.pixelColor(x, y);
                    // A pixel counts as ring when its summed RGB distance from the blue is under
                    // 60: (20,140,240) against (10,132,255) sums to 33 and counts.
                    if (std::abs(pixel.red() - blue.red()) + std::abs(pixel.green() - blue.green())
                            + std::abs(pixel.blue() - blue.blue())
                        < 60)
                        ++ring;
                }
            // At least as many blue pixels as the image is tall are needed to pass.
            QVERIFY2(ring >= image.height(),
                qPrintable(QStringLiteral("%1 (%2 in %3): %4 blue pixels")
                               .arg(focused->objectName(), focused->metaObject()->className())
                               .arg(appearance == Appearance::light ? "light" : "dark")
                               .arg(ring)));
        }
    }
}

// Writes a picture of every page in both appearances, then of After the call after a full replay.
void WorkspaceWindowTest::screenshotsOfEveryPage()
{
    const QByteArray folder = qgetenv("NORVAIL_SCREENSHOT_DIR");
    if (folder.isEmpty())
        QSKIP("NORVAIL_SCREENSHOT_DIR is not set");
    Shown shown;
    QDir().mkpath(QString::fromUtf8(folder));
    for (Appearance appearance : { Appearance::light, Appearance::dark }) {
        shown.fixture.model().setAppearance(appearance);
        for (WorkspacePage page : allWorkspacePages()) {
            shown.fixture.model().setPage(page);
            // A short wait lets the page repaint before the screen is grabbed.
            QTest::qWait(50);
            // Window id 0 grabs the whole primary screen rather than just the workspace window.
            const QPixmap picture = QGuiApplication::primaryScreen()->grabWindow(0);
            QVERIFY(picture.save(
                QStringLiteral("%1/%2-%3.png")
                    .arg(QString::fromUtf8(folder), QString::fromUtf8(rawValue(page).data()),
                        QString::fromUtf8(rawValue(appearance).data()))));
        }
    }
    // The After the call page of the demo once every replay step has run.
    for (int step = 0; step < 8; ++step)
        shown.fixture.run(shown.fixture.model().stepReplay());
    // After the eight replay steps the After the call page has proposals to show.
    shown.fixture.model().setPage(WorkspacePage::afterCall);
    for (Appearance appearance : { Appearance::light, Appearance::dark }) {
        shown.fixture.model().setAppearance(appearance);
        QTest::qWait(50);
        const QPixmap picture = QGuiApplication::primaryScreen()->grabWindow(0);
        QVERIFY(picture.save(
            QStringLiteral("%1/afterCall-replayed-%2.png")
                .arg(QString::fromUtf8(folder), QString::fromUtf8(rawValue(appearance).data()))));
    }
}

} // namespace norvail

// The .moc include below is needed because the test class declares Q_OBJECT in this source file.
NORVAIL_QT_TEST(norvail::WorkspaceWindowTest);
#include "workspace_window_test.moc"
