#include "app/design/app_type.h"
#include "app/design/elided_text.h"
#include "app/design/palette.h"
#include "app/design/picker.h"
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
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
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
    AppModelFixture fixture;
    test::FakeSystemScheme scheme;
    test::FakeFileDialogs& dialogs = fixture.fileDialogs();
    test::FakeReveal reveal;
    test::FakeDevices devices;
    QPointer<WorkspaceWindow> window;

    Shown()
    {
        window = makeWindow();
        installMenus(*window, fixture.model());
        window->show();
        fixture.settle();
    }
    ~Shown() { delete window; }
    WorkspaceWindow* makeWindow()
    {
        return new WorkspaceWindow(fixture.model(), scheme, { dialogs, reveal }, devices.devices());
    }

    template <typename T> T* find(const QString& name) const { return window->findChild<T*>(name); }
    PageRow* row(WorkspacePage page) const
    {
        return find<PageRow>(
            QStringLiteral("page.%1").arg(QString::fromUtf8(rawValue(page).data())));
    }
};

} // namespace

class WorkspaceWindowTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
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
    void aWheelOverAnUnfocusedPickerChangesNothing();
    void minimumSizeAndTitle();
    void aWindowReopenedOnPrepareLoadsABrief();
    void theFirstTabStopShowsItsFocusRing();
    void screenshotsOfEveryPage();
};

void WorkspaceWindowTest::rowsHighlightAndPageMoveTogether()
{
    Shown shown;
    QVERIFY(shown.fixture.model().ready());
    QVERIFY(shown.row(WorkspacePage::live)->isChecked());
    QCOMPARE(shown.find<QLabel>("topBar.title")->text(), QStringLiteral("Live call"));
    QVERIFY(shown.window->currentPage()->objectName() == QStringLiteral("page.live"));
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

void WorkspaceWindowTest::theAfterCallBadgeCountsCurrentProposalsOnly()
{
    Shown shown;
    AppModel& model = shown.fixture.model();
    QLabel* badge = shown.row(WorkspacePage::afterCall)->badgeLabel();
    QVERIFY(badge->isHidden());
    // Two demo steps give current proposals.
    shown.fixture.run(model.begin());
    for (int step = 0; step < 2; ++step) {
        const auto commands = DemoReplay::commands(step, *model.state(),
            { &shown.fixture.wallClock(), &shown.fixture.captureClock(), &shown.fixture.ids() });
        for (const Command& command : commands)
            QVERIFY(shown.fixture.run(model.send(command)));
    }
    const int expected = static_cast<int>(model.derived().currentProposalCount());
    QVERIFY(expected >= 1);
    QCOMPARE(badge->text(), QString::number(expected));
    QCOMPARE(badge->accessibleName(), QStringLiteral("%1 quotes to confirm").arg(expected));
    for (WorkspacePage page : allWorkspacePages())
        if (page != WorkspacePage::afterCall)
            QVERIFY(shown.row(page)->badgeLabel()->isHidden());
}

void WorkspaceWindowTest::theAdvancedGroupOpensForAnAdvancedPageAndStaysOpen()
{
    auto shown = std::make_unique<Shown>();
    QWidget* group = shown->find<QWidget>("advancedGroup");
    QVERIFY(group->isHidden());
    shown->fixture.model().setPage(WorkspacePage::record);
    QVERIFY(!group->isHidden());
    shown->fixture.model().setPage(WorkspacePage::live);
    QVERIFY(!group->isHidden());
    QCOMPARE(shown->fixture.settings().boolean(SettingsKeys::advancedSidebarExpanded),
        std::optional<bool>(true));
    // A new window (as after a restart) opens it from the settings.
    delete shown->window;
    shown->window = shown->makeWindow();
    shown->window->show();
    QVERIFY(!shown->find<QWidget>("advancedGroup")->isHidden());
    // Only the user closes it.
    QTest::mouseClick(shown->find<QPushButton>("advancedToggle"), Qt::LeftButton);
    QVERIFY(shown->find<QWidget>("advancedGroup")->isHidden());
}

void WorkspaceWindowTest::switchMenuPillAndDemoButtonFollowTheOpenOpportunity()
{
    Shown shown;
    AppModel& model = shown.fixture.model();
    QVERIFY(shown.find<QToolButton>("switchOpportunity")->isHidden());
    QVERIFY(!shown.find<QPushButton>("newOpportunity")->isHidden());
    QVERIFY(shown.find<QPushButton>("openDemo")->isHidden());
    QCOMPARE(shown.find<StatusPill>("workspacePill")->text(), QStringLiteral("Fictional demo"));
    shown.fixture.run(model.createOpportunity("Acme", "Claims intake", Language::english));
    QVERIFY(!shown.find<QToolButton>("switchOpportunity")->isHidden());
    const QList<QAction*> items = shown.find<QToolButton>("switchOpportunity")->menu()->actions();
    QCOMPARE(items.size(), 1);
    QCOMPARE(items[0]->text(), QStringLiteral("Acme · Claims intake"));
    QVERIFY(!shown.find<QPushButton>("openDemo")->isHidden());
    QCOMPARE(shown.find<StatusPill>("workspacePill")->text(), QStringLiteral("Local workspace"));
    QCOMPARE(shown.find<ElidedText>("opportunity.company")->text(), QStringLiteral("Acme"));

    // Names at their limits are cut in the sidebar and the menu, and whole in their tooltips.
    const std::string company(200, 'C');
    const std::string title = "Claims " + std::string(393, 'T');
    shown.fixture.run(model.createOpportunity(company, title, Language::english));
    auto* sidebarCompany = shown.find<ElidedText>("opportunity.company");
    QCOMPARE(sidebarCompany->toolTip(), QString::fromStdString(company));
    QCOMPARE(sidebarCompany->shownLines().size(), 1);
    QVERIFY(sidebarCompany->shownLines().front().endsWith(QChar(0x2026)));
    auto* sidebarTitle = shown.find<ElidedText>("opportunity.title");
    QCOMPARE(sidebarTitle->toolTip(), QString::fromStdString(title));
    QVERIFY(sidebarTitle->shownLines().back().endsWith(QChar(0x2026)));
    const QString whole = QString::fromStdString(company + " · " + title);
    bool found = false;
    for (QAction* item : shown.find<QToolButton>("switchOpportunity")->menu()->actions()) {
        if (item->toolTip() != whole)
            continue;
        found = true;
        QVERIFY(item->text().endsWith(QChar(0x2026)));
        QVERIFY(item->text().size() < whole.size());
    }
    QVERIFY(found);
}

void WorkspaceWindowTest::theAlertShowsEveryErrorAndOKClearsIt()
{
    Shown shown;
    AppModel& model = shown.fixture.model();
    model.setError(std::string("First"));
    QPointer<QMessageBox> alert = shown.find<QMessageBox>("alert.pleaseReview");
    QVERIFY(alert);
    QCOMPARE(alert->text(), QStringLiteral("First"));
    QCOMPARE(alert->textFormat(), Qt::PlainText);
    model.setError(std::string("Second <b>"));
    QCOMPARE(alert->text(), QStringLiteral("Second <b>"));
    alert->button(QMessageBox::Ok)->click();
    QTRY_VERIFY(!model.error().has_value());
    QTRY_VERIFY(!alert);
    model.setError(std::string());
    QTRY_VERIFY(shown.find<QMessageBox>("alert.pleaseReview") != nullptr);
    QCOMPARE(shown.find<QMessageBox>("alert.pleaseReview")->text(), QString());
}

void WorkspaceWindowTest::theSettingsHandOffScrollsToTheSectionAndBack()
{
    Shown shown;
    AppModel& model = shown.fixture.model();
    shown.window->openCloudSettings(CloudSettingsSection::spendingLimits);
    QCOMPARE(model.page(), WorkspacePage::settings);
    QScrollBar* bar = shown.window->pageScroll()->verticalScrollBar();
    QWidget* section = shown.window->currentPage()->findChild<QWidget*>("section.spendingLimits");
    QTRY_VERIFY(bar->value() > 0);
    QCOMPARE(bar->value(),
        std::min(
            bar->maximum(), section->mapTo(shown.window->pageScroll()->widget(), QPoint()).y()));
    model.setPage(WorkspacePage::live);
    QTRY_COMPARE(bar->value(), std::min(bar->maximum(), 32));
    QVERIFY(!shown.window->cloudSettingsTarget());
}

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
        QTRY_VERIFY(bar->maximum() > 200);
        bar->setValue(bar->maximum());
        QCOMPARE(bar->value(), bar->maximum());
        model.setPage(page == WorkspacePage::stage ? WorkspacePage::record : WorkspacePage::stage);
        QCoreApplication::processEvents();
        model.setPage(page);
        QTRY_VERIFY(bar->maximum() > 200);
        QCoreApplication::processEvents();
        QCOMPARE(bar->value(), 0);
    }
}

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
    QTRY_VERIFY(page->isVisible() && page->height() == page->heightForWidth(page->width())
        && bar->maximum() > viewport->height());
    // A button in view whose focus would pass to the last control of the page, far below.
    QAbstractButton* inView = nullptr;
    QWidget* farBelow = nullptr;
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
    QWidget::setTabOrder(inView, farBelow);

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
        QCOMPARE(QApplication::focusWidget(), farBelow);
        QCOMPARE(bar->value(), 0);
    }
}

void WorkspaceWindowTest::theColumnFillsItsWidthAndThePageKeepsItsHeight()
{
    Shown shown;
    shown.fixture.model().setPage(WorkspacePage::settings);
    auto* column = shown.find<QWidget>("pageColumn");
    QWidget* viewport = shown.window->pageScroll()->viewport();
    for (const int width : { 1220, 1900 }) {
        shown.window->resize(width, 855);
        QWidget* page = shown.window->currentPage();
        // Up to its maximum the column is as wide as the view, whatever its texts; wider views
        // centre it.
        const int expected = std::min(viewport->width(), 1120);
        QTRY_COMPARE(column->width(), expected);
        const int left = column->mapTo(viewport, QPoint()).x();
        QVERIFY(std::abs(left - (viewport->width() - expected - left)) <= 1);
        // The page is exactly as tall as its content at that width: no card is stretched.
        QTRY_COMPARE(page->height(), page->heightForWidth(page->width()));
    }
}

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

std::string fileText(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Turns the wheel over `field` as a mouse would, `notches` steps down.
void turnWheel(QWidget& field, int notches)
{
    const QPointF at(field.width() / 2.0, field.height() / 2.0);
    QWheelEvent wheel(at, field.mapToGlobal(at), QPoint(), QPoint(0, -120 * notches), Qt::NoButton,
        Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&field, &wheel);
}

} // namespace

void WorkspaceWindowTest::aWheelOverAnUnfocusedPickerChangesNothing()
{
    Shown shown;
    AppModel& model = shown.fixture.model();
    // The replayed demo gives the record page its disposition and next-step pickers.
    for (int step = 0; step < 8; ++step)
        shown.fixture.run(model.stepReplay());
    QApplication::setActiveWindow(shown.window);
    const std::filesystem::path settingsFile
        = shown.fixture.configFolder() / std::string(SettingsStore::fileName);
    int pickers = 0;
    for (WorkspacePage page : allWorkspacePages()) {
        model.setPage(page);
        QTRY_VERIFY(shown.window->currentPage() != nullptr);
        shown.fixture.settle();
        const std::shared_ptr<const OpportunityState> before = model.state();
        const std::string settingsBefore = fileText(settingsFile);
        const QList<QWidget*> fields = shown.window->currentPage()->findChildren<QWidget*>();
        for (QWidget* field : fields) {
            auto* box = qobject_cast<QComboBox*>(field);
            auto* date = qobject_cast<QDateTimeEdit*>(field);
            if ((box == nullptr && date == nullptr) || !field->isVisible() || !field->isEnabled())
                continue;
            const QByteArray name = field->objectName().toUtf8();
            QVERIFY2(dynamic_cast<Picker*>(field) != nullptr
                    || dynamic_cast<DateTimePicker*>(field) != nullptr,
                name.constData());
            QVERIFY2(!(field->focusPolicy() & Qt::WheelFocus & ~Qt::StrongFocus), name.constData());
            ++pickers;
            field->clearFocus();
            const int index = box != nullptr ? box->currentIndex() : -1;
            const QDateTime time = date != nullptr ? date->dateTime() : QDateTime();
            turnWheel(*field, 2);
            turnWheel(*field, -1);
            QVERIFY2(!field->hasFocus(), name.constData());
            if (box != nullptr)
                QCOMPARE(box->currentIndex(), index);
            if (date != nullptr)
                QCOMPARE(date->dateTime(), time);
        }
        shown.fixture.settle();
        QVERIFY2(model.state() == before || *model.state() == *before, rawValue(page).data());
        QCOMPARE(fileText(settingsFile), settingsBefore);
    }
    // The retention, language, disposition and call-setup pickers at the least.
    QVERIFY(pickers >= 4);

    // With focus the picker takes the wheel, as a chosen control should.
    model.setPage(WorkspacePage::settings);
    QTRY_VERIFY(shown.window->currentPage() != nullptr);
    auto* retention
        = shown.window->currentPage()->findChild<QComboBox*>(QStringLiteral("retention.days"));
    QVERIFY(retention != nullptr);
    const int index = retention->currentIndex();
    retention->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(retention->hasFocus());
    turnWheel(*retention, 1);
    QVERIFY(retention->currentIndex() != index);
}

void WorkspaceWindowTest::minimumSizeAndTitle()
{
    Shown shown;
    QCOMPARE(shown.window->windowTitle(), QStringLiteral("Norvail"));
    QCOMPARE(shown.window->minimumSize(), QSize(980, 700));
    shown.window->resize(400, 300);
    QVERIFY(shown.window->width() >= 980);
    QVERIFY(shown.find<QWidget>("pageColumn")->maximumWidth() == 1120);
    QVERIFY(shown.window->testAttribute(Qt::WA_DeleteOnClose));
}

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
    shown.dialogs.answerPath(brief);
    auto* choose = shown.find<QPushButton>("prepare.chooseFile");
    QVERIFY(choose->isEnabled());
    QTest::mouseClick(choose, Qt::LeftButton);
    shown.fixture.settle();
    QCOMPARE(shown.dialogs.requests().size(), std::size_t { 1 });
    QCOMPARE(model.importText(), text);
    QVERIFY(!model.error());
}

void WorkspaceWindowTest::theFirstTabStopShowsItsFocusRing()
{
    for (const Appearance appearance : { Appearance::light, Appearance::dark }) {
        Shown shown;
        shown.fixture.model().setAppearance(appearance);
        shown.window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(shown.window));
        // The first stops by Tab, each drawn with a ring in the scheme's blue.
        for (int stop = 0; stop < 3; ++stop) {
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
                    if (std::abs(pixel.red() - blue.red()) + std::abs(pixel.green() - blue.green())
                            + std::abs(pixel.blue() - blue.blue())
                        < 60)
                        ++ring;
                }
            QVERIFY2(ring >= image.height(),
                qPrintable(QStringLiteral("%1 (%2 in %3): %4 blue pixels")
                               .arg(focused->objectName(), focused->metaObject()->className())
                               .arg(appearance == Appearance::light ? "light" : "dark")
                               .arg(ring)));
        }
    }
}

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
            QTest::qWait(50);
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

NORVAIL_QT_TEST(norvail::WorkspaceWindowTest);
#include "workspace_window_test.moc"
