#include "app/design/app_type.h"
#include "app/design/appearance.h"
#include "app/design/workspace_page.h"
#include "app/model/app_model.h"
#include "app/screens/coach/coach_view.h"
#include "app/screens/live/live_devices.h"
#include "app/screens/workspace/workspace_window.h"
#include "app/shell/coach_panel.h"
#include "tests/app/screens/live/fake_live_devices.h"
#include "tests/support/qt/app_model_fixture.h"
#include "tests/support/qt/fake_reveal.h"
#include "tests/support/qt/fake_system_scheme.h"
#include "tests/support/qt/qt_test_registry.h"

#include <QDir>
#include <QImage>
#include <QScrollArea>
#include <QTest>
#include <memory>

Q_DECLARE_METATYPE(norvail::Appearance)
Q_DECLARE_METATYPE(norvail::WorkspacePage)

namespace norvail {

using test::AppModelFixture;

namespace {

// The demo once every replay step has run, so each page has something to draw.
struct Replayed {
    AppModelFixture fixture;
    test::FakeSystemScheme system;
    test::FakeReveal reveal;

    Replayed()
    {
        fixture.load();
        for (int step = 0; step < 8; ++step)
            fixture.run(fixture.model().stepReplay());
    }
    AppModel& model() { return fixture.model(); }
};

// The pictures of one page: the window as seen, the whole page as it would scroll, and the
// floating coach.
struct Pictures {
    QImage window;
    QImage page;
    QImage coach;
};

// A workspace window and a floating coach over the model, shown offscreen.
class Scene {
public:
    explicit Scene(Replayed& replayed)
        : m_replayed(replayed)
    {
        m_window = std::make_unique<WorkspaceWindow>(replayed.model(), replayed.system,
            WorkspaceServices { replayed.fixture.fileDialogs(), replayed.reveal },
            m_devices.devices());
        m_window->setAttribute(Qt::WA_DeleteOnClose, false);
        m_window->show();
        m_coach = std::make_unique<CoachPanel>(replayed.model());
        m_coach->setContent(new CoachView(replayed.model(), CoachLayout::compact));
        m_coach->show();
        settle();
    }

    void settle()
    {
        m_replayed.fixture.settle();
        QApplication::processEvents();
        m_replayed.fixture.settle();
    }

    Pictures pictures()
    {
        settle();
        const auto* scroll = m_window->findChild<QScrollArea*>(QStringLiteral("pageScroll"));
        return { m_window->grab().toImage(), scroll->widget()->grab().toImage(),
            m_coach->grab().toImage() };
    }

private:
    Replayed& m_replayed;
    test::FakeDevices m_devices;
    std::unique_ptr<WorkspaceWindow> m_window;
    std::unique_ptr<CoachPanel> m_coach;
};

// How far two pictures are apart: the pixels that differ, and the largest difference of one
// channel.
struct Difference {
    qsizetype pixels = 0;
    int largest = 0;
};

Difference compare(const QImage& first, const QImage& second)
{
    if (first.size() != second.size())
        return { first.width() * first.height(), 255 };
    const QImage a = first.convertToFormat(QImage::Format_ARGB32);
    const QImage b = second.convertToFormat(QImage::Format_ARGB32);
    Difference difference;
    for (int y = 0; y < a.height(); ++y) {
        const auto* rowA = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* rowB = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            const int largest = std::max({ std::abs(qRed(rowA[x]) - qRed(rowB[x])),
                std::abs(qGreen(rowA[x]) - qGreen(rowB[x])),
                std::abs(qBlue(rowA[x]) - qBlue(rowB[x])),
                std::abs(qAlpha(rowA[x]) - qAlpha(rowB[x])) });
            if (largest == 0)
                continue;
            ++difference.pixels;
            difference.largest = std::max(difference.largest, largest);
        }
    }
    return difference;
}

// Keeps both pictures where NORVAIL_SCREENSHOT_DIR points, to be looked at.
void keep(const QImage& fresh, const QImage& switched, const QString& name)
{
    const QByteArray folder = qgetenv("NORVAIL_SCREENSHOT_DIR");
    if (folder.isEmpty())
        return;
    const QDir dir(QString::fromLocal8Bit(folder));
    QDir().mkpath(dir.path());
    fresh.save(dir.filePath(name + QStringLiteral("-fresh.png")));
    switched.save(dir.filePath(name + QStringLiteral("-switched.png")));
}

} // namespace

// Every page of the workspace and the floating coach, drawn after the appearance went through
// the other scheme and back, look as they do when the application starts in that appearance.
class SchemeChangeTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { AppType::registerFonts(); }
    void aPageDrawnAfterSwitchingLooksAsAFreshStart_data();
    void aPageDrawnAfterSwitchingLooksAsAFreshStart();
};

void SchemeChangeTest::aPageDrawnAfterSwitchingLooksAsAFreshStart_data()
{
    QTest::addColumn<Appearance>("ending");
    QTest::addColumn<WorkspacePage>("page");
    for (const Appearance ending : { Appearance::light, Appearance::dark }) {
        for (const WorkspacePage page : allWorkspacePages()) {
            QTest::addRow("%s-%s", rawValue(page).data(), rawValue(ending).data())
                << ending << page;
        }
    }
}

void SchemeChangeTest::aPageDrawnAfterSwitchingLooksAsAFreshStart()
{
    QFETCH(Appearance, ending);
    QFETCH(WorkspacePage, page);
    const Appearance other = ending == Appearance::light ? Appearance::dark : Appearance::light;
    Replayed replayed;
    replayed.model().setPage(page);

    replayed.model().setAppearance(ending);
    Pictures fresh;
    {
        Scene scene(replayed);
        fresh = scene.pictures();
    }

    // System (the other scheme here), then the ending, the other and the ending again, all
    // while the page and the coach stay open.
    replayed.system.set(scheme(other).value());
    replayed.model().setAppearance(Appearance::system);
    Scene scene(replayed);
    for (const Appearance step : { ending, other, ending }) {
        replayed.model().setAppearance(step);
        scene.settle();
    }
    const Pictures switched = scene.pictures();

    const QString name = QStringLiteral("%1-%2").arg(
        QString::fromUtf8(rawValue(page).data()), QString::fromUtf8(rawValue(ending).data()));
    const std::pair<const QImage*, const QImage*> pairs[] = {
        { &fresh.window, &switched.window },
        { &fresh.page, &switched.page },
        { &fresh.coach, &switched.coach },
    };
    const char* parts[] = { "window", "page", "coach" };
    for (std::size_t index = 0; index < std::size(pairs); ++index) {
        const Difference difference = compare(*pairs[index].first, *pairs[index].second);
        const QString part = name + QLatin1Char('-') + QLatin1String(parts[index]);
        keep(*pairs[index].first, *pairs[index].second, part);
        // Antialiased edges may round one step apart; anything more is a colour left behind.
        if (difference.largest > 2) {
            QFAIL(qPrintable(QStringLiteral("%1: %2 pixels differ, by up to %3")
                                 .arg(part)
                                 .arg(difference.pixels)
                                 .arg(difference.largest)));
        }
    }
}

} // namespace norvail

NORVAIL_QT_TEST(norvail::SchemeChangeTest);
#include "scheme_change_test.moc"
