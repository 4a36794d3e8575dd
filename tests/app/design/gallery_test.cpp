/*
 * For a light row and a dark row, applies the scheme and shows the design gallery. It checks that
 * the gallery holds a heading and at least a set number of surfaces, pills and buttons. It also
 * checks that the gallery reports the applied scheme and that a grab of it is exactly
 * galleryWindowSize.
 */
#include "app/design/app_type.h"
#include "app/design/page_heading.h"
#include "app/design/palette.h"
#include "app/design/status_pill.h"
#include "app/design/surface.h"
#include "tests/app/support/design_gallery.h"

#include <QApplication>
#include <QDir>
#include <QPushButton>
#include <QTest>

using namespace norvail;

// Lets the enum be stored in a QTest data column and read back by QFETCH.
Q_DECLARE_METATYPE(norvail::ColorScheme)

// Builds the gallery of every building block in both schemes. With NORVAIL_SCREENSHOT_DIR set it
// saves gallery-light.png and gallery-dark.png there, to be looked at by a person.
class GalleryTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Runs once before both rows, so each gallery is drawn with the bundled faces registered.
    void initTestCase() { AppType::registerFonts(); }

    void galleryInBothSchemes_data()
    {
        QTest::addColumn<ColorScheme>("scheme");
        QTest::addColumn<QString>("file");
        QTest::newRow("light") << ColorScheme::light << QStringLiteral("gallery-light.png");
        QTest::newRow("dark") << ColorScheme::dark << QStringLiteral("gallery-dark.png");
    }

    void galleryInBothSchemes()
    {
        QFETCH(ColorScheme, scheme);
        QFETCH(QString, file);
        applyScheme(scheme);
        const auto gallery = makeDesignGallery();
        gallery->show();
        // Waits for the window to be exposed, so the grab below renders a laid-out window.
        QVERIFY(QTest::qWaitForWindowExposed(gallery.get()));
        QVERIFY(gallery->findChild<PageHeading*>() != nullptr);
        QVERIFY(gallery->findChildren<Surface*>().size() >= 4);
        QVERIFY(gallery->findChildren<StatusPill*>().size() >= 4);
        QVERIFY(gallery->findChildren<QPushButton*>().size() >= 5);
        QCOMPARE(Palette::of(*gallery).scheme(), scheme);

        const QPixmap picture = gallery->grab();
        QCOMPARE(picture.size(), galleryWindowSize);
        const QByteArray folder = qgetenv("NORVAIL_SCREENSHOT_DIR");
        if (!folder.isEmpty()) {
            // mkpath creates the folder and any missing parents; if the save still fails, the row
            // fails.
            QDir().mkpath(QString::fromLocal8Bit(folder));
            QVERIFY(picture.save(QDir(QString::fromLocal8Bit(folder)).filePath(file)));
        }
    }
};

QTEST_MAIN(GalleryTest)
#include "gallery_test.moc"
