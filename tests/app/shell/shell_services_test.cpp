/*
 * Exercises the shell services against a loaded model over fake controllers: the tray status line
 * and quit, recreating and closing the main window, the about dialog, the floating coach panel's
 * flags, size and place, the window icon controller's artwork loading and scheme following, the
 * file-kind check, and the umask given to programs the desktop opens. Most tests build a
 * ShellHarness, drive it through tray actions or shell calls, and then settle the fixture so
 * queued model work runs before the counters are read. Window closes are awaited with QTRY because
 * the windows delete themselves later.
 */
#include "app/design/disclosure.h"
#include "app/model/app_model.h"
#include "app/screens/coach/coach_view.h"
#include "app/shell/coach_panel.h"
#include "app/shell/desktop_services.h"
#include "app/shell/shell.h"
#include "app/shell/tray_menu.h"
#include "app/shell/window_icon.h"
#include "tests/support/qt/app_model_fixture.h"
#include "tests/support/qt/fake_controllers.h"
#include "tests/support/qt/fake_system_scheme.h"
#include "tests/support/qt/qt_test_registry.h"
#include "tests/support/temporary_folder.h"

#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QImage>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <fstream>
#include <sys/stat.h>

namespace norvail {

using test::AppModelFixture;
using test::FakeControllerFactory;
using test::FakeSystemScheme;

namespace {

// The model over fake controllers with a shell whose windows and quitting are counted.
struct ShellHarness {
    // Declared before the fixture because members are built in order and the fixture is given this
    // factory's address.
    FakeControllerFactory factory;
    AppModelFixture fixture { &factory };
    int windowsMade = 0;
    int quits = 0;
    bool tray = true;
    std::unique_ptr<Shell> shell;

    // The window maker counts each window it builds, and WA_DeleteOnClose makes a closed window
    // destroy itself, so the shell's window() becomes null. The tray lambda reads the tray field
    // on every call, so a test can change it after construction.
    ShellHarness()
    {
        fixture.load();
        shell = std::make_unique<Shell>(
            fixture.model(),
            [this] {
                ++windowsMade;
                auto* window = new QMainWindow;
                window->setAttribute(Qt::WA_DeleteOnClose);
                return window;
            },
            [this] { ++quits; }, [this] { return tray; });
    }
    AppModel& model() { return fixture.model(); }
    // Looks the action up by object name in the tray menu; it yields null if no action has that
    // name.
    QAction* trayAction(const char* name)
    {
        return shell->trayMenu().menu().findChild<QAction*>(QString::fromLatin1(name));
    }
};

// A square artwork of one colour, written where the controller looks for it.
void writeArtwork(const std::filesystem::path& file, int size, QColor color)
{
    // QVERIFY returns from the enclosing function on failure, which is allowed here because the
    // function returns void.
    std::filesystem::create_directories(file.parent_path());
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(color);
    QVERIFY(image.save(QString::fromStdString(file.string()), "PNG"));
}

// Samples the middle pixel of the icon drawn at the given size; at 64 that is pixel (32, 32).
QColor centreOf(const QIcon& icon, int size)
{
    return icon.pixmap(size, size).toImage().pixelColor(size / 2, size / 2);
}

// A white light and a black dark artwork, a desktop starting light, and the centre colour of
// every icon installed.
struct FollowingIcons {
    // Member order matters: resources, scheme and installed are built before controller, whose
    // initialiser reads the first two and whose install callback appends to installed.
    test::TemporaryFolder resources;
    FakeSystemScheme scheme { ColorScheme::light };
    std::vector<QColor> installed;
    WindowIcon controller { scheme, QString::fromStdString(resources.path().string()),
        [this](const QIcon& icon) { installed.push_back(centreOf(icon, 64)); } };

    FollowingIcons()
    {
        // Written in the constructor body, so both files exist before any test calls apply.
        writeArtwork(resources.path() / "Icons" / "NorvailIconLight.png", 1024, Qt::white);
        writeArtwork(resources.path() / "Icons" / "NorvailIconDark.png", 1024, Qt::black);
    }
};

} // namespace

class ShellServicesTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void statusLine_data();
    void statusLine();
    void quitWaitsForThePause();
    void endAndReviewRecreatesAClosedWindow();
    void withoutATrayClosingTheWindowQuitsUnlessThePanelShows();
    void aboutShowsTheVersionAndTheCurrentIcon();
    void coachPanelIsOneToolWindowCentredOnce();
    void coachPanelOnX11();
    void coachPanelFollowsItsContentWithinTheScreen();
    void floatingCoachKeepsOpenWorkspaceInViewWithWhyThisOpen();
    void ctrlShiftKFloatsTheOneCoachPanel();

    void anUnusableArtworkKeepsTheIconUntilReplaced();
    void artworkAtTheTopLevelIsFoundAndTheMarginIsTransparent();
    void systemChoiceFollowsTheDesktopThroughOneConnection();
    void aChoiceChangedBeforeTheQueuedHandlerWins();

    void acceptedFileKinds();
    void openedProgramsGetTheUmaskNorvailStartedWith_data();
    void openedProgramsGetTheUmaskNorvailStartedWith();
};

// --- Tray, quit, window and about ---

void ShellServicesTest::statusLine_data()
{
    // Each row gives the fake live controller's three flags, whether the model is a demo, and the
    // status text expected.
    QTest::addColumn<bool>("demo");
    QTest::addColumn<bool>("running");
    QTest::addColumn<bool>("paused");
    QTest::addColumn<bool>("ending");
    QTest::addColumn<QString>("expected");
    // The rows fix the precedence: demo beats everything, running beats paused, and paused beats
    // ending.
    QTest::newRow("demo, whatever the call says")
        << true << true << true << true << QStringLiteral("Fictional demo · no recording");
    QTest::newRow("running and paused")
        << false << true << true << false << QStringLiteral("Call capture active");
    QTest::newRow("paused") << false << false << true << true
                            << QStringLiteral("Off record · capture stopped");
    QTest::newRow("ending") << false << false << false << true
                            << QStringLiteral("Finalizing · capture stopped");
    QTest::newRow("idle") << false << false << false << false << QStringLiteral("Capture stopped");
}

void ShellServicesTest::statusLine()
{
    QFETCH(bool, demo);
    QFETCH(bool, running);
    QFETCH(bool, paused);
    QFETCH(bool, ending);
    QFETCH(QString, expected);
    ShellHarness h;
    // Only rows that are not demos create an opportunity; the demo row keeps the fixture as
    // loaded.
    if (!demo)
        h.fixture.run(h.model().createOpportunity("Acme", "Intake", Language::english));
    h.factory.live->isRunning = running;
    h.factory.live->isPaused = paused;
    h.factory.live->isEnding = ending;
    // The line is read again when the menu opens.
    Q_EMIT h.shell->trayMenu().menu().aboutToShow();
    QCOMPARE(h.shell->trayMenu().statusAction().text(), expected);
    // The status entry is disabled, so it only shows text and cannot be chosen.
    QVERIFY(!h.shell->trayMenu().statusAction().isEnabled());
}

void ShellServicesTest::quitWaitsForThePause()
{
    ShellHarness h;
    // Engaged and running, so quitting must pause first; hold() keeps that pause from completing.
    h.factory.live->isEngaged = true;
    h.factory.live->isRunning = true;
    h.factory.live->pausing.hold();
    QAction* quit = h.trayAction("tray.quit");
    QCOMPARE(quit->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));
    quit->trigger();
    h.fixture.settle();
    // The pause has been asked for but is still held, so the quit callback has not run.
    QCOMPARE(h.factory.live->calls, std::vector<std::string> { "pause" });
    QCOMPARE(h.quits, 0);
    // Once the pause completes and is reported as "paused", the quit goes ahead exactly once.
    h.factory.live->pausing.release();
    h.fixture.settle();
    QCOMPARE(h.factory.live->calls, (std::vector<std::string> { "pause", "paused" }));
    QCOMPARE(h.quits, 1);
}

void ShellServicesTest::endAndReviewRecreatesAClosedWindow()
{
    ShellHarness h;
    // Builds the first window through the harness maker, so windowsMade is 1.
    h.shell->openWorkspace();
    QVERIFY(h.shell->window());
    h.shell->window()->close();
    QTRY_VERIFY(!h.shell->window());
    h.fixture.settle();
    // With a tray available, closing the last window does not quit.
    QCOMPARE(h.quits, 0);

    // Ending the call needs a window, so the shell builds a second one and shows the after-call
    // page in it.
    h.trayAction("tray.end")->trigger();
    h.fixture.settle();
    QVERIFY(h.shell->window());
    QVERIFY(h.shell->window()->isVisible());
    QCOMPARE(h.windowsMade, 2);
    QCOMPARE(h.model().page(), WorkspacePage::afterCall);
    // "Open Norvail" shows the same window again.
    h.trayAction("tray.open")->trigger();
    QCOMPARE(h.windowsMade, 2);
}

void ShellServicesTest::withoutATrayClosingTheWindowQuitsUnlessThePanelShows()
{
    // Tray is switched off after construction; the shell reads it through the lambda when the
    // window closes.
    ShellHarness h;
    h.tray = false;
    h.shell->openWorkspace();
    h.shell->floatCoach();
    h.shell->window()->close();
    QTRY_VERIFY(!h.shell->window());
    h.fixture.settle();
    // The floating coach panel is still visible, so the close does not quit.
    QCOMPARE(h.quits, 0);

    // The panel's "Open workspace" is the way back.
    auto* open = h.shell->coachPanel().panel()->findChild<QPushButton*>(
        QStringLiteral("coach.openWorkspace"));
    QVERIFY(open);
    open->click();
    QVERIFY(h.shell->window());
    // Both the panel and the window are now gone, so this close is the one that quits.
    h.shell->coachPanel().panel()->close();
    QVERIFY(!h.shell->coachPanel().visible());
    h.shell->window()->close();
    QTRY_VERIFY(!h.shell->window());
    h.fixture.settle();
    QCOMPARE(h.quits, 1);
}

void ShellServicesTest::aboutShowsTheVersionAndTheCurrentIcon()
{
    // An empty application version falls back to "1.0"; a given one passes through unchanged.
    QCOMPARE(aboutVersion(QString()), QStringLiteral("1.0"));
    QCOMPARE(aboutVersion(QStringLiteral("2.4")), QStringLiteral("2.4"));

    ShellHarness h;
    // Saved here and restored at the end, because the test clears the version so the dialog shows
    // the fallback.
    const QString version = QApplication::applicationVersion();
    QApplication::setApplicationVersion(QString());
    FakeSystemScheme scheme;
    // A separate icon controller; the about dialog must show whichever artwork was applied last.
    WindowIcon icons(scheme);
    icons.apply("dark");
    // An empty issue means the dark artwork was installed.
    QVERIFY(!icons.issue());
    h.shell->showAbout();
    QDialog* about = h.shell->about();
    QVERIFY(about && about->isVisible() && !about->isModal());
    QCOMPARE(about->findChild<QLabel*>(QStringLiteral("about.version"))->text(),
        QStringLiteral("Version 1.0"));
    QCOMPARE(
        about->findChild<QLabel*>(QStringLiteral("about.name"))->text(), QStringLiteral("Norvail"));
    // No text is cut: each label is as wide as its text, and the title bar has room for "About
    // Norvail" beside its buttons (sized by its labels, the panel was 140 wide and the window
    // manager showed "A… all").
    for (const QLabel* label : about->findChildren<QLabel*>()) {
        // Empty labels, such as the icon label, are skipped.
        if (label->text().isEmpty())
            continue;
        QVERIFY2(label->width() >= label->fontMetrics().horizontalAdvance(label->text()),
            qPrintable(label->objectName()));
    }
    const QFontMetrics titleFont(QApplication::font());
    QVERIFY2(about->width() >= titleFont.horizontalAdvance(about->windowTitle()) + 160,
        qPrintable(QString::number(about->width())));
    // The dark artwork's ink shows beside the bubble.
    const QImage shown
        = about->findChild<QLabel*>(QStringLiteral("about.icon"))->pixmap().toImage();
    QCOMPARE(shown.size(), QSize(64, 64));
    // Pixel (10, 32) sits on the artwork's ink, so its lightness shows which artwork is shown.
    QVERIFY(shown.pixelColor(10, 32).lightness() < 60);
    icons.apply("light");
    // Calling showAbout again must refresh the same dialog, because the checks below read through
    // the earlier pointer.
    h.shell->showAbout();
    QVERIFY(about->findChild<QLabel*>(QStringLiteral("about.icon"))
                ->pixmap()
                .toImage()
                .pixelColor(10, 32)
                .lightness()
        > 200);
    QApplication::setApplicationVersion(version);
}

// --- Coach panel ---

void ShellServicesTest::coachPanelIsOneToolWindowCentredOnce()
{
    ShellHarness h;
    QAction* floatCoach = nullptr;
    h.shell->openWorkspace();
    // Finds the float action among the window's actions by object name; it stays null if none
    // matches.
    for (QAction* action : h.shell->window()->actions())
        if (action->objectName() == QStringLiteral("action.floatCoach"))
            floatCoach = action;
    QVERIFY(floatCoach);
    QCOMPARE(floatCoach->shortcut(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_K));
    floatCoach->trigger();
    CoachPanel* panel = h.shell->coachPanel().panel();
    QVERIFY(panel && panel->isVisible());
    const Qt::WindowFlags flags = panel->windowFlags();
    // The panel must be a tool window that stays on top and takes no focus, yet keeps a frame and
    // a close button.
    QVERIFY(flags.testFlag(Qt::Tool));
    QVERIFY(flags.testFlag(Qt::WindowStaysOnTopHint));
    QVERIFY(flags.testFlag(Qt::WindowDoesNotAcceptFocus));
    QVERIFY(flags.testFlag(Qt::WindowCloseButtonHint));
    QVERIFY(!flags.testFlag(Qt::FramelessWindowHint));
    QVERIFY(panel->testAttribute(Qt::WA_ShowWithoutActivating));
    QCOMPARE(panel->windowTitle(), QStringLiteral("Norvail · Coach"));
    // At least 360 by 480, or as short as a shorter content (here the placeholder), so no empty
    // space is left under it.
    QCOMPARE(panel->minimumWidth(), 360);
    // The minimum height is 480 unless the panel is shorter, for example 300 high gives a minimum
    // of 300.
    QCOMPARE(panel->minimumHeight(), std::min(480, panel->height()));
    QCOMPARE(panel->size().width(), 400);
    auto* scroll = panel->findChild<QScrollArea*>(QStringLiteral("coachPanel.scroll"));
    // The content fits, so no vertical scroll bar shows.
    QVERIFY(!scroll->verticalScrollBar()->isVisible());
    const QPoint centre = QGuiApplication::primaryScreen()->availableGeometry().center();
    // Centred before its frame was known: off by at most the frame's margins.
    QVERIFY2((panel->frameGeometry().center() - centre).manhattanLength() <= 8,
        qPrintable(QStringLiteral("%1,%2 %3x%4 vs %5,%6")
                       .arg(panel->frameGeometry().x())
                       .arg(panel->frameGeometry().y())
                       .arg(panel->frameGeometry().width())
                       .arg(panel->frameGeometry().height())
                       .arg(centre.x())
                       .arg(centre.y())));

    // Closed, moved by nobody, floated again: the same panel at its last place.
    panel->move(panel->pos() + QPoint(37, 21));
    const QPoint moved = panel->pos();
    panel->close();
    QVERIFY(!panel->isVisible());
    h.shell->floatCoach();
    // Floating again reuses the same panel object rather than building a new one.
    QCOMPARE(h.shell->coachPanel().panel(), panel);
    QVERIFY(panel->isVisible());
    QCOMPARE(panel->pos(), moved);
    // The content can be swapped.
    auto* content = new QLabel(QStringLiteral("coach view"));
    panel->setContent(content);
    QCOMPARE(panel->content(), content);
}

void ShellServicesTest::coachPanelFollowsItsContentWithinTheScreen()
{
    ShellHarness h;
    h.shell->floatCoach();
    CoachPanel* panel = h.shell->coachPanel().panel();
    auto* scroll = panel->findChild<QScrollArea*>(QStringLiteral("coachPanel.scroll"));
    // A content 300 high with a block that opens under it, and a foot.
    auto* content = new QWidget;
    // Margins and spacing are zero so the content height is exactly the sum of its visible
    // children: 300 closed, 450 with the block open.
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* top = new QWidget;
    top->setFixedHeight(300);
    column->addWidget(top);
    auto* block = new QWidget;
    block->setFixedHeight(150);
    block->hide();
    column->addWidget(block);
    auto* foot = new QPushButton(QStringLiteral("Open workspace"));
    // The foot is passed apart from the content so the panel places it outside the scroll area.
    panel->setContent(content, foot);
    const QRect free = panel->screen()->availableGeometry();
    // The foot stays below the scroll area, inside the panel, whatever is scrolled.
    const auto footInView = [&] {
        // The foot's rectangle in panel coordinates, used to check it lies inside the panel and
        // below the scroll area.
        const QRect at(foot->mapTo(panel, QPoint(0, 0)), foot->size());
        return foot->isVisible() && !scroll->isAncestorOf(foot) && panel->rect().contains(at)
            && at.top() >= scroll->geometry().bottom();
    };

    // Shorter than the standard minimum: no empty space under the content.
    QTRY_COMPARE(scroll->viewport()->height(), 300);
    QVERIFY(panel->minimumHeight() <= panel->height());
    QVERIFY(!scroll->verticalScrollBar()->isVisible());
    QVERIFY(footInView());
    const int closedHeight = panel->height();

    // The block opens: the panel grows by it, without scrolling; placed near the screen's foot,
    // it moves up rather than leave the screen.
    panel->move(panel->x(), free.bottom() - panel->frameGeometry().height() - 50);
    block->show();
    QTRY_COMPARE(scroll->viewport()->height(), 450);
    QCOMPARE(panel->height(), closedHeight + 150);
    QVERIFY2(panel->frameGeometry().bottom() <= free.bottom(),
        qPrintable(
            QStringLiteral("%1 > %2").arg(panel->frameGeometry().bottom()).arg(free.bottom())));
    QVERIFY(footInView());

    // Taller than the screen: the panel takes the screen's height, the content scrolls and the
    // foot stays in view.
    block->setFixedHeight(3000);
    QTRY_VERIFY(scroll->verticalScrollBar()->isVisible());
    QVERIFY(panel->frameGeometry().height() <= free.height());
    QVERIFY(panel->frameGeometry().top() >= free.top());
    // Scrolled to the end, the foot must still be in view, since it is outside the scroll area.
    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
    QVERIFY(footInView());

    // Closed again, it returns to the content's height.
    block->hide();
    // Hiding the block shrinks the panel back to the height it had with 300 of content.
    QTRY_COMPARE(panel->height(), closedHeight);
    QVERIFY(!scroll->verticalScrollBar()->isVisible());
}

void ShellServicesTest::floatingCoachKeepsOpenWorkspaceInViewWithWhyThisOpen()
{
    ShellHarness h;
    // An opportunity and a begun call give the model a cue, so the coach view has real content.
    h.fixture.run(h.model().createOpportunity("Acme", "Claims intake", Language::english));
    h.fixture.run(h.model().begin());
    QVERIFY(h.model().state()->cue.has_value());
    // As the application does.
    QObject::connect(&h.shell->coachPanel(), &CoachPanelController::panelCreated, h.shell.get(),
        [&h](CoachPanel* panel) {
            auto* coach = new CoachView(h.model(), CoachLayout::compact);
            // The foot, holding "Open workspace", is taken out of the view and handed to the
            // panel, so it stays outside the scroll area.
            QWidget* foot = coach->takeFoot();
            panel->setContent(coach, foot);
        });
    h.shell->floatCoach();
    CoachPanel* panel = h.shell->coachPanel().panel();
    auto* scroll = panel->findChild<QScrollArea*>(QStringLiteral("coachPanel.scroll"));
    auto* coach = qobject_cast<CoachView*>(panel->content());
    QVERIFY(coach != nullptr);
    auto* open = panel->findChild<QPushButton*>(QStringLiteral("coach.openWorkspace"));
    QVERIFY(open != nullptr && !scroll->isAncestorOf(open));
    const QRect free = panel->screen()->availableGeometry();
    // The whole coach shows, and nothing under it, unless the screen is too short for it.
    const auto fitted = [&] {
        const int needed = coach->heightForWidth(scroll->viewport()->width());
        return (scroll->viewport()->height() == needed && coach->height() == needed
                   && !scroll->verticalScrollBar()->isVisible())
            || (scroll->viewport()->height() < needed
                && panel->frameGeometry().height() >= free.height() - 40);
    };
    const auto openInView = [&] {
        const QRect at(open->mapTo(panel, QPoint(0, 0)), open->size());
        return open->isVisible() && panel->rect().contains(at);
    };
    QTRY_VERIFY(fitted());
    QVERIFY(openInView());
    const int closedHeight = panel->height();

    auto* why = coach->findChild<Disclosure*>(QStringLiteral("coach.why"));
    QVERIFY(why != nullptr && why->isVisible());
    // Opening "why this" grows the coach; the panel must grow too, unless it already fills the
    // screen.
    QTest::mouseClick(why->toggle(), Qt::LeftButton);
    QVERIFY(why->expanded());
    QTRY_VERIFY(
        panel->height() > closedHeight || panel->frameGeometry().height() >= free.height() - 40);
    QTRY_VERIFY(fitted());
    QVERIFY(openInView());
    // Scrolled back to the top, the button must still be in view, because it does not scroll with
    // the content.
    scroll->verticalScrollBar()->setValue(0);
    QVERIFY(openInView());

    QTest::mouseClick(why->toggle(), Qt::LeftButton);
    // Closing the disclosure returns the panel to its earlier height.
    QTRY_COMPARE(panel->height(), closedHeight);
}

void ShellServicesTest::coachPanelOnX11()
{
    // Skipped on other platforms because the check reads window properties from the X server.
    if (QGuiApplication::platformName() != QStringLiteral("xcb"))
        QSKIP("needs an X server (run under xvfb-run with QT_QPA_PLATFORM=xcb)");
    ShellHarness h;
    h.shell->floatCoach();
    CoachPanel* panel = h.shell->coachPanel().panel();
    QVERIFY(QTest::qWaitForWindowExposed(panel));
    // Runs xprop on the panel's window and returns its output, waiting up to ten seconds for it to
    // finish.
    const auto properties = [panel] {
        QProcess xprop;
        xprop.start(QStringLiteral("xprop"),
            { QStringLiteral("-id"), QString::number(panel->winId()),
                QStringLiteral("_NET_WM_STATE"), QStringLiteral("_NET_WM_DESKTOP"),
                QStringLiteral("WM_HINTS") });
        xprop.waitForFinished(10000);
        return QString::fromUtf8(xprop.readAllStandardOutput());
    };
    // The window manager may set the state late, so the property list is read again for up to five
    // seconds.
    QTRY_VERIFY_WITH_TIMEOUT(properties().contains(QStringLiteral("_NET_WM_STATE_ABOVE")), 5000);
    const QString shown = properties();
    QVERIFY2(shown.contains(QStringLiteral("_NET_WM_DESKTOP(CARDINAL) = 4294967295")),
        qPrintable(shown));
    // The panel must tell the X server it takes no input focus.
    QVERIFY2(shown.contains(QStringLiteral("Client accepts input or input focus: False")),
        qPrintable(shown));
}

void ShellServicesTest::ctrlShiftKFloatsTheOneCoachPanel()
{
    ShellHarness h;
    h.shell->openWorkspace();
    QMainWindow* window = h.shell->window();
    window->show();
    // The window must be active for the key click to reach its Ctrl+Shift+K shortcut.
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window));
    const auto pressShortcut
        = [window] { QTest::keyClick(window, Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier); };
    pressShortcut();
    CoachPanel* panel = h.shell->coachPanel().panel();
    QVERIFY(panel && panel->isVisible());
    // The panel takes no focus: the keys still reach the window. Pressed again, the shortcut
    // keeps the one panel in front; closed and floated again, it returns where it was.
    QVERIFY(QApplication::activeWindow() == window);
    const QPoint place = panel->pos();
    pressShortcut();
    // A second press does not close or duplicate the panel.
    QCOMPARE(h.shell->coachPanel().panel(), panel);
    QVERIFY(panel->isVisible());
    panel->close();
    QVERIFY(!panel->isVisible());
    pressShortcut();
    QCOMPARE(h.shell->coachPanel().panel(), panel);
    QVERIFY(panel->isVisible());
    QCOMPARE(panel->pos(), place);
    // The tray's "Float coach" only ever shows it.
    h.trayAction("tray.floatCoach")->trigger();
    QVERIFY(panel->isVisible());
}

// --- Window icon ---

void ShellServicesTest::anUnusableArtworkKeepsTheIconUntilReplaced()
{
    test::TemporaryFolder resources;
    FakeSystemScheme scheme;
    int installs = 0;
    WindowIcon controller(scheme, QString::fromStdString(resources.path().string()),
        [&installs](const QIcon&) { ++installs; });
    // Counts changed signals to show that repeated identical results notify once.
    QSignalSpy changed(&controller, &WindowIconController::changed);
    const auto file = resources.path() / "Icons" / "NorvailIconDark.png";
    // A 512-pixel file is refused here, while the 1024-pixel file written later is accepted.
    writeArtwork(file, 512, Qt::black);
    controller.apply("dark");
    controller.apply("dark");
    QCOMPARE(controller.issue(), std::optional<std::string>(WindowIcon::unavailableText));
    QCOMPARE(installs, 0);
    // The same failure twice notifies once.
    QCOMPARE(changed.count(), 1);
    // A refused artwork yields no preview.
    QVERIFY(controller.preview(WindowIconArtwork::dark).isNull());

    // Failures are not kept: a repaired file works on the next apply.
    writeArtwork(file, 1024, Qt::black);
    controller.apply("dark");
    QCOMPARE(installs, 1);
    QVERIFY(!controller.issue());
    QCOMPARE(changed.count(), 2);
    // Missing artwork: the icon stays as it was.
    controller.apply("light");
    QCOMPARE(installs, 1);
    QVERIFY(controller.issue());
}

void ShellServicesTest::artworkAtTheTopLevelIsFoundAndTheMarginIsTransparent()
{
    test::TemporaryFolder resources;
    // The file lies directly in the resource folder, not in Icons, and prepare still finds it.
    writeArtwork(resources.path() / "NorvailIconLight.png", 1024, QColor(200, 30, 30));
    const auto icon = WindowIcon::prepare(
        QString::fromStdString(resources.path().string()), WindowIconArtwork::light);
    QVERIFY(icon);
    // The prepared icon offers seven sizes.
    QCOMPARE(icon->availableSizes().size(), qsizetype(7));
    const QImage full = icon->pixmap(1024, 1024).toImage();
    QCOMPARE(full.size(), QSize(1024, 1024));
    // A 100-pixel margin on each side is transparent: pixels 0 to 99 and 924 to 1023 on each axis,
    // leaving 824 filled pixels across the middle.
    for (const QPoint margin :
        { QPoint(0, 0), QPoint(99, 512), QPoint(512, 99), QPoint(924, 512), QPoint(1023, 1023) })
        QCOMPARE(full.pixelColor(margin).alpha(), 0);
    for (const QPoint inside : { QPoint(100, 100), QPoint(512, 512), QPoint(923, 923) })
        QCOMPARE(full.pixelColor(inside), QColor(200, 30, 30));
    // At 16 pixels the centre still falls inside the filled area.
    QCOMPARE(centreOf(*icon, 16), QColor(200, 30, 30));
}

void ShellServicesTest::systemChoiceFollowsTheDesktopThroughOneConnection()
{
    FollowingIcons icons;
    FakeSystemScheme& scheme = icons.scheme;
    const std::vector<QColor>& installed = icons.installed;
    WindowIcon& controller = icons.controller;
    // Each apply installs once, so two applies of the light desktop give two white installs.
    controller.apply("system");
    controller.apply("system");
    QVERIFY(controller.following());
    QCOMPARE(installed, (std::vector<QColor> { Qt::white, Qt::white }));
    scheme.set(ColorScheme::dark);
    // The scheme change is handled through the event queue, so events must run before checking.
    QCoreApplication::processEvents();
    // One connection: one install per change.
    QCOMPARE(installed, (std::vector<QColor> { Qt::white, Qt::white, Qt::black }));

    // Choosing light installs white as the fourth entry and stops following; the scheme changes
    // after it install nothing.
    controller.apply("light");
    QVERIFY(!controller.following());
    scheme.set(ColorScheme::light);
    scheme.set(ColorScheme::dark);
    QCoreApplication::processEvents();
    QCOMPARE(installed.size(), std::size_t(4));
    QCOMPARE(installed.back(), QColor(Qt::white));
}

void ShellServicesTest::aChoiceChangedBeforeTheQueuedHandlerWins()
{
    FollowingIcons icons;
    FakeSystemScheme& scheme = icons.scheme;
    const std::vector<QColor>& installed = icons.installed;
    WindowIcon& controller = icons.controller;
    controller.apply("system");
    // The dark change is queued but not yet handled when light is chosen.
    scheme.set(ColorScheme::dark);
    controller.apply("light");
    QCoreApplication::processEvents();
    // The queued handler finds the controller no longer following and installs nothing, so no
    // black entry appears.
    QCOMPARE(installed, (std::vector<QColor> { Qt::white, Qt::white }));
}

// --- File dialogs ---

void ShellServicesTest::acceptedFileKinds()
{
    test::TemporaryFolder folder;
    const auto write = [&folder](const char* name, const char* content) {
        // The stream is a temporary, so it is flushed and closed at the end of the statement
        // before the path is returned.
        std::ofstream(folder.path() / name) << content;
        return folder.path() / name;
    };
    // A Markdown kind that accepts only the md extension; its third field is false.
    const FileKinds markdown { { QStringLiteral("Markdown (*.md)") }, { QStringLiteral("md") },
        false };
    // A kind with no filters and the third field true; here files are accepted by their content as
    // text.
    const FileKinds text { {}, { QStringLiteral("md") }, true };
    QVERIFY(acceptsFile(write("brief.md", "# Brief\n"), markdown));
    // The extension match ignores case.
    QVERIFY(acceptsFile(write("BRIEF.MD", "# Brief\n"), markdown));
    QVERIFY(!acceptsFile(write("brief.txt", "plain\n"), markdown));
    // Relies on brief.txt written by the line before.
    QVERIFY(acceptsFile(folder.path() / "brief.txt", text));
    // A file with no extension is still accepted here as text.
    QVERIFY(acceptsFile(write("notes", "Just some notes about the lead.\n"), text));
    // Content with NUL bytes is refused as text despite its name.
    QVERIFY(!acceptsFile(write("picture.png", "\x89PNG\r\n\x1a\n\0\0\0"), text));
    // A file named "md" has no extension, so the Markdown kind refuses it.
    QVERIFY(!acceptsFile(write("md", "no extension named md\n"), markdown));
}

void ShellServicesTest::openedProgramsGetTheUmaskNorvailStartedWith_data()
{
    // One web address and one local folder; both must reach the desktop opener.
    QTest::addColumn<QUrl>("url");
    QTest::newRow("a pricing page") << QUrl(QStringLiteral("https://ai.google.dev/pricing"));
    QTest::newRow("a folder to reveal") << QUrl::fromLocalFile(QStringLiteral("/tmp/exports"));
}

void ShellServicesTest::openedProgramsGetTheUmaskNorvailStartedWith()
{
    QFETCH(QUrl, url);
    // A stand-in for the desktop's opener, found first on the PATH, notes its umask and address.
    test::TemporaryFolder folder;
    const std::filesystem::path opener = folder.path() / "xdg-open";
    const std::filesystem::path record = folder.path() / "record";
    // The script writes the umask and the address to a part file and then renames it, so the
    // record appears only once both lines are written.
    std::ofstream(opener) << "#!/bin/sh\n"
                          << "umask > \"$0.part\"\n"
                          << "printf '%s\\n' \"$1\" >> \"$0.part\"\n"
                          << "mv \"$0.part\" " << record << "\n";
    // Owner read, write and execute, so the script can be run.
    std::filesystem::permissions(opener, std::filesystem::perms::owner_all);
    const QByteArray path = qgetenv("PATH");
    // Prepended so this script is found before any other xdg-open.
    qputenv("PATH", QByteArray::fromStdString(folder.path().string()) + ":" + path);
    // Norvail was started with 022 and narrowed its own umask at once.
    const mode_t before = ::umask(077);
    {
        // The opener lives only in this block; the record is awaited inside it for up to thirty
        // seconds.
        DesktopUrlOpener urlOpener(022);
        urlOpener.install();
        QVERIFY(QDesktopServices::openUrl(url));
        QTRY_VERIFY_WITH_TIMEOUT(std::filesystem::exists(record), 30'000);
    }
    ::umask(before);
    qputenv("PATH", path);
    std::ifstream written(record);
    std::string umask;
    std::string address;
    std::getline(written, umask);
    std::getline(written, address);
    // The shell's umask command prints four digits, so 022 reads as "0022".
    QCOMPARE(umask, std::string("0022"));
    // The opener must receive the address in its fully encoded form.
    QCOMPARE(QString::fromStdString(address), url.toString(QUrl::FullyEncoded));
}

} // namespace norvail

NORVAIL_QT_TEST(norvail::ShellServicesTest);
#include "shell_services_test.moc"
